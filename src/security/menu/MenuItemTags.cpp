/*
 * Stores a number on each action as a property and derives the action's state from it: the sign
 * decides whether showing and hiding apply, while enabling treats both signs of a condition alike.
 */
#include "security/menu/MenuItemTags.h"

#include "security/menu/MenuEnablingConditionTag.h"

#include <QtCore/QVariant>
#include <QtGui/QAction>

namespace quiven {
namespace {

constexpr const char* kTagProperty = "tag";
constexpr int kDebugMode = static_cast<int>(MenuEnablingConditionTag::isDebugMode);

}  // namespace

int menuItemTag(const QAction* item)
{
    // An unset property reads as an invalid QVariant, whose toInt() gives 0, the value for no tag.
    return item->property(kTagProperty).toInt();
}

void setMenuItemTag(QAction* item, int tag)
{
    item->setProperty(kTagProperty, tag);
}

void toggleVisibility(bool visible, const QList<QAction*>& ofAlternatesKeyEquivalentsItems)
{
    for (QAction* item : ofAlternatesKeyEquivalentsItems) {
        const int tag = menuItemTag(item);
        if (tag >= 0)
            continue;
        item->setVisible(visible && tag != -kDebugMode);
    }
}

bool passConditionTag(int tag)
{
    return tag != kDebugMode && tag != -kDebugMode;
}

void updateMenuItems(const QList<QAction*>& items)
{
    for (QAction* item : items) {
        const int tag = menuItemTag(item);
        if (tag != 0)
            item->setEnabled(passConditionTag(tag));
    }
}

}  // namespace quiven
