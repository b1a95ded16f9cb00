/*
 * Pins the password rule by table: a length from 8 to 32 characters and at least one ASCII digit,
 * capital and small letter. Length is counted in characters as a reader sees them, while the
 * classes look at single code points, so accents and emoji get rows of their own. The sentence
 * shown to users is checked separately.
 */
#include "shell/PasswordCheck.h"

#include <gtest/gtest.h>

namespace {

using quiven::passwordCheck;

struct Case {
    const char* name;
    QString password;
    bool accepted;
};

// Builds strings of an exact length from a piece that may itself be several code units long.
QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(PasswordCheck, TheRuleOverLengthAndClasses)
{
    const QString eAcute = QStringLiteral("e\u0301");     // two code points, one character
    // Four of these after "Abc1" make 8 characters. Three make 7 but already 10 UTF-16 units, so
    // counting units would wrongly accept that row.
    const QString grin = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    // Rows about a missing class are 8 characters long, so length cannot be why they fail. The
    // limits are met exactly: 8 + 24 is 32 and passes, 8 + 25 is 33 and fails.
    const Case cases[] = {
        {"empty", QString(), false},
        {"7 characters", QStringLiteral("Abcdef1"), false},
        {"8 characters", QStringLiteral("Abcdef12"), true},
        {"32 characters", QStringLiteral("Abcdef12") + repeated(QStringLiteral("x"), 24), true},
        {"33 characters", QStringLiteral("Abcdef12") + repeated(QStringLiteral("x"), 25), false},
        {"no digit", QStringLiteral("Abcdefgh"), false},
        {"no capital", QStringLiteral("abcdefg1"), false},
        {"no small letter", QStringLiteral("ABCDEFG1"), false},
        {"no class but length", QStringLiteral("!!!!  ??"), false},
        {"a combined accent counts once: 8", QStringLiteral("Abcdef1") + eAcute, true},
        {"combined accents count once: 32", QStringLiteral("Abcdef12") + repeated(eAcute, 24), true},
        {"combined accents count once: 33", QStringLiteral("Abcdef12") + repeated(eAcute, 25), false},
        {"an emoji counts once: 8", QStringLiteral("Abc1") + repeated(grin, 4), true},
        {"an emoji counts once: 7", QStringLiteral("Abc1") + repeated(grin, 3), false},
        {"\u00c9 is no capital", QStringLiteral("\u00c9bcdef12"), false},
        // The classes are code-point ranges: a decomposed accent leaves the plain capital.
        {"E with a combining accent keeps its capital", QStringLiteral("E\u0301bcdef12"), true},
        {"a digit outside ASCII is no digit", QStringLiteral("Abcdefg\u0661"), false},
        {"spaces and punctuation count toward the length", QStringLiteral("A b 1 c!"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passwordCheck(c.password), c.accepted) << c.name;
}

TEST(PasswordCheck, TheSentenceThatTellsTheRule)
{
    // The sentence repeats the limits 8 and 32 in words, so a change to the rule must change it
    // too.
    EXPECT_EQ(quiven::passwordCheckRequirements(),
              "Your password must be at least 8 and no more than 32 characters, include a number, an uppercase letter, "
              "and a lowercase letter.");
}

}  // namespace
