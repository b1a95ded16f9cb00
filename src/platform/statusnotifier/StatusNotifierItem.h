// An item in the desktop's tray as a StatusNotifierItem: its own bus name
// ("org.kde.StatusNotifierItem-<pid>-<n>"), the item object with its title, status, icon
// pixmaps, tooltip and menu (a DBusMenuExporter), and its registration with the tray's
// watcher ("org.kde.StatusNotifierWatcher"). The watcher's bus name is watched: each time it
// gains an owner, at start, when a tray starts after the item or restarts, a shown item
// registers again. Hidden, the item leaves the bus, which tells the watcher to drop it. The
// host's clicks come back as signals. Main thread.
#pragma once

#include "platform/statusnotifier/DBusMenuTypes.h"

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QImage>

#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace platform::statusnotifier {

class DBusMenuExporter;

class StatusNotifierItem : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Status { passive, active, needsAttention };

    // The id names the application's item the same way in every session.
    explicit StatusNotifierItem(QString id, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setTitle(const QString& title);
    void setStatus(Status status);
    // The icon at one or more sizes.
    void setIcon(const QList<QImage>& sizes);
    void setToolTip(const QString& title, const QString& text);
    void setMenu(QMenu* menu);

    void show();
    void hide();
    bool isShown() const { return shown_; }
    // Whether the watcher's bus name has an owner now.
    bool watcherPresent() const { return watcherPresent_; }
    // Whether the watcher took this item since it was last shown or the watcher last started.
    bool isRegistered() const { return registered_; }
    const QString& serviceName() const { return serviceName_; }
    DBusMenuExporter& menuExporter() const { return *menu_; }

    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";
    static constexpr const char* itemInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    // The watcher's bus name gained an owner.
    void watcherAppeared();
    // The watcher took the item.
    void registered();
    // The host's primary click, secondary click, request for the menu and scroll, at a point
    // of the screen.
    void activated(QPoint at);
    void secondaryActivated(QPoint at);
    void contextMenuRequested(QPoint at);
    void scrolled(int delta, Qt::Orientation orientation);

private:
    void registerWithWatcher();
    void watcherOwnerChanged(const QString& owner);
    void announce(const char* signal, const QList<QVariant>& arguments = {});
    QVariantMap properties() const;

    QDBusConnection bus_;
    QString id_;
    QString serviceName_;
    QString title_;
    Status status_ = Status::active;
    IconPixmaps icon_;
    QString toolTipTitle_;
    QString toolTipText_;
    std::unique_ptr<DBusMenuExporter> menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool shown_ = false;
    bool watcherPresent_ = false;
    bool registered_ = false;
    // Counts registrations, so that the answer to one made before a hide or a restart of the
    // watcher is not taken for the current one.
    quint64 generation_ = 0;
};

}  // namespace platform::statusnotifier
