// A menu and its submenus as a com.canonical.dbusmenu object, so that a tray host draws it: each
// action an entry (its label, enabled and visible state, icon, check state, submenu), the menu
// itself entry 0. The host's "opened" and AboutToShow reach the menu as aboutToShow (each time:
// a menu's owner may rebuild it then), "closed" as aboutToHide, "clicked" triggers the action.
// Any change of the menus' actions is announced once per turn of the event loop as a new layout
// revision. Main thread.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>
#include <QtWidgets/QMenu>

class QAction;

namespace platform::statusnotifier {

struct MenuLayout;

class DBusMenuExporter : public QDBusVirtualObject {
    Q_OBJECT
public:
    DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Puts the object on the bus (false when the path is taken) or takes it off.
    bool start();
    void stop();
    void setMenu(QMenu* menu);
    QMenu* menu() const { return menu_; }
    const QString& path() const { return path_; }
    uint revision() const { return revision_; }

    // A label as the protocol writes it: the mnemonic marked "_" instead of "&", a written "&"
    // ("&&") as itself and a written "_" doubled.
    static QString label(const QString& text);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    static constexpr const char* interfaceName = "com.canonical.dbusmenu";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    // The menu an entry opens: the root's for 0, an action's submenu; none for a plain entry.
    QMenu* menuOf(int id) const;
    bool known(int id) const { return id == 0 || actionOf(id); }
    MenuLayout layout(int id, int depth, const QStringList& names);
    QVariantMap properties(int id, const QStringList& names);
    void watch(QMenu* menu);
    void changed();
    // The host is about to show the menu of that entry; whether its layout changed meanwhile.
    bool aboutToShow(int id);
    void event(int id, const QString& name);

    QDBusConnection bus_;
    QString path_;
    QPointer<QMenu> menu_;
    bool started_ = false;
    uint revision_ = 1;
    bool announcing_ = false;
    int nextId_ = 1;
    QHash<QObject*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    QSet<QMenu*> watched_;
    QSet<QMenu*> open_;
};

}  // namespace platform::statusnotifier
