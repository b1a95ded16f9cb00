// The menu operations over actions carrying tags.
#include "security/menu/MenuEnablingConditionTag.h"
#include "security/menu/MenuItemTags.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include "support/QtApplication.h"

#include <memory>

using namespace quiven;

namespace {

// Owns the actions a test creates, so the raw pointers handed out stay valid until that test ends.
class MenuTags : public ::testing::Test {
protected:
    // Qt wants a QGuiApplication to exist before actions are used, so it is set up ahead of the
    // first test.
    static void SetUpTestSuite() { quiven::test::ensureQtApplication<QGuiApplication>(); }
    QAction* item(int tag, bool enabled = true, bool visible = true)
    {
        // Growing the vector moves the owning pointers, not the actions, so pointers returned
        // earlier remain good.
        items_.push_back(std::make_unique<QAction>());
        QAction* a = items_.back().get();
        setMenuItemTag(a, tag);
        a->setEnabled(enabled);
        a->setVisible(visible);
        return a;
    }

private:
    std::vector<std::unique_ptr<QAction>> items_;
};

}  // namespace

TEST_F(MenuTags, ConditionTags)
{
    // The sign plays no part: 1111 and -1111 both fail. The neighbour 1112 passes, so the match is
    // exact and not a range.
    const std::pair<int, bool> cases[] = {{1111, false}, {-1111, false}, {0, true}, {1001, true}, {-1001, true}, {1112, true}};
    for (const auto& [tag, passes] : cases)
        EXPECT_EQ(passConditionTag(tag), passes) << tag;
    EXPECT_EQ(menuEnablingConditionTag(1001), MenuEnablingConditionTag::ownMenuDelegate);
    EXPECT_EQ(menuEnablingConditionTag(1111), MenuEnablingConditionTag::isDebugMode);
    EXPECT_EQ(menuEnablingConditionTag(1002), std::nullopt);
    EXPECT_EQ(menuItemTag(item(0)), 0);
    QAction untagged;
    // An action that never had a tag reads as 0, the same as one tagged 0.
    EXPECT_EQ(menuItemTag(&untagged), 0);
}

TEST_F(MenuTags, UpdateMenuItemsEnablesAllButDebugItemsAndLeavesUntaggedOnes)
{
    // Each item starts in the state opposite to what a change would give: the alternate disabled,
    // the debug items enabled. The item tagged 0 starts disabled and must stay so, which shows it
    // is skipped.
    QAction* untagged = item(0, false);
    QAction* alternate = item(-5, false);
    QAction* debug = item(1111);
    QAction* debugAlternate = item(-1111);
    updateMenuItems({untagged, alternate, debug, debugAlternate});
    EXPECT_FALSE(untagged->isEnabled());
    EXPECT_TRUE(alternate->isEnabled());
    EXPECT_FALSE(debug->isEnabled());
    EXPECT_FALSE(debugAlternate->isEnabled());
}

TEST_F(MenuTags, ToggleVisibilityShowsAndHidesAlternatesButKeepsDebugAlternatesHidden)
{
    QAction* alternate = item(-5, true, false);
    QAction* debugAlternate = item(-1111, true, false);
    QAction* debug = item(1111, true, false);
    QAction* plain = item(0, true, true);
    const QList<QAction*> all = {alternate, debugAlternate, debug, plain};

    toggleVisibility(true, all);
    EXPECT_TRUE(alternate->isVisible());
    EXPECT_FALSE(debugAlternate->isVisible());
    EXPECT_FALSE(debug->isVisible());
    EXPECT_TRUE(plain->isVisible());

    toggleVisibility(false, all);
    EXPECT_FALSE(alternate->isVisible());
    EXPECT_FALSE(debugAlternate->isVisible());
    EXPECT_FALSE(debug->isVisible());
    EXPECT_TRUE(plain->isVisible());

    // The debug item was hidden from the start, so the checks above could not tell being left
    // alone from being hidden. Once visible, it must survive a hiding pass, because its tag is
    // positive and so not an alternate's.
    debug->setVisible(true);
    toggleVisibility(false, all);
    EXPECT_TRUE(debug->isVisible());
}
