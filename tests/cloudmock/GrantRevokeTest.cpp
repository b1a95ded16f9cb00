// The control that ends a subject's refresh tokens: every one of that subject is refused
// afterwards, another subject's still rotates, and the command names what it needs.
#include "CloudTest.h"

#include "sim/cloud/Jwt.h"

using nlohmann::json;

namespace {

class GrantRevoke : public CloudTest {};

std::string subject(const json& tokens)
{
    auto jwt = sim::cloud::Jwt::parse(tokens["access_token"].get<std::string>());
    return jwt ? jwt->text("sub").value_or("") : "";
}

TEST_F(GrantRevoke, EndsEveryRefreshTokenOfTheSubjectOnly)
{
    const json first = signIn("alice@acme.test"), second = signIn("alice@acme.test");
    const json bob = signIn("bob@acme.test");
    const std::string alice = subject(first);
    ASSERT_FALSE(alice.empty());

    json answer = control({{"op", "grant.revoke"}, {"sub", alice}});
    EXPECT_EQ(answer, json({{"sub", alice}, {"revoked", 2}}));
    for (const json* tokens : {&first, &second}) {
        HttpResult r = refresh((*tokens)["refresh_token"]);
        EXPECT_GE(r.status, 400);
        EXPECT_LT(r.status, 500);
        EXPECT_EQ(r.errorClass(), "InvalidRefreshTokenError");
    }
    EXPECT_EQ(refresh(bob["refresh_token"]).status, 200);
    // Nothing is left to end.
    EXPECT_EQ(control({{"op", "grant.revoke"}, {"sub", alice}})["revoked"], 0);
    EXPECT_EQ(control({{"op", "grant.revoke"}, {"sub", "qcsn_unknown"}})["revoked"], 0);
    EXPECT_TRUE(control({{"op", "grant.revoke"}}).contains("error"));
    EXPECT_TRUE(control({{"op", "grant.other"}, {"sub", alice}}).contains("error"));
}

}  // namespace
