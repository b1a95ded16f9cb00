// The sign-in operations against the mock service: what goes on the wire and what comes back.
#include "AuthAPIFixture.h"

#include <algorithm>

using nlohmann::json;
using quiven::AuthAPIClient;
using quiven::AuthAPIError;
using quiven::NetworkEnvironment;

namespace {

// Plain substring search, so a secret is found inside a longer line such as a logged URL. An empty
// text matches any line.
bool anyLineHolds(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

TEST_F(AuthAPIFixture, UserSignInGoesOutEncodedAndComesBackVerified)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    EXPECT_EQ(client.cloud().baseURL(), signInBase());
    EXPECT_EQ(client.clientId(), kClient);

    const Outcome first = signInUser(client);
    // The completion must run once for a sign-in. The helper counts the calls under a lock, and
    // zero would mean that it gave up waiting.
    EXPECT_EQ(first.calls, 1);

    // Blanks, "+", "@", "&", "=", "%" and "!" travel encoded; the network layer writes the
    // unreserved "-", "." and "_" as themselves, which means the same.
    const auto authorize = logged("/v1/oidc/authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0]["target"],
              std::string("/v1/oidc/authorize?scope=openid%20renewable_grant&response_type=id_token%20token"
                          "&client_id=") + kClient +
                  "&qca_username=alice%2Btest%40acme.test&qca_password=Corr3ct%20horse_%26%3D%25-.%21");
    // The signing keys are fetched from the service during the sign-in. The count covers requests
    // since SetUp, so sign-ins of earlier tests do not add to it.
    EXPECT_EQ(logged("/v1/oidc/verification_keys").size(), 1u);
    // The password is looked for as typed and in its encoded form, and the parameter name as well,
    // so a logged query string would be caught whichever way it was written.
    for (const std::string& secret : {std::string(kPassword), std::string("Corr3ct%20horse"), std::string("qca_password")})
        EXPECT_FALSE(anyLineHolds(logLines(), secret)) << secret;

    // Asserted after the wire checks because a failed ASSERT leaves the test, and the request is
    // worth checking even when the reply is missing.
    ASSERT_TRUE(first.reply) << describe(first.failure);
    EXPECT_EQ(first.reply->tokenType, "Bearer");
    EXPECT_TRUE(first.reply->accessToken && first.reply->refreshToken);
}

TEST_F(AuthAPIFixture, RefreshTokenIsGoodForOneRefresh)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // Fetched without AuthAPIClient so that the test holds both token texts. That request goes to
    // authorize, so it does not count among the token requests below.
    const auto [access, refreshToken] = rawTokenPair();
    ASSERT_FALSE(refreshToken.empty());

    const Outcome second = refresh(client, refreshToken);
    const auto token = logged("/v1/oidc/token");
    // Checked before the second refresh, which would add another entry.
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0]["method"], "POST");
    EXPECT_EQ(token[0]["status"], 200);
    // The header name may be logged in either case, so the lower-case name is tried first and the
    // other is the fallback.
    EXPECT_EQ(token[0]["headers"].value("content-type", token[0]["headers"].value("Content-Type", "")),
              "application/x-www-form-urlencoded");
    EXPECT_EQ(token[0]["body"], std::string("grant_type=refresh_token&client_id=") + kClient +
                                    "&refresh_token=" + refreshToken);

    // The first refresh has spent this token, so the same text is now refused by name.
    const Outcome reused = refresh(client, refreshToken);
    EXPECT_EQ(describe(reused.failure), "InvalidRefreshTokenError");
    EXPECT_FALSE(reused.reply);
    for (const std::string& secret : {access, refreshToken})
        EXPECT_FALSE(anyLineHolds(logLines(), secret));
    ASSERT_TRUE(second.reply) << describe(second.failure);
    // A successful refresh hands out a new refresh token. A caller that kept the old one would get
    // the refusal seen above.
    EXPECT_NE(second.reply->refreshToken, refreshToken);
}

TEST_F(AuthAPIFixture, DeviceSignsInWithTheTokenItSigned)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // The mock was started with the state of these same simulated devices, which lets it recognise
    // a token that one of them signed.
    const std::string deviceToken = devices().idToken(devices().fguid());
    const Outcome o = signInDevice(client, deviceToken);

    // The dots and hyphens of the token and the client id go out as themselves (see above).
    const auto authorize = logged("/v1/oidc/authorize");
    ASSERT_EQ(authorize.size(), 1u);
    EXPECT_EQ(authorize[0]["target"],
              std::string("/v1/oidc/authorize?scope=openid%20renewable_grant&response_type=id_token%20token"
                          "&client_id=") + kClient + "&device_id_token=" + deviceToken);
    EXPECT_EQ(authorize[0]["status"], 200);
    EXPECT_FALSE(anyLineHolds(logLines(), deviceToken));

    ASSERT_TRUE(o.reply) << describe(o.failure);
}

TEST_F(AuthAPIFixture, RefusedSignInsCarryTheServiceErrorName)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    EXPECT_EQ(describe(signInUser(client, kAlice, "wrong").failure), "InvalidQuivenCloudAccount");
    // Carol has an account but the scenario marks it as not activated. She gets the same error
    // name as a wrong password.
    EXPECT_EQ(describe(signInUser(client, "carol@acme.test").failure), "InvalidQuivenCloudAccount");
    EXPECT_EQ(describe(signInDevice(client, "not.a.token").failure), "InvalidDeviceIDTokenError");
    EXPECT_FALSE(anyLineHolds(logLines(), "wrong"));
}

TEST_F(AuthAPIFixture, RefreshTokenThatIsNoTokenNeverLeaves)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    const Outcome o = refresh(client, "no-dots-at-all");
    EXPECT_EQ(describe(o.failure), "InvalidToken");
    // The completion ran before the helper started to wait. The token is rejected locally, so
    // there is no request to wait for, as the empty log below confirms.
    EXPECT_FALSE(o.returnedFirst);
    EXPECT_TRUE(logged("/v1/oidc/token").empty());
    EXPECT_TRUE(anyLineHolds(logLines(), "invalid refresh token"));
}

TEST_F(AuthAPIFixture, RefreshFormValuesAreFormEncoded)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // A token whose header and claims decode, with a signature part that a form would split.
    const std::string odd = "eyJ0eXAiOiJKV1QiLCJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ4In0.a&b=c d+e";
    const Outcome o = refresh(client, odd);
    // The refusal is expected, since the service never issued this token. The test is about the
    // body that was sent.
    EXPECT_EQ(describe(o.failure), "InvalidRefreshTokenError");
    const auto token = logged("/v1/oidc/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0]["method"], "POST");
    EXPECT_EQ(token[0]["headers"].value("content-type", token[0]["headers"].value("Content-Type", "")),
              "application/x-www-form-urlencoded");
    // In a form body a blank becomes "+" and a real "+" becomes "%2B", so "a&b=c d+e" goes out as
    // "a%26b%3Dc+d%2Be". The query of a sign-in writes a blank as "%20" instead.
    EXPECT_EQ(token[0]["body"], std::string("grant_type=refresh_token&client_id=") + kClient +
                                    "&refresh_token=eyJ0eXAiOiJKV1QiLCJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJ4In0.a%26b%3Dc+d%2Be");
}

TEST_F(AuthAPIFixture, ResetPasswordMailsAKnownUserAndAnswersAlikeForOthers)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // The mock is shared by the whole process and may already hold mails, so the test counts from
    // what was there before.
    const size_t before = mock().control({{"op", "mail"}})["mails"].size();
    EXPECT_EQ(describe(reset(client, kAlice).failure), "none");
    EXPECT_EQ(describe(reset(client, "nobody@acme.test").failure), "none");

    const json mails = mock().control({{"op", "mail"}})["mails"];
    // Two resets were asked for but only one mail was added: the unknown address gets the same
    // answer and no mail.
    ASSERT_EQ(mails.size(), before + 1);
    EXPECT_EQ(mails.back()["to"], kAlice);
    EXPECT_EQ(mails.back()["kind"], "reset");

    const auto wire = logged("/v1/util/reset_password/");
    ASSERT_EQ(wire.size(), 2u);
    // In this path "+" and "@" stay as they are, while the sign-in query escapes both.
    EXPECT_EQ(wire[0]["target"], std::string("/v1/util/reset_password/alice+test@acme.test?client_id=") + kClient);

    // The address is one segment: "/" and "%" cannot add a segment or read as an escape.
    EXPECT_EQ(describe(reset(client, "../../v1/oidc/token%2F@acme.test").failure), "none");
    const auto odd = logged("/v1/util/reset_password/");
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[2]["target"],
              std::string("/v1/util/reset_password/..%2F..%2Fv1%2Foidc%2Ftoken%252F@acme.test?client_id=") + kClient);
    // Had the dots and slashes worked as path steps, the request would have shown up under the
    // token address.
    EXPECT_EQ(logged("/v1/oidc/token").size(), 0u);
}
