// The rules a new password is checked against: the cloud account's policy (registration) and the
// device's policy (device configuration). A check lists the rules the password fails, length
// first, then the character rules in the policy's order, then the confirmation; an empty list
// means the password is acceptable. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quiven {

enum class PasswordRequirement { length, symbol, number, matches, uppercase, lowercase };

struct PasswordPolicy {
    struct CharacterRequirement {
        PasswordRequirement requirement;
        // A regular expression the password must contain a match of, anywhere.
        std::string pattern;
    };

    // 8 characters or more; a digit and a symbol (anything but an ASCII letter or digit).
    static PasswordPolicy account();
    // 8 to 32 characters; a digit, an ASCII capital and an ASCII small letter.
    static PasswordPolicy device();

    // Characters are counted as the user sees them (a letter with a combining accent counts
    // once). The confirmation is compared, by canonical equivalence, only when both are given.
    // A pattern that does not compile counts as failed.
    std::vector<PasswordRequirement> unmetRequirements(const std::string& password,
                                                       const std::string& confirmation) const;

    int64_t minimumLength = 0;
    // None: no upper limit.
    std::optional<int64_t> maximumLength;
    std::vector<CharacterRequirement> characterRequirements;

private:
    static bool matches(const std::string& password, const std::string& pattern);
};

}  // namespace quiven
