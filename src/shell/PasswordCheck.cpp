/*
 * Decides whether a password is acceptable from two independent measures: its length in
 * user-perceived characters and the presence of three ASCII ranges. It also holds the sentence
 * that states the rule.
 */
#include "shell/PasswordCheck.h"

#include "foundation/L10n.h"
#include "platform/oslog/Immortal.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace quiven {

namespace {

qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary after the start closes one character, so "e" with a combining accent counts 1
    // and empty text counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Code-point ranges, not letter classes: "É" is no capital.
bool containsIn(const QString& text, char16_t first, char16_t last)
{
    // This compares UTF-16 units; the surrogate halves of an emoji lie above all three ranges and
    // so match none.
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return c.unicode() >= first && c.unicode() <= last; });
}

}  // namespace

bool passwordCheck(const QString& password)
{
    const qsizetype length = characterCount(password);
    return length >= 8 && length <= 32 && containsIn(password, u'0', u'9') && containsIn(password, u'A', u'Z') &&
           containsIn(password, u'a', u'z');
}

const std::string& passwordCheckRequirements()
{
    static const platform::oslog::Immortal<std::string> text(L10n::text(
        "PASSWORD_CHECK_REQUIREMENTS",
        "Your password must be at least 8 and no more than 32 characters, include a number, an uppercase letter, "
        "and a lowercase letter.",
        "password string requirements enforced by the app"));
    return *text;
}

}  // namespace quiven
