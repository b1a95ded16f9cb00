// QuivenButton: its click closure and its five looks, with the transitions between them.
#include "KitApplication.h"
#include "ui/kit/QuivenButton.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace quiven;
using Bezel = QuivenButton::BezelStyle;
using Position = QuivenButton::ImagePosition;

namespace {

// The two-line look uses a text field and an image view of the button's own, and the other looks
// take them out again. Both can still be reached when they are out, so the tests go by their
// parent to tell whether they are in use.
class QuivenButtonTest : public test::KitTest {
protected:
    static ButtonConfig symbolBeforeTitle(bool multiline, std::optional<QString> text = std::nullopt)
    {
        // Without a text the configuration leaves the choice to the button, which then uses the
        // title it already has.
        return ButtonConfig::notBorderedWithImage{QStringLiteral("exclamationmark.triangle.fill"), QuivenColor::Case::Peru,
                                                  multiline, std::move(text)};
    }
    static bool inButton(const QuivenButton& b, const QWidget* view) { return view->parentWidget() == &b; }
};

}  // namespace

// Setting a closure replaces the one before it: the first runs once, and the two later clicks
// reach only the second. A click with no closure set does nothing.
TEST_F(QuivenButtonTest, ClickRunsTheCurrentClosure)
{
    QuivenButton button;
    button.click();  // nothing to run
    int first = 0, second = 0;
    button.setButtonAction([&] { ++first; });
    button.click();
    button.setButtonAction([&] { ++second; });
    button.click();
    button.click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// A borderless button that the keyboard moved the focus to draws a ring of the accent colour;
// focus from a click, or none, draws none.
TEST_F(QuivenButtonTest, KeyboardFocusIsMarked)
{
    QWidget window;
    // A second widget that can take the focus, needed to move it away from `button` between the
    // steps.
    QuivenButton before(&window);
    QuivenButton button(&window);
    button.setGeometry(0, 40, 40, 40);
    button.setText(QStringLiteral("Go"));
    button.configure(symbolBeforeTitle(false));
    ASSERT_FALSE(button.isBordered());
    window.show();
    window.activateWindow();
    // A widget gets the focus only while its window is active, so the focus steps below would
    // prove nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QColor accent = button.palette().color(QPalette::Highlight);
    // Looks at one pixel near the left edge at half height, where the ring would pass and neither
    // symbol nor title is expected. The colour has to match exactly.
    auto ringed = [&] {
        const QImage image = button.grab().toImage();
        return image.pixelColor(1, image.height() / 2) == accent;
    };
    EXPECT_FALSE(ringed());
    button.setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(button.showsFocusRing());
    EXPECT_FALSE(ringed());
    // The focus has to leave first. Calling setFocus on the widget that already has it does
    // nothing, so the Tab reason would never arrive.
    before.setFocus(Qt::OtherFocusReason);
    button.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(button.showsFocusRing());
    EXPECT_TRUE(ringed());
    before.setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(button.showsFocusRing());
}

// Goes from the two-line look to the one-line look on the same button, since what the first leaves
// behind is what could spoil the second.
TEST_F(QuivenButtonTest, SymbolWithTwoLineLabelAndBackToOneLine)
{
    QuivenButton button;
    button.resize(140, 34);
    button.setText(QStringLiteral("Register Device"));
    button.configure(symbolBeforeTitle(true));
    EXPECT_TRUE(button.isMultiline());
    EXPECT_FALSE(button.isBordered());
    EXPECT_EQ(button.bezelStyle(), Bezel::shadowlessSquare);
    // The title has moved into the text field and the symbol into the image view. The button's own
    // must be empty, or it would draw them a second time.
    EXPECT_EQ(button.text(), QString());
    EXPECT_FALSE(button.image());
    ASSERT_TRUE(inButton(button, button.textField()) && inButton(button, button.imageView()));
    EXPECT_EQ(button.textField()->text(), QStringLiteral("Register Device"));
    EXPECT_EQ(button.textField()->textColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
    EXPECT_EQ(button.textField()->maximumNumberOfLines(), 2);
    EXPECT_EQ(button.imageView()->geometry(), QRect(0, 1, 16, 16));
    // The label takes what the 16 wide symbol leaves: 140 - 16 = 124 across, at the full height of
    // 34.
    EXPECT_EQ(button.textField()->geometry(), QRect(16, 0, 124, 34));
    ASSERT_TRUE(button.imageView()->image());
    EXPECT_EQ(button.imageView()->image()->name(), QStringLiteral("exclamationmark.triangle.fill"));

    // The two-line look emptied the button's own title, so a new one is set before the one-line
    // look, whose configuration brings no text here.
    button.setText(QStringLiteral("Register"));
    button.configure(symbolBeforeTitle(false));
    EXPECT_FALSE(button.isMultiline());
    EXPECT_FALSE(inButton(button, button.textField()));
    EXPECT_FALSE(inButton(button, button.imageView()));
    EXPECT_EQ(button.imagePosition(), Position::imageLeading);
    ASSERT_TRUE(button.image());
    EXPECT_EQ(button.image()->name(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(button.text(), QStringLiteral("Register"));
    EXPECT_EQ(button.contentTintColor(), QuivenColor(QuivenColor::Case::Peru).qColor());
}

TEST_F(QuivenButtonTest, ATwoLineLabelIsCutWithAnEllipsis)
{
    QuivenButton button;
    button.resize(120, 40);
    button.configure(symbolBeforeTitle(true, QStringLiteral("This device is not registered with your organisation yet, "
                                                            "so its containers cannot be shared")));
    // The text is far too long for two lines at this width. Only the last line shown may end in
    // the ellipsis, U+2026; the first simply wraps.
    const QStringList lines = button.textField()->displayedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_FALSE(lines[0].endsWith(QChar(0x2026)));

    // A text that fits stays on one line and gets no ellipsis, even with room for a second.
    button.configure(ButtonConfig::notBorderedWithMultilineOnly{QStringLiteral("Two words"), Qt::white});
    EXPECT_EQ(button.textField()->displayedLines(), QStringList{QStringLiteral("Two words")});
}

TEST_F(QuivenButtonTest, ImageOnlyTakesTheSizeAtConfigurationTime)
{
    QuivenButton button;
    button.resize(40, 30);
    button.configure(ButtonConfig::notBorderedWithImageOnly{QStringLiteral("no-such-image"), QuivenColor::Case::Olive});
    // An unknown name leaves the button without an image, though the rest of the look, such as the
    // image position, is still applied.
    EXPECT_FALSE(button.image());
    EXPECT_EQ(button.imagePosition(), Position::imageOnly);

    button.configure(ButtonConfig::notBorderedWithImageOnly{QStringLiteral("ssd_075"), QuivenColor::Case::Olive});
    ASSERT_TRUE(button.image());
    EXPECT_EQ(button.image()->size(), QSizeF(40, 30));
    // The image was sized to the button's 40 by 30 when it was configured and does not follow
    // later resizing. A button therefore needs its size before configure is called.
    button.resize(80, 60);
    EXPECT_EQ(button.image()->size(), QSizeF(40, 30));
    EXPECT_EQ(button.contentTintColor(), QuivenColor(QuivenColor::Case::Olive).qColor());
}

// The symbol's size comes from its configuration, 24 by 24 here, and not from the button as it
// does for a plain image.
TEST_F(QuivenButtonTest, SystemImageOnlyAppliesTheSymbolConfiguration)
{
    QuivenButton button;
    button.configure(ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("externaldrive"),
                                                                  kit::SymbolConfiguration{24}, QuivenColor::Case::TitleGray});
    ASSERT_TRUE(button.image());
    EXPECT_EQ(button.image()->size(), QSizeF(24, 24));
    EXPECT_EQ(button.imagePosition(), Position::imageOnly);

    button.configure(ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("externaldrive.fill.badge"),
                                                                  kit::SymbolConfiguration{24}, QuivenColor::Case::TitleGray});
    // The image from the configuration before must be gone too: an unknown symbol may not leave
    // the old one showing.
    EXPECT_FALSE(button.image());
}

TEST_F(QuivenButtonTest, BasicBorderedAfterATwoLineLook)
{
    QuivenButton button;
    // This text goes to the label only. The bordered look below shows the button's own title,
    // which is why it is set separately.
    button.configure(symbolBeforeTitle(true, QStringLiteral("Label")));
    button.setText(QStringLiteral("Done"));
    button.configure(ButtonConfig::basicBordered{});
    EXPECT_TRUE(button.isBordered());
    EXPECT_EQ(button.bezelStyle(), Bezel::rounded);
    EXPECT_EQ(button.imagePosition(), Position::noImage);
    EXPECT_FALSE(button.image());
    EXPECT_FALSE(inButton(button, button.textField()));
    EXPECT_FALSE(inButton(button, button.imageView()));
    EXPECT_EQ(button.text(), QStringLiteral("Done"));
}

// This look sets the label but leaves the border, the bezel and isMultiline as the look before it
// had them, so its appearance depends on what was configured earlier. The two cases start from
// opposite borders to show that. isMultiline therefore does not tell whether the label is in use.
TEST_F(QuivenButtonTest, MultilineOnlyLeavesBorderAndBezel)
{
    struct Case {
        ButtonConfig before;
        bool bordered;
        Bezel bezel;
    };
    const Case cases[] = {
        {ButtonConfig::basicBordered{}, true, Bezel::rounded},
        {ButtonConfig::notBorderedWithSystemImageOnly{QStringLiteral("externaldrive"), std::nullopt, QuivenColor::Case::Olive},
         false, Bezel::shadowlessSquare},
    };
    for (const auto& c : cases) {
        QuivenButton button;
        button.setText(QStringLiteral("Title"));
        button.configure(c.before);
        const bool multilineBefore = button.isMultiline();
        button.configure(ButtonConfig::notBorderedWithMultilineOnly{QStringLiteral("Two lines"), Qt::yellow});
        EXPECT_EQ(button.isBordered(), c.bordered);
        EXPECT_EQ(button.bezelStyle(), c.bezel);
        EXPECT_EQ(button.isMultiline(), multilineBefore);
        EXPECT_EQ(button.text(), QString());
        // In the second case the look before had put a symbol here, so it has to be cleared along
        // with the title.
        EXPECT_FALSE(button.image());
        EXPECT_TRUE(inButton(button, button.textField()));
        EXPECT_EQ(button.textField()->textColor(), QColor(Qt::yellow));
    }
}
