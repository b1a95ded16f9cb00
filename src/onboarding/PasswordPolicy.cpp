/*
 * Defines the password rules for accounts and for devices and checks a password against them. Each
 * rule set is built once, on first use, and handed out as a copy. The check goes through length,
 * character patterns and confirmation in that order and collects each failure, so a caller can
 * list them together.
 */
#include "onboarding/PasswordPolicy.h"

#include "foundation/TextUtilities.h"
#include "platform/oslog/Immortal.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

namespace quiven {

PasswordPolicy PasswordPolicy::account()
{
    // No upper length limit here. The symbol pattern accepts whatever is not an ASCII letter or
    // digit, so a blank or an accented letter counts.
    static const platform::oslog::Immortal<PasswordPolicy> policy(PasswordPolicy{
        8, std::nullopt, {{PasswordRequirement::number, "[0-9]+"}, {PasswordRequirement::symbol, "[^A-Za-z0-9]+"}}});
    return *policy;
}

PasswordPolicy PasswordPolicy::device()
{
    static const platform::oslog::Immortal<PasswordPolicy> policy(
        PasswordPolicy{8,
                       32,
                       {{PasswordRequirement::number, "[0-9]+"},
                        {PasswordRequirement::uppercase, ".*[A-Z].*"},
                        {PasswordRequirement::lowercase, ".*[a-z].*"}}});
    return *policy;
}

std::vector<PasswordRequirement> PasswordPolicy::unmetRequirements(const std::string& password,
                                                                   const std::string& confirmation) const
{
    std::vector<PasswordRequirement> unmet;
    const auto n = static_cast<int64_t>(characterCount(password));
    if (n < minimumLength || (maximumLength && n > *maximumLength))
        unmet.push_back(PasswordRequirement::length);
    for (const auto& rule : characterRequirements)
        if (!matches(password, rule.pattern))
            unmet.push_back(rule.requirement);
    // A mismatch is reported only once both texts are filled in, so an empty result does not prove
    // that the confirmation was typed.
    if (!password.empty() && !confirmation.empty() && !canonicallyEqual(password, confirmation))
        unmet.push_back(PasswordRequirement::matches);
    return unmet;
}

bool PasswordPolicy::matches(const std::string& password, const std::string& pattern)
{
    const QRegularExpression expression(QString::fromStdString(pattern));
    if (!expression.isValid())
        return false;
    // A match anywhere is enough: "[0-9]+" accepts "ab1c".
    return expression.match(QString::fromStdString(password)).hasMatch();
}

}  // namespace quiven
