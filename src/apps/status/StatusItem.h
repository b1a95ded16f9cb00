// The status application's one item in the desktop's tray: visibility, icon, tooltip, menu, and
// whether it has a button at all. On a desktop it is a StatusNotifierItem with its D-Bus menu, our
// own (src/platform/statusnotifier), which registers with the tray's watcher whenever that watcher
// appears: a host that starts later or restarts gets the item all the same. A desktop without
// such a watcher (an XEmbed system tray) gets the same icon, tooltip and menu as a Qt tray icon
// until a watcher appears; with neither there is no button until a host appears, which it
// reports. Offscreen (tests, the self test) it always has a button and only keeps its state, so
// that its icon can be drawn.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <memory>

namespace platform::statusnotifier {
class StatusNotifierItem;
}

namespace quiven::status {

class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class Kind { tray, offscreen };
    explicit StatusItem(Kind kind, QObject* parent = nullptr);
    ~StatusItem() override;

    bool hasButton() const;
    void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // An image of the kit's assets by name ("qv_menu", "qv_menu-alert").
    void setImage(const QString& name);
    const QString& imageName() const { return imageName_; }
    void setMenu(QMenu* menu);
    QMenu* menu() const { return menu_; }
    // The tooltip: the application's name over the text's lines.
    void setToolTip(const QString& text);
    const QString& toolTipText() const { return toolTip_; }
    // The icon as the tray shows it, at that side in pixels.
    QImage render(int side) const;
    // The item on the bus; none offscreen.
    platform::statusnotifier::StatusNotifierItem* trayItem() const { return tray_.get(); }
    // The XEmbed tray's icon while no StatusNotifier watcher is there; none otherwise.
    QSystemTrayIcon* fallbackItem() const { return fallback_.get(); }

    // The desktop's tray host's bus name.
    static constexpr const char* trayHostService = "org.kde.StatusNotifierWatcher";

signals:
    // A tray host appeared after the item had none: it has a button from now on.
    void buttonAppeared();

private:
    void applyImage();
    void applyToolTip();
    // The Qt tray icon in the watcher's place, or gone once a watcher has come.
    void makeFallback();
    // The menu where the host asked for it: a click on the item opens it.
    void popUpMenu(const QPoint& at);

    Kind kind_;
    bool visible_ = false;
    bool hasButton_ = false;
    QString imageName_;
    QString name_;
    QString toolTip_;
    QPointer<QMenu> menu_;
    std::unique_ptr<platform::statusnotifier::StatusNotifierItem> tray_;
    std::unique_ptr<QSystemTrayIcon> fallback_;
};

}  // namespace quiven::status
