// The onboarding text field: its placeholder from the title, the text and focus it shares with
// its step through bindings, its input-method hints, and an outline that focus does not change.
#include "../kit/KitApplication.h"
#include "ui/onboarding/LabeledField.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quiven;

namespace {

// Drives two onboarding text fields, one plain and one secure, in a real shown window and checks
// them from both ends. The fixture keeps the text and focus states and gives them to the fields. A
// test either sets a state and looks at the widget, or types and clicks on the widget and reads
// the state back. Both fields share one focus state, told apart by their enum value. Focus is
// polled through the event loop, so the window has to be active before a test body runs.
enum class Field { email, password };
using Form = LabeledField<Field>;

class LabeledFields : public test::KitTest {
protected:
    std::shared_ptr<BoundState<QString>> email = std::make_shared<BoundState<QString>>();
    std::shared_ptr<BoundState<QString>> password = std::make_shared<BoundState<QString>>();
    // Empty means that neither field is asked to hold the focus; this is the starting value for
    // each test.
    std::shared_ptr<BoundState<std::optional<Field>>> focus = std::make_shared<BoundState<std::optional<Field>>>();

    // Declared after the states, so it is destroyed before them and takes the fields, its children
    // through the layout, with it. The raw pointers below own nothing.
    QWidget window;
    Form* emailField = nullptr;
    Form* passwordField = nullptr;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        emailField = new Form(QStringLiteral("E-mail"), false, TextContentType::emailAddress, email, Field::email, focus);
        passwordField = new Form(QStringLiteral("Password"), true, std::nullopt, password, Field::password, focus);
        layout->addWidget(emailField);
        layout->addWidget(passwordField);
        // The id selector matches the window alone, so its fill does not cascade into the fields
        // whose pixels are compared.
        window.setStyleSheet(QStringLiteral("QWidget#form { background: #272727; }"));
        window.setObjectName(QStringLiteral("form"));
        window.resize(300, 100);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // A widget reports focus only in the active window. A fatal failure here keeps the test
        // body from running.
        ASSERT_TRUE(test::processEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    }
    // RGB32 drops the alpha channel, so later comparisons see colour only.
    QImage outline(Form* field) { return field->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

}  // namespace

TEST_F(LabeledFields, TheTitleIsThePlaceholderAndTheHintsFollowTheKind)
{
    EXPECT_EQ(emailField->placeholder(), "E-mail");
    EXPECT_EQ(emailField->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(emailField->contentType(), TextContentType::emailAddress);
    EXPECT_EQ(passwordField->contentType(), TextContentType::password) << "a secure field's default hint";
    // No hint is passed here either, but the field is not secure, so none is filled in.
    Form plain(QStringLiteral("Name"), false, std::nullopt, email, Field::email, focus);
    EXPECT_EQ(plain.contentType(), std::nullopt);
    EXPECT_TRUE(passwordField->edit()->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_TRUE(emailField->edit()->inputMethodHints() & Qt::ImhNoPredictiveText) << "no correction";
    EXPECT_FALSE(emailField->edit()->inputMethodHints() & Qt::ImhSensitiveData);

    Form keyed(LabeledFieldTitle::localizedKey(QStringLiteral("Organization Name")), false, std::nullopt, email,
               Field::email, focus);
    EXPECT_EQ(keyed.placeholder(), "Organization Name");
}

TEST_F(LabeledFields, TheBindingHoldsTheTypedTextAndFillsTheField)
{
    focus->set(Field::password);
    ASSERT_TRUE(test::processEventsUntil([&] { return passwordField->edit()->hasFocus(); }));
    QTest::keyClicks(passwordField->edit(), QStringLiteral("s3cret!"));
    EXPECT_EQ(password->value(), "s3cret!");
    // Seven typed characters must show as seven copies of one mask character, whichever the style
    // uses.
    EXPECT_EQ(passwordField->edit()->displayText(), QString(7, passwordField->edit()->displayText().front()));
    EXPECT_NE(passwordField->edit()->displayText(), "s3cret!") << "masked";

    // No events run between setting the state and reading the widget, so the binding has to update
    // the text synchronously.
    email->set(QStringLiteral("kim@example.org"));
    EXPECT_EQ(emailField->edit()->text(), "kim@example.org");
    email->set(QString());
    EXPECT_TRUE(emailField->edit()->text().isEmpty());
    EXPECT_EQ(emailField->edit()->placeholderText(), "E-mail");
    QCoreApplication::processEvents();
    quiven::test::checkLayout(window, "labeled-fields.png");
    window.grab().save(QDir(QStringLiteral(QUIVEN_UI_PICTURES)).filePath(QStringLiteral("labeled-fields.png")));
}

TEST_F(LabeledFields, FocusMovesWithTheBindingAndAClickWritesIt)
{
    focus->set(Field::email);
    ASSERT_TRUE(test::processEventsUntil([&] { return emailField->edit()->hasFocus(); }));
    focus->set(Field::password);
    ASSERT_TRUE(test::processEventsUntil([&] { return passwordField->edit()->hasFocus(); }));
    EXPECT_FALSE(emailField->edit()->hasFocus());
    // The e-mail field losing focus must not overwrite the newer value with empty.
    EXPECT_EQ(focus->value(), Field::password);

    // Clearing first makes the click below start from no focus, so the state can only become email
    // through the widget.
    focus->set(std::nullopt);
    ASSERT_TRUE(test::processEventsUntil([&] { return !passwordField->edit()->hasFocus(); }));

    QTest::mouseClick(emailField->edit(), Qt::LeftButton);
    ASSERT_TRUE(test::processEventsUntil([&] { return focus->value() == Field::email; }));
    EXPECT_TRUE(emailField->edit()->hasFocus());
    QTest::mouseClick(passwordField->edit(), Qt::LeftButton);
    ASSERT_TRUE(test::processEventsUntil([&] { return focus->value() == Field::password; }));
}

TEST_F(LabeledFields, TheOutlineIsTheSameWithAndWithoutFocus)
{
    const QImage before = outline(emailField);
    focus->set(Field::email);
    ASSERT_TRUE(test::processEventsUntil([&] { return emailField->edit()->hasFocus(); }));
    // The caret blinks inside the padded field; the outline lies in the padding.
    QImage after = outline(emailField);
    // The loop indexes both images by the first one's bounds, so a smaller second image would be
    // read out of range.
    ASSERT_EQ(before.size(), after.size());
    const int pad = LabeledFieldBase::padding;
    for (int x = 0; x < before.width(); ++x)
        for (int y = 0; y < before.height(); ++y) {
            // A frame as wide as the padding: with a pad of 4 and a width of 100, columns 0 to 3
            // and 96 to 99 count.
            const bool inPadding = x < pad || y < pad || x >= before.width() - pad || y >= before.height() - pad;
            if (inPadding && before.pixel(x, y) != after.pixel(x, y))
                FAIL() << "the outline changed at " << x << "," << y;
        }
    // A 1-point line: the middle of the top edge is lighter than the fill inside.
    const QColor edge = before.pixelColor(before.width() / 2, 0);
    const QColor inside = before.pixelColor(before.width() / 2, 3);
    EXPECT_GT(edge.red(), inside.red());
}
