// The number-only formatter accepts what can still become an allowed number and beeps when it
// refuses; the password field never offers autofill.
#include "KitApplication.h"
#include "platform/sound/RecordingPlayer.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/NumbersOnlyFormatter.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

// Beeps are counted, not heard: each test gets a fresh fixture and so its own recording player,
// which SetUp installs as the one player behind Sound. TearDown takes it out again, since that
// setting is shared and would otherwise outlast the test.
class SmallControls : public test::KitTest {
protected:
    void SetUp() override { platform::sound::Sound::setPlayer(player); }
    void TearDown() override { platform::sound::Sound::setPlayer(nullptr); }
    std::shared_ptr<platform::sound::RecordingPlayer> player = std::make_shared<platform::sound::RecordingPlayer>();
};

}  // namespace

TEST_F(SmallControls, FormatterAcceptsNumbersWithinTheFractionDigits)
{
    struct Case {
        const char* text;
        bool allowsFloats;
        QChar separator;
        bool accepted;
        bool beeps;
    };
    const QChar point = QLatin1Char('.');
    const QChar comma = QLatin1Char(',');
    // The limit is two fraction digits, so "12.34" passes and "12.345" is refused. "12." passes
    // because it can still become a number. With a comma as separator "12.3" is refused, and
    // without floats "0.0" is, though "12" still passes.
    const Case cases[] = {
        {"", true, point, true, false},         {"12.34", true, point, true, false},
        {"12.", true, point, true, false},      {"0.000", true, point, true, false},
        {"0", true, point, true, false},        {"0.", true, point, true, false},
        {"12.345", true, point, false, true},   {"abc", true, point, false, true},
        {"1.2.3", true, point, false, true},    {"12,34", true, comma, true, false},
        {"12,345", true, comma, false, true},   {"12.3", true, comma, false, true},
        {"0.0", false, point, false, true},     {"12", false, point, true, false},
        {"12.5", false, point, false, true},
    };
    for (const Case& c : cases) {
        NumbersOnlyFormatter formatter;
        formatter.setAllowsFloats(c.allowsFloats);
        formatter.setMaximumFractionDigits(2);
        formatter.setDecimalSeparator(c.separator);
        // One player serves all rows, so a row's beeps are the difference from the count before
        // it.
        const int beepsBefore = player->beeps();
        EXPECT_EQ(formatter.isPartialStringValid(QString::fromLatin1(c.text)), c.accepted) << c.text;
        EXPECT_EQ(player->beeps() - beepsBefore, c.beeps ? 1 : 0) << c.text;
    }
}

TEST_F(SmallControls, FormatterKeepsAFieldToItsNumbers)
{
    QLineEdit field;
    NumbersOnlyFormatter formatter;
    formatter.setMaximumFractionDigits(1);
    formatter.setMaximum(500);
    field.setValidator(&formatter);
    // The keys go through the validator one at a time. The "a" is refused with a beep, ".5" is
    // taken, and the last "5" would be a second fraction digit, so it beeps too: "12.5" and two
    // beeps.
    QTest::keyClicks(&field, QStringLiteral("12a.55"));
    EXPECT_EQ(field.text(), QStringLiteral("12.5"));
    EXPECT_EQ(player->beeps(), 2);
    field.clear();
    // "500" equals the maximum and is kept; the fourth key would make 5000 and is dropped.
    QTest::keyClicks(&field, QStringLiteral("5000"));
    EXPECT_EQ(field.text(), QStringLiteral("500"));
}

TEST_F(SmallControls, SecureFieldHidesItsTextAndOffersNoAutofill)
{
    NoAutofillSecureTextField field;
    QTest::keyClicks(&field, QStringLiteral("hunter2"));
    // Password mode changes only what is displayed, so text() still gives the typed characters.
    EXPECT_EQ(field.text(), QStringLiteral("hunter2"));
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_EQ(field.completer(), nullptr);
    EXPECT_FALSE(field.isPasswordAutofillEnabled());
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhHiddenText));
}
