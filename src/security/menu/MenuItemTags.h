// The menu operations over a menu's actions: each action's integer tag is kept as its property
// "tag" (0 when unset), as the menu set-up gives it.
#pragma once

#include <QtCore/QList>

class QAction;

namespace quiven {

int menuItemTag(const QAction* item);
void setMenuItemTag(QAction* item, int tag);

// Shows (visible) or hides the alternate items (tag below 0) in order; a debug-mode alternate
// (-1111) stays hidden. Other items are left alone.
void toggleVisibility(bool visible, const QList<QAction*>& ofAlternatesKeyEquivalentsItems);
// False for a debug-mode tag (1111 or -1111), true for every other.
bool passConditionTag(int tag);
// Enables every item with a tag except the debug-mode ones, which it disables; items with tag 0
// are left as they are.
void updateMenuItems(const QList<QAction*>& items);

}  // namespace quiven
