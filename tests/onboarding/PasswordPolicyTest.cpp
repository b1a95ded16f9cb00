// The account and device password policies: one table each of password, confirmation and the
// rules reported, in the report's order; and a rule whose pattern does not compile.
#include "onboarding/PasswordPolicy.h"

#include <gtest/gtest.h>

namespace quiven {

namespace {

using R = PasswordRequirement;

struct Case {
    const char* name;
    std::string password;
    std::string confirmation;
    std::vector<R> unmet;
};

void check(const PasswordPolicy& policy, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(policy.unmetRequirements(c.password, c.confirmation), c.unmet);
    }
}

const std::string k33(33, 'a');

}  // namespace

TEST(PasswordPolicy, Account)
{
    check(PasswordPolicy::account(),
          {
              {"empty", "", "", {R::length, R::number, R::symbol}},
              {"empty, a confirmation given", "", "x", {R::length, R::number, R::symbol}},
              {"acceptable", "abcdefg1!", "abcdefg1!", {}},
              {"no confirmation yet", "abcdefg1!", "", {}},
              {"exactly eight", "abcdef1!", "", {}},
              {"seven", "abcde1!", "", {R::length}},
              {"any length from eight", k33 + "1!", "", {}},
              {"a blank is a symbol", "abcdefg 1", "", {}},
              {"an accented letter is a symbol", "abcdef\u00e91", "", {}},
              {"no symbol", "abcdefg1", "", {R::symbol}},
              {"no digit", "abcdefg!", "", {R::number}},
              {"a trailing blank differs", "abcdefg1!", "abcdefg1! ", {R::matches}},
              {"every rule, in order", "a", "b", {R::length, R::number, R::symbol, R::matches}},
              {"canonically equal confirmation", "abcdef1\u00e9", "abcdef1e\u0301", {}},
          });
}

TEST(PasswordPolicy, Device)
{
    check(PasswordPolicy::device(),
          {
              {"empty", "", "", {R::length, R::number, R::uppercase, R::lowercase}},
              {"acceptable", "abcdefG1", "abcdefG1", {}},
              {"only the capital is missing", "abcdefg1", "abcdefg1", {R::uppercase}},
              {"exactly 32", std::string(30, 'a') + "B1", "", {}},
              {"33", k33.substr(2) + "B1", "", {R::length}},
              {"32 with a combining accent", std::string(29, 'a') + "B1e\u0301", "", {}},
              {"seven and a combining accent", "abcdeG1\u0301", "", {R::length}},
              {"an accented capital is no capital", "abcdef1\u00c9", "", {R::uppercase}},
              {"an accented small letter is no small letter", "ABCDEF1\u00e9", "", {R::lowercase}},
              {"every rule, in order", "!", "?", {R::length, R::number, R::uppercase, R::lowercase, R::matches}},
          });
}

TEST(PasswordPolicy, APatternThatDoesNotCompileCountsAsFailed)
{
    const PasswordPolicy policy{1, std::nullopt, {{R::number, "[0-9"}, {R::symbol, "."}}};
    EXPECT_EQ(policy.unmetRequirements("1", ""), std::vector<R>{R::number});
}

}  // namespace quiven
