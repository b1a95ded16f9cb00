// A device's cloud identity against the stand-in and the mock cloud: the first token is signed by
// the device, exchanged and stored under the device's subject, where the next identity finds it;
// a stored token is tested for its expiry only; the refresh grant, its rejection (the device
// signs again), its failure in transport (the refresh token stays), a device that has gone, a
// reply that names another subject, and a token the service refused.
#include "DeviceIdentityFixture.h"

#include "cloud/core/CloudAPIError.h"
#include "deviceapi/DriverError.h"
#include "foundation/preferences/Preferences.h"

#include <ctime>

using nlohmann::json;
using quiven::AuthAPIAuthorizeResponse;
using quiven::AuthAPIError;
using quiven::AuthAPIFailure;
using quiven::CloudAPIError;
using quiven::DriverError;
using quiven::KeychainItem;
using quiven::LocalizedError;
using quiven::Preferences;

namespace {

const KeychainItem& kAccess = KeychainItem::accessTokenAPI;
const KeychainItem& kRefresh = KeychainItem::refreshTokenAPI;

int64_t now()
{
    return std::time(nullptr);
}

class DeviceIdentityTest : public DeviceIdentityFixture {
protected:
    // The device's first tokens, from an identity with nothing stored.
    std::string signIn(const std::string& fguid)
    {
        Result token = await(identity(fguid));
        EXPECT_TRUE(token) << token.error().localizedDescription();
        return token.value_or("");
    }
    void expireStoredAccess(const std::string& fguid)
    {
        store(sub(fguid), kAccess, unsignedToken({{"sub", sub(fguid)}, {"exp", now() - 1}}));
    }
};

TEST_F(DeviceIdentityTest, FirstTokenIsSignedStoredAndFoundByTheNextIdentity)
{
    const std::string s = sub(kDorvex);
    auto first = identity(kDorvex);
    EXPECT_EQ(first.sub, s);
    EXPECT_FALSE(first.access || first.refresh);
    Result token = await(first);
    ASSERT_TRUE(token) << token.error().localizedDescription();
    EXPECT_EQ(signs(), 1u);
    EXPECT_EQ(requests("/v1/oidc/authorize").size(), 1u);
    // Without a refresh token there is no refresh grant.
    EXPECT_TRUE(requests("/v1/oidc/token").empty());
    EXPECT_EQ(claims(*token)["sub"], s);
    EXPECT_EQ(stored(s, kAccess), *token);
    auto refresh = stored(s, kRefresh);
    ASSERT_TRUE(refresh);
    EXPECT_EQ(claims(*refresh)["sub"], s);
    EXPECT_EQ(Preferences::quivenLoggedInDevice().wrappedValue(), s);
    for (const char* label : {":access token", ":refresh token"})
        EXPECT_EQ(keychainItems("com.quiven.cloud", s + label, quiven::QuivenKeychainAccessGroups::cloud()), 1) << label;
    // The token is the cloud's; no log line carries it.
    for (const auto& r : log.records())
        EXPECT_EQ(r.message.find(*token), std::string::npos) << r.message;

    const size_t before = requests().size();
    log.clear();
    auto next = identity(kDorvex);
    EXPECT_EQ(next.access, *token);
    EXPECT_EQ(next.refresh, refresh);
    bool answered = false;
    next.getAccessToken([&](std::optional<std::string> t, std::optional<LocalizedError> e) {
        answered = true;
        EXPECT_EQ(t, *token);
        EXPECT_FALSE(e);
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(requests().size(), before);
    EXPECT_EQ(signs(), 1u);
    // The identity logs nothing of its own here. The stand-in's devices go on with their own work
    // meanwhile (their volumes' icons, the host's fault checks), whose lines are not the identity's.
    for (const auto& r : log.records())
        for (const char* word : {"token", "authenticate", "keychain", "sub "})
            EXPECT_EQ(r.message.find(word), std::string::npos) << r.message;
}

// Only the expiry counts, with no margin: a token without one is valid; one that expired a second
// ago or is no token at all is renewed, here by the device since no refresh token is stored.
TEST_F(DeviceIdentityTest, StoredTokenTestedForItsExpiryOnly)
{
    const std::string s = sub(kDorvex);
    struct Row {
        const char* name;
        std::string stored;
        const char* line;  // none: delivered as stored
    } rows[] = {
        {"no expiry", unsignedToken({{"sub", s}}), nullptr},
        {"expires in a minute", unsignedToken({{"sub", s}, {"exp", now() + 60}}), nullptr},
        {"expired a second ago", unsignedToken({{"sub", s}, {"exp", now() - 1}}), "access token has expired. Creating"},
        {"not a token", "not-a-token", "access token is invalid. Creating"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        forget(s);
        store(s, kAccess, row.stored);
        log.clear();
        const size_t authorizations = requests("/v1/oidc/authorize").size();
        Result token = await(identity(kDorvex));
        ASSERT_TRUE(token) << token.error().localizedDescription();
        if (!row.line) {
            EXPECT_EQ(*token, row.stored);
            EXPECT_EQ(requests("/v1/oidc/authorize").size(), authorizations);
            continue;
        }
        EXPECT_TRUE(logged(row.line));
        EXPECT_NE(*token, row.stored);
        EXPECT_EQ(requests("/v1/oidc/authorize").size(), authorizations + 1);
        EXPECT_EQ(stored(s, kAccess), *token);
    }
    EXPECT_TRUE(requests("/v1/oidc/token").empty());
}

TEST_F(DeviceIdentityTest, ExpiredTokenIsRefreshedWithoutTheDevice)
{
    const std::string s = sub(kDorvex);
    signIn(kDorvex);
    const auto oldRefresh = stored(s, kRefresh);
    expireStoredAccess(kDorvex);
    harness->requests().clear();
    auto id = identity(kDorvex);
    Result token = await(id);
    ASSERT_TRUE(token) << token.error().localizedDescription();
    EXPECT_EQ(signs(), 0u);
    EXPECT_EQ(requests("/v1/oidc/token").size(), 1u);
    EXPECT_EQ(stored(s, kAccess), *token);
    // The refresh token rotated.
    ASSERT_TRUE(stored(s, kRefresh));
    EXPECT_NE(stored(s, kRefresh), oldRefresh);
    // The identity keeps what it read at creation.
    EXPECT_NE(id.access, *token);
}

// Only a refusal (401) of the token that is still stored removes it; the refresh token stays.
TEST_F(DeviceIdentityTest, ARefusedTokenIsForgottenWhileItIsTheStoredOne)
{
    const std::string s = sub(kDorvex);
    const std::string token = signIn(kDorvex);
    const auto refresh = stored(s, kRefresh);
    ASSERT_TRUE(refresh);
    const LocalizedError refused(CloudAPIError::unauthorized("Could not validate credentials"));
    struct Case {
        const char* name;
        LocalizedError failure;
        std::string sent;  // the token the failed request carried
        bool refusal;
        bool removed;
    };
    const std::string newer = unsignedToken({{"sub", s}, {"exp", now() + 3600}});
    const Case cases[] = {
        {"no answer", LocalizedError(CloudAPIError::requestFailed("offline")), token, false, false},
        {"forbidden", LocalizedError(CloudAPIError::unknownAPIError("AccessDeniedError")), token, false, false},
        {"another error type", LocalizedError(AuthAPIError(AuthAPIError::Case::deviceIDTokenError)), token, false, false},
        {"a token another program replaced", refused, newer, true, false},
        {"the stored token refused", refused, token, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identity(kDorvex).forgetIfRefused(c.sent, c.failure), c.refusal);
        EXPECT_EQ(stored(s, kAccess), c.removed ? std::nullopt : std::optional(token));
        EXPECT_EQ(stored(s, kRefresh), refresh);
    }
    // The next identity renews by the refresh grant, without the device.
    const size_t signed_ = signs();
    Result renewed = await(identity(kDorvex));
    ASSERT_TRUE(renewed) << renewed.error().localizedDescription();
    EXPECT_NE(*renewed, token);
    EXPECT_EQ(signs(), signed_);
    EXPECT_EQ(stored(s, kAccess), *renewed);
}

TEST_F(DeviceIdentityTest, RevokedRefreshTokenFallsBackToTheDevice)
{
    const std::string s = sub(kDorvex);
    signIn(kDorvex);
    const auto revoked = stored(s, kRefresh);
    json answer = mock().control({{"op", "grant.revoke"}, {"sub", s}});
    EXPECT_EQ(answer.value("revoked", 0), 1);
    expireStoredAccess(kDorvex);
    Result token = await(identity(kDorvex));
    ASSERT_TRUE(token) << token.error().localizedDescription();
    EXPECT_TRUE(logged("new access token from refresh token failed for sub " + s + ": "));
    // The device's token, which it keeps while valid, authorised again.
    EXPECT_EQ(requests("/v1/oidc/authorize").size(), 2u);
    EXPECT_EQ(requests("/v1/oidc/token").size(), 1u);
    EXPECT_EQ(stored(s, kAccess), *token);
    ASSERT_TRUE(stored(s, kRefresh));
    EXPECT_NE(stored(s, kRefresh), revoked);
}

// Rejected refresh, then the device has gone: both items are removed and the call ends in the
// sign-in error after the driver client's.
TEST_F(DeviceIdentityTest, UnpluggedDeviceEndsInDeviceIDTokenError)
{
    const std::string s = sub(kTessuk);
    signIn(kTessuk);
    mock().control({{"op", "grant.revoke"}, {"sub", s}});
    expireStoredAccess(kTessuk);
    plug(kTessuk, false);
    harness->requests().clear();
    log.clear();
    Result token = await(identity(kTessuk));
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error().is(AuthAPIError(AuthAPIError::Case::deviceIDTokenError)));
    EXPECT_FALSE(stored(s, kAccess));
    EXPECT_FALSE(stored(s, kRefresh));
    EXPECT_EQ(signs(), 0u);
    // In this order: the driver client's line, its error, then the end of the authorisation.
    const std::vector<std::string> lines = {
        std::string("getAuthTokenForDevice: no attached device with fguid ") + kTessuk,
        "device authenticate failed to get device token: " + DriverError(DriverError::deviceDNE).localizedDescription(),
        "authorize failed: The Dorvex failed to authenticate.", "authorize failed"};
    size_t next = 0;
    for (const auto& r : log.records())
        if (next < lines.size() && r.message == lines[next])
            ++next;
    EXPECT_EQ(next, lines.size()) << "missing or out of order: " << (next < lines.size() ? lines[next] : "");
}

TEST_F(DeviceIdentityTest, RefreshFailingInTransportKeepsTheRefreshToken)
{
    const std::string s = sub(kDorvex);
    signIn(kDorvex);
    const auto refresh = stored(s, kRefresh);
    expireStoredAccess(kDorvex);
    // Every time: the network layer tries a dropped request again once by itself.
    inject({{"route", "POST /v1/oidc/token"}, {"kind", "drop"}, {"count", -1}});
    const size_t authorizations = requests("/v1/oidc/authorize").size();
    harness->requests().clear();
    bool onMain = true;
    Result token = QCoro::waitFor([](quiven::DeviceIdentity id, bool& onMain) -> QCoro::Task<Result> {
        quiven::CompletionAwaiter<std::optional<std::string>> answer(
            "test", [id, &onMain](quiven::DeviceIdentity::TokenCompletion done) {
                id.getAccessToken([done, &onMain](std::optional<std::string> t, std::optional<LocalizedError> e) {
                    onMain = platform::dispatch::Queue::main().isCurrent();
                    done(std::move(t), std::move(e));
                });
            });
        auto r = co_await answer;
        if (!r)
            co_return std::unexpected(r.error());
        co_return r->value_or("");
    }(identity(kDorvex), onMain));
    ASSERT_FALSE(token);
    const CloudAPIError* failure = token.error().as<CloudAPIError>();
    ASSERT_TRUE(failure) << token.error().code();
    EXPECT_EQ(failure->kind(), CloudAPIError::Case::requestFailed);
    EXPECT_FALSE(onMain);
    EXPECT_FALSE(stored(s, kAccess));
    EXPECT_EQ(stored(s, kRefresh), refresh);
    EXPECT_EQ(signs(), 0u);
    EXPECT_EQ(requests("/v1/oidc/authorize").size(), authorizations);
    EXPECT_TRUE(logged("access token from refresh token request failed for sub " + s + ": "));
}

// A sign-in client that answers the device's authorisation with tokens of its own making.
class CannedSignIn : public quiven::DeviceSignInClient {
public:
    explicit CannedSignIn(std::optional<std::string> subject) : subject_(std::move(subject)) {}
    void authorizeDevice(const std::string&, TokenCompletion completion) const override
    {
        json claims = {{"exp", now() + 3600}};
        if (subject_)
            claims["sub"] = *subject_;
        AuthAPIAuthorizeResponse reply;
        reply.accessToken = DeviceIdentityFixture::unsignedTokenFor(claims);
        reply.refreshToken = DeviceIdentityFixture::unsignedTokenFor(claims);
        completion(reply, std::nullopt);
    }
    void tokenFromRefresh(const std::string&, TokenCompletion completion) const override
    {
        completion(std::nullopt, AuthAPIFailure(AuthAPIError(AuthAPIError::Case::invalidRefreshToken)));
    }

private:
    std::optional<std::string> subject_;
};

// Tokens are stored only under the identity's own subject: a reply naming another device is
// neither stored nor handed over; one naming no subject is handed over but not stored.
TEST_F(DeviceIdentityTest, RepliesAreStoredOnlyUnderTheOwnSubject)
{
    const std::string own = sub(kDorvex), other = sub(kTessuk);

    Result refused = await(identity(kDorvex, std::make_shared<CannedSignIn>(other)));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(AuthAPIError(AuthAPIError::Case::invalidToken)));
    EXPECT_EQ(signs(), 1u);
    for (const auto& s : {own, other})
        EXPECT_FALSE(stored(s, kAccess) || stored(s, kRefresh)) << s;
    EXPECT_EQ(Preferences::quivenLoggedInDevice().wrappedValue(), std::nullopt);

    Result anonymous = await(identity(kDorvex, std::make_shared<CannedSignIn>(std::nullopt)));
    ASSERT_TRUE(anonymous);
    EXPECT_FALSE(stored(own, kAccess) || stored(own, kRefresh));
    EXPECT_EQ(Preferences::quivenLoggedInDevice().wrappedValue(), std::nullopt);

    Result accepted = await(identity(kDorvex, std::make_shared<CannedSignIn>(own)));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(stored(own, kAccess), *accepted);
    EXPECT_EQ(Preferences::quivenLoggedInDevice().wrappedValue(), own);
}

}  // namespace
