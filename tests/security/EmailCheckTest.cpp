// The e-mail check over the cases the registration screen meets.
#include "security/EmailCheck.h"

#include <gtest/gtest.h>

using quiven::isValidEmail;

TEST(EmailCheck, AcceptsAndRefuses)
{
    const std::pair<const char*, bool> cases[] = {
        {"jane.doe@example.com", true},
        {"j+tag_1!#$%&'*/=?^`{|}~-@mail.example.org", true},
        {"jörg@example.com", true},                // letters of other scripts in the local part
        {"用户@example.com", true},
        {"name@äbö.com", true},                    // ... and at the start and end of domain labels
        {"name@Example.com", true},
        {"name@example.CoM", true},                // any letter anywhere in the final label
        {"name@example.cöm", true},
        {"name@eXample.com", false},               // a non-final label admits only a-z inside
        {"name@exämple.com", false},
        {"\"john.doe\"@example.com", true},
        {"\"john\\ doe\"@example.com", true},
        {"\"john doe\"@example.com", false},       // an unescaped blank in a quoted local part
        {"name@[192.168.0.1]", true},
        {"name@[256.1.1.1]", false},
        {" jane@example.com", false},
        {"jane@example.com ", false},
        {"jane.example.com", false},
        {"jane@localhost", false},
        {"jane..doe@example.com", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidEmail(text), valid) << text;
}
