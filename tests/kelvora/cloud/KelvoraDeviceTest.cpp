// The payloads on the stand-in device provisioned with the mock organisation's key, and the
// awaitable sign-in; no token, key or signature reaches a log line on the way.
#include "KelvoraCloudTest.h"

#include "cloud/auth/AuthAPIClient.h"
#include "cloud/signin/CloudSignIn.h"
#include "security/JWT.h"
#include "sim/commands/P256.h"

#include <QCoreApplication>

using namespace quiven;
using Json = nlohmann::json;

namespace {

// The status projectUnlock must give for a signature over the wrong bytes.
constexpr uint16_t kAccessDenied = 0x050c;

class KelvoraDevice : public KelvoraCloudTest {};

}  // namespace

// Follows a project from the cloud to an unlocked device. Each device step needs the one before:
// the organisation's key is provisioned, the project is created with its auth key, the Kelvora is
// redeemed with the passkey's public key, and only then is an unlock tried.
TEST_F(KelvoraDevice, PayloadsRedeemAndUnlockOnTheDevice)
{
    // Opened before the first request, so that the check at the end covers the resolution and the
    // payloads too.
    platform::oslog::ScopedCapture log;
    const std::string fguid = devices->fguid();
    auto org = await(service().retrieveOrganization(orgId));
    ASSERT_TRUE(org && org->pubKeys && !org->pubKeys->keys.empty());
    const PublicKeyDTO& key = org->pubKeys->keys.front();
    ASSERT_EQ(devices->provision(fguid, key.x, key.y, key.kguid.value_or(""), orgId), 0);
    auto authkey = await(service().retrieveAuthKey(projectId, orgId));
    ASSERT_TRUE(authkey);
    ASSERT_EQ(devices->projectCreate(fguid, projectId, authkey->authkey), 0);

    // The project is new and has no stored record, so this call has the cloud issue one.
    auto record = await(manager.kelvora(userId, orgId, projectId, service()));
    ASSERT_TRUE(record) << record.error().errorDescription();
    auto install = manager.installationPayload(*record);
    ASSERT_TRUE(install) << describe(install.error());
    ASSERT_EQ(devices->projectRedeem(fguid, install->publicKeyX, install->publicKeyY, install->kelvora), 0);

    // The payload is made over the raw bytes of the project's UUID, not over its text.
    const std::vector<uint8_t> projectBytes = *sim::uuidBytes(projectId);
    auto unlock = manager.unlockPayload(*record, projectBytes);
    ASSERT_TRUE(unlock);
    EXPECT_EQ(devices->projectUnlock(fguid, projectId, unlock->signature, userId, unlock->publicKeyX, unlock->publicKeyY), 0);
    // Same record, different bytes: what was signed is the only thing that sets this payload apart
    // from the accepted one, so the refusal must come from the signature.
    auto wrong = manager.unlockPayload(*record, std::vector<uint8_t>{1, 2, 3});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(devices->projectUnlock(fguid, projectId, wrong->signature, userId, wrong->publicKeyX, wrong->publicKeyY),
              kAccessDenied);

    // Each captured message is searched for the Kelvora, both public key coordinates, the accepted
    // signature and the access token.
    for (const auto& r : log.records())
        for (const std::string* secret : {&record->kelvoraDTO.kelvora, &install->publicKeyX, &install->publicKeyY,
                                          &unlock->signature, &accessToken})
            EXPECT_EQ(r.message.find(*secret), std::string::npos) << r.message;
}

TEST_F(KelvoraDevice, SignInGivesTheAccessToken)
{
    // The token of the sign-in in SetUp serves the API, and is the access token of that user.
    auto decoded = JWT::decode(accessToken, std::nullopt, false);
    // No key is passed to decode, as only the claims matter here; that the API accepts the token
    // is shown by the retrieveUser call below.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->claims.sub, "qca_" + orgId + "_" + userId);
    EXPECT_TRUE(await(service().retrieveUser(email)));

    auto device = await(getDeviceAccessTokenAsync(devices->idToken(devices->fguid()), NetworkEnvironment::development));
    ASSERT_TRUE(device) << localizedDescription(device.error());
    // A device's subject is built from its fguid alone, as in "qcsn_" and then the fguid, where a
    // user's names the organisation and the user.
    EXPECT_EQ(JWT::decode(*device, std::nullopt, false)->claims.sub, "qcsn_" + devices->fguid());
}

TEST_F(KelvoraDevice, AWrongPasswordGivesTheSignInClientsError)
{
    auto wrong = await(getUserAccessTokenAsync(email, "not-the-password", NetworkEnvironment::development));
    ASSERT_FALSE(wrong);

    // The sign-in client's own answer to the same request.
    std::optional<AuthAPIFailure> direct;
    bool done = false;
    AuthAPIClient client(NetworkEnvironment::development);
    client.authorizeUser(email, "not-the-password", [&](auto, std::optional<AuthAPIFailure> failure) {
        // The result is handed to the main queue, so direct and done are written on the thread
        // that reads them and need no lock. The failure is captured by copy because the parameter
        // is gone when the block runs; the two locals can go by reference because the loop below
        // does not end before the block has set done.
        platform::dispatch::Queue::main().async([&, failure] {
            direct = failure;
            done = true;
        });
    });
    // The block is delivered through this thread's event loop, so a plain wait would never see
    // done change.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(direct);
    EXPECT_EQ(wrong.error(), *direct);
    // The error must arrive as the sign-in client's own kind, not turned into a CloudAPIError.
    EXPECT_TRUE(std::holds_alternative<AuthAPIError>(wrong.error()));
}

TEST_F(KelvoraDevice, AReplyWithNeitherFailsClearlyAndOnce)
{
    platform::oslog::ScopedCapture log;
    // Completing with neither a response nor a failure has to become an error, or the awaiting
    // caller would get nothing to act on. The second completion brings a response, but the first
    // has already settled the result, so it is only logged.
    auto neither = await(awaitAccessToken("test(neither:)", [](AuthAPIClient::TokenCompletion done) {
        done(std::nullopt, std::nullopt);
        done(AuthAPIAuthorizeResponse{}, std::nullopt);  // a second call changes nothing
    }));
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error(), AuthAPIFailure(CloudAPIError::noData()));
    EXPECT_TRUE(log.contains("test(neither:) resumed more than once"));

    // A response that carries no token ends in the same error as no response at all.
    auto noToken = await(awaitAccessToken("test(empty:)", [](AuthAPIClient::TokenCompletion done) {
        done(AuthAPIAuthorizeResponse{}, std::nullopt);
    }));
    EXPECT_EQ(noToken.error(), AuthAPIFailure(CloudAPIError::noData()));
}
