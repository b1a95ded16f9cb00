/*
 * Builds the menu entry and finds, from an action inside a submenu, the entry that opens that
 * submenu.
 */
#include "ui/kit/ActionMenuItem.h"

#include <QtWidgets/QMenu>

namespace quiven {

ActionMenuItem::ActionMenuItem(const QString& title, const QKeySequence& keyEquivalent, QObject* parent)
    : QAction(title, parent)
{
    setShortcut(keyEquivalent);
}

ActionMenuItem* parentItem(const QObject* action)
{
    const auto* item = qobject_cast<const QAction*>(action);
    if (!item)
        return nullptr;
    // An action can sit in several menus and other widgets; the first menu opened by an
    // ActionMenuItem wins.
    for (QObject* holder : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(holder))
            if (auto* parent = dynamic_cast<ActionMenuItem*>(menu->menuAction()))
                return parent;
    return nullptr;
}

}  // namespace quiven
