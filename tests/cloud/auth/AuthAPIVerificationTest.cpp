// Token pairs signed by keys of the test's own, against key sets the mock is told to publish.
#include "AuthAPIFixture.h"

#include <chrono>

#include "sim/cloud/EsKey.h"

using nlohmann::json;
using quiven::AuthAPIClient;
using quiven::NetworkEnvironment;

namespace {

// Whole seconds since the epoch, the unit in which a JWT's "exp" claim is counted.
int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Keys {
    sim::cloud::EsKey a = *sim::cloud::EsKey::generate("key-a");
    sim::cloud::EsKey b = *sim::cloud::EsKey::generate("key-b");
};

// Signs a token in which only the key, issuer, expiry and use vary, so a refused row differs from
// a good one in just what its name says.
std::string token(const sim::cloud::EsKey& key, const std::string& issuer, int64_t exp, const std::string& use)
{
    return *key.sign({{"typ", "JWT"}}, {{"iss", issuer}, {"sub", "u"}, {"exp", exp}, {"use", use}});
}

}  // namespace

TEST_F(AuthAPIFixture, KeySetCases)
{
    const Keys k;
    const std::string iss = signInBase();
    const int64_t later = nowSeconds() + 3600;
    json unusable = k.a.jwk();
    // The entry keeps its key id but its "x" is replaced, so it no longer describes the key. The
    // first row passes only if the search goes on to the next entry with the same id.
    unusable["x"] = "AAAA";
    json misnamed = k.a.jwk();
    // The right key under a wrong id: a verifier that tried each published key regardless of its
    // id would accept the tokens, and the row expects a refusal.
    misnamed["kid"] = "key-c";

    struct Case {
        const char* name;
        std::string access, refresh;
        json keys;
        bool verified;
    };
    // A pair is verified as a whole. In the second row each token matches a published key, but not
    // the same one, and the pair is refused. The last two rows spoil only the access token: one
    // expired 10 seconds ago, which no leeway may cover, the other names a different issuer.
    const Case cases[] = {
        {"unusable first key, good second", token(k.a, iss, later, "access"), token(k.a, iss, later, "refresh"),
         json::array({unusable, k.a.jwk()}), true},
        {"each token under another key", token(k.a, iss, later, "access"), token(k.b, iss, later, "refresh"),
         json::array({k.a.jwk(), k.b.jwk()}), false},
        {"empty set", token(k.a, iss, later, "access"), token(k.a, iss, later, "refresh"), json::array(), false},
        {"the named key is not published", token(k.a, iss, later, "access"), token(k.a, iss, later, "refresh"),
         json::array({misnamed}), false},
        {"expired", token(k.a, iss, nowSeconds() - 10, "access"), token(k.a, iss, later, "refresh"),
         json::array({k.a.jwk()}), false},
        {"issued elsewhere", token(k.a, "https://elsewhere.test/v1/oidc/", later, "access"),
         token(k.a, iss, later, "refresh"), json::array({k.a.jwk()}), false},
    };
    const AuthAPIClient client(NetworkEnvironment::development);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id token is plain "i" and unsigned, yet the first row succeeds, so verification
        // covers only the access and refresh tokens.
        const json reply = {{"access_token", c.access}, {"refresh_token", c.refresh}, {"id_token", "i"},
                            {"token_type", "Bearer"}};
        inject({{"route", "GET /v1/oidc/authorize"}, {"kind", "raw"}, {"status", 200},
                {"content_type", "application/json"}, {"body", reply.dump()}});
        // The sign-in fetches the keys after the token reply, so both switches must be set before
        // it starts.
        inject({{"route", "GET /v1/oidc/verification_keys"}, {"kind", "raw"}, {"status", 200},
                {"content_type", "application/jwk-set+json; charset=utf-8"},
                {"body", json{{"keys", c.keys}}.dump()}});
        const Outcome o = signInUser(client);
        if (c.verified) {
            ASSERT_TRUE(o.reply) << describe(o.failure);
            EXPECT_EQ(o.reply->accessToken, c.access);
            EXPECT_EQ(o.reply->refreshToken, c.refresh);
        } else {
            // The caller gets the same failure for each cause; only the row's name tells them
            // apart.
            EXPECT_EQ(describe(o.failure), "TokenVerificationFailed");
        }
    }
}

TEST_F(AuthAPIFixture, KeySetThatCannotBeReadEndsTheSignIn)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // Only the key set is replaced; the tokens are the mock's own. A key set reply that is refused
    // keeps the core's error and is not turned into TokenVerificationFailed, which is for keys
    // that were read but did not fit.
    inject({{"route", "GET /v1/oidc/verification_keys"}, {"kind", "raw"}, {"status", 200},
            {"content_type", "application/json"}, {"body", "{}"}});
    EXPECT_EQ(describe(signInUser(client).failure), "CLOUD_INVALID_RESPONSE: ");
}
