// The kit's menu entries: the GUIDs an entry carries, custom handlers and decorations, content
// views with insets, and the indentation the kit's style draws.
#include "KitApplication.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/ContentViewMenuItem.h"
#include "ui/kit/CustomActionMenuItem.h"
#include "ui/kit/MenuStyle.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Menu entries are checked here by what reaches a handler and by what ends up drawn or laid out.
// An entry carries optional values that a handler reads back from the sender, either through the
// menu's signal or through the entry's own handler. An icon choice becomes an image on the entry,
// while an indentation is a level that the kit's style applies when it paints, so that one is
// measured on a grabbed picture. Content entries are judged by the geometry of the view inside its
// container.
class MenuItems : public test::KitTest {};

// The leftmost column inside the rectangle whose pixels differ from the row's background.
int firstInkColumn(const QImage& image, const QRect& rect)
{
    // The background is sampled near the right edge at half height, so the row must have no
    // shortcut, arrow or text there.
    const QColor background = image.pixelColor(rect.right() - 2, rect.center().y());
    // Going column by column makes the first hit the leftmost one. The outermost pixels are
    // skipped, and a lightness difference of 40 or less counts as background, which passes over
    // faint smoothed edges.
    for (int x = rect.left() + 1; x < rect.right(); ++x)
        for (int y = rect.top() + 1; y < rect.bottom(); ++y)
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 40)
                return x;
    return -1;
}

}  // namespace

TEST_F(MenuItems, ActionMenuItemCarriesItsGuidsToTheHandler)
{
    ActionMenuItem fresh(QStringLiteral("Attach"));
    EXPECT_EQ(fresh.fguid(), std::nullopt);
    EXPECT_EQ(fresh.nguid(), std::nullopt);
    EXPECT_EQ(fresh.force(), std::nullopt);

    QMenu menu;
    auto* attach = new ActionMenuItem(QStringLiteral("Attach"), QKeySequence(QStringLiteral("Ctrl+A")), &menu);
    attach->setFguid("F-1");
    attach->setNguid("N-7");
    // False is set on purpose: the handler must be able to tell it from a value never set, which
    // reads as nullopt.
    attach->setForce(false);
    auto* forced = new ActionMenuItem(QStringLiteral("Force Attach"), {}, &menu);
    forced->setFguid("F-2");
    forced->setForce(true);
    menu.addAction(attach);
    menu.addAction(forced);

    std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<bool>>> received;
    // One connection on the menu serves both entries, so the values can only come from the sender,
    // cast back to its own type.
    QObject::connect(&menu, &QMenu::triggered, [&](QAction* sender) {
        auto* item = dynamic_cast<ActionMenuItem*>(sender);
        ASSERT_NE(item, nullptr);
        received.emplace_back(item->fguid(), item->nguid(), item->force());
    });
    attach->trigger();
    forced->trigger();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], std::make_tuple(std::optional<std::string>("F-1"), std::optional<std::string>("N-7"),
                                           std::optional<bool>(false)));
    // The second GUID was never set on this entry, so it arrives empty and not as the N-7 of the
    // entry triggered before it.
    EXPECT_EQ(received[1], std::make_tuple(std::optional<std::string>("F-2"), std::optional<std::string>(),
                                           std::optional<bool>(true)));
    EXPECT_EQ(attach->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
}

TEST_F(MenuItems, CustomItemRunsItsHandlerWithTheSender)
{
    CustomActionMenuItem silent(QStringLiteral("Share"), std::nullopt, {}, nullptr);
    silent.trigger();  // no handler: nothing happens
    EXPECT_FALSE(silent.image());
    EXPECT_TRUE(silent.icon().isNull());
    EXPECT_EQ(silent.fguid(), std::nullopt);

    std::vector<ActionMenuItem*> senders;
    CustomActionMenuItem item(QStringLiteral("Take"), std::nullopt, {}, [&](ActionMenuItem* s) { senders.push_back(s); });
    item.setNguid("N-1");
    item.trigger();
    ActionMenuItem other(QStringLiteral("Other"));
    // performAction hands on the sender it is given, not the item it is called on, so the second
    // recorded pointer is the other entry.
    item.performAction(&other);
    EXPECT_EQ(senders, (std::vector<ActionMenuItem*>{&item, &other}));
    EXPECT_EQ(senders[0]->nguid(), std::optional<std::string>("N-1"));
}

TEST_F(MenuItems, IconAndIndentationDecorations)
{
    // A name with no image behind it leaves the entry without an icon; it is not an error.
    CustomActionMenuItem unknown(QStringLiteral("A"), MenuItemIconType::icon(QStringLiteral("no-such-image")), {}, nullptr);
    EXPECT_FALSE(unknown.image());
    EXPECT_TRUE(unknown.icon().isNull());

    CustomActionMenuItem known(QStringLiteral("B"), MenuItemIconType::icon(QStringLiteral("ssd_050")), {}, nullptr);
    ASSERT_TRUE(known.image());
    EXPECT_TRUE(known.image()->isTemplate());
    EXPECT_FALSE(known.icon().isNull());

    // Indentation takes the place of an icon in the same parameter, so level 2 is recorded and no
    // image is set.
    CustomActionMenuItem indented(QStringLiteral("C"), MenuItemIconType::indented(2), {}, nullptr);
    EXPECT_EQ(kit::indentationLevel(&indented), 2);
    EXPECT_FALSE(indented.image());
    EXPECT_TRUE(indented.icon().isNull());
}

TEST_F(MenuItems, TheKitStyleDrawsTheIndentation)
{
    QMenu menu;
    // Both entries have the same title, so their first letters start with the same ink and the
    // distance between them is the indentation alone.
    auto* plain = new CustomActionMenuItem(QStringLiteral("Host"), std::nullopt, {}, nullptr, &menu);
    auto* indented = new CustomActionMenuItem(QStringLiteral("Host"), MenuItemIconType::indented(2), {}, nullptr, &menu);
    menu.addAction(plain);
    menu.addAction(indented);
    // The menu is never popped up, so it is polished and sized by hand before its entries'
    // rectangles are read.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage image = menu.grab().toImage();
    const int plainInk = firstInkColumn(image, menu.actionGeometry(plain));
    const int indentedInk = firstInkColumn(image, menu.actionGeometry(indented));
    // Rules out the -1 of a row without ink, which would make the difference below meaningless.
    ASSERT_GT(plainInk, 0);
    // Two levels should shift the text by twice the per-level width; 2 pixels either way are
    // allowed for how the glyph edges are drawn.
    EXPECT_GE(indentedInk - plainInk, 2 * kit::kMenuIndentationPerLevel - 2);
    EXPECT_LE(indentedInk - plainInk, 2 * kit::kMenuIndentationPerLevel + 2);
}

TEST_F(MenuItems, ContentViewSitsInsideItsInsets)
{
    int built = 0;
    QWidget* configured = nullptr;
    ContentViewMenuItem item(
        QStringLiteral("Hosts"), {}, false, {4, 16, 4, 16},
        [&] {
            ++built;
            return new QLabel(QStringLiteral("Sharing with 2 hosts"));
        },
        [&](QWidget* hosting) { configured = hosting; });
    // The builder has already run by the end of construction, and only once; the configuring
    // callback then received the hosting view.
    EXPECT_EQ(built, 1);
    EXPECT_EQ(configured, item.hostingView());
    ASSERT_NE(item.containerView(), nullptr);
    EXPECT_EQ(item.defaultWidget(), item.containerView());
    EXPECT_EQ(item.hostingView()->parentWidget(), item.containerView());

    item.containerView()->resize(240, 60);
    // The container is not shown, so resizing alone does not place its child; the layout has to be
    // activated.
    item.containerView()->layout()->activate();
    // Insets of 16 at the sides and 4 above and below turn 240 x 60 into 208 x 52, starting at
    // (16, 4).
    EXPECT_EQ(item.hostingView()->geometry(), QRect(16, 4, 240 - 32, 60 - 8));

    EXPECT_FALSE(item.containerView()->acceptsFirstResponder());
    EXPECT_EQ(item.containerView()->focusPolicy(), Qt::NoFocus);
    // The third argument decides both whether the container accepts first responder and its focus
    // policy, so the two change together.
    ContentViewMenuItem focusable(QStringLiteral("Field"), {}, true, {}, [] { return new QLabel; });
    EXPECT_TRUE(focusable.containerView()->acceptsFirstResponder());
    EXPECT_EQ(focusable.containerView()->focusPolicy(), Qt::StrongFocus);
}
