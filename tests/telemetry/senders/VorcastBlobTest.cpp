// The BLOB senders: with the device's token and with the signed-in user's, against the mock
// cloud's upload service; no signed-in user; the outcome's errors.
#include "SendersFixture.h"

#include "account/UserAccountManager.h"
#include "account/UserAccountManagerError.h"
#include "cloud/core/CloudAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "foundation/preferences/Preferences.h"

#include <QCoroTask>

#include <map>
#include <string>
#include <vector>
#include <optional>

using nlohmann::json;
using quiven::LocalizedError;
using quiven::Vorcast;

namespace {

// Each fixture test starts with nobody signed in, sends one BLOB through a temporary Vorcast and
// waits on an Outcome. The result is then read from several sides: the error given to the
// completion, the exact log line, and what the mock recorded, either in its upload state or as
// requests that start an upload. The user route needs a fixed order before the send: the user,
// then the device in the user's organisation, then a finished sign-in. The last test needs no
// fixture, client or cloud, since it calls the function that merges the two kinds of upload error
// directly.
constexpr const char* kGeneric = "application/vnd.quiven.generic+gzip";
constexpr const char* kEmail = "blob.sender@example.com";
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kOrg = "org-blob-senders";

class VorcastBlobTest : public SendersFixture {
protected:
    void SetUp() override
    {
        SendersFixture::SetUp();
        // Clears the stored user, so that NoSignedInUserSendsNothing holds whatever ran before it.
        quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    }

    // The mock's upload of the BLOB id, or null.
    static json upload(const std::string& blobID)
    {
        // The state is asked for anew on each call, so a result is a snapshot taken at that
        // moment.
        const json state = mock().control({{"op", "state"}});
        for (const auto& u : state["uploads"])
            if (u["blob_id"] == blobID)
                return u;
        // No match gives a null json, for which is_object() is false and value() throws.
        return nullptr;
    }
    std::vector<json> uploadStarts() const
    {
        std::vector<json> out;
        // Keeps the request that opens an upload and drops the one that completes it: a target
        // ending in /events/blob/upload passes, one that also holds /complete does not. A record
        // without a target reads as "" and is dropped too.
        for (const auto& r : requests("/devices/"))
            if (r.value("target", "").find("/events/blob/upload") != std::string::npos &&
                r.value("target", "").find("/complete") == std::string::npos)
                out.push_back(r);
        return out;
    }
};

TEST_F(VorcastBlobTest, DeviceTokenBlobLandsWithItsMetadata)
{
    Outcome done;
    const std::map<std::string, std::string> metadata{{"qvn_version", "7.1"}};
    // The payload is 70000 bytes long, the number the mock must report as the upload's size below.
    Vorcast{nullptr}.sendBlobDataDeviceAuth<std::string>(kDorvex, client, "blob-dev-1", quiven::DateClock::now(), kGeneric,
                                                         std::string(70000, 'q'), "corr-b", metadata, done.completion());
    // error() is empty before the completion has run as well, so without this wait the next check
    // could pass with nothing sent.
    ASSERT_TRUE(done.wait());
    // The message is evaluated only when the check fails, so the optional is dereferenced only
    // when it holds an error.
    EXPECT_FALSE(done.error()) << done.error()->localizedDescription();
    EXPECT_TRUE(loggedLine("Vorcast.sendBlobDataDeviceAuth: blob accepted"));
    const json kept = upload("blob-dev-1");
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept["completed"], true);
    EXPECT_EQ(kept["size"], 70000);
    EXPECT_EQ(kept["content_type"], kGeneric);
    // The correlation id and the metadata are checked in the body of the request that starts the
    // upload, and there must be just one such request.
    const auto starts = uploadStarts();
    ASSERT_EQ(starts.size(), 1u);
    const json body = json::parse(starts[0].value("body", ""), nullptr, false);
    EXPECT_EQ(body.value("correlation_id", ""), "corr-b");
    EXPECT_EQ(body["metadata"], (json{{"qvn_version", "7.1"}}));
    EXPECT_EQ(done.calls(), 1);
}

TEST_F(VorcastBlobTest, NoSignedInUserSendsNothing)
{
    Outcome done;
    // Any driver client, or none, gives the same.
    Vorcast{nullptr}.sendBlobDataUserAuth<std::string>(kDorvex, nullptr, "blob-user-0", quiven::DateClock::now(), kGeneric,
                                                       "data", "c", std::nullopt, done.completion());
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(done.error());
    // as<T>() gives null when the error is of another type, so the pointer is asserted before
    // kind() is read.
    const auto* error = done.error()->as<quiven::UserAccountManagerError>();
    ASSERT_NE(error, nullptr) << done.error()->code();
    EXPECT_EQ(error->kind(), quiven::UserAccountManagerError::Case::noCurrentAccount);
    EXPECT_TRUE(loggedLine("Vorcast.sendBlobDataUserAuth: no user access token: " + done.error()->localizedDescription()));
    EXPECT_TRUE(uploadStarts().empty());
    EXPECT_EQ(done.calls(), 1);
}

TEST_F(VorcastBlobTest, UserTokenBlobLandsUnderTheUsersToken)
{
    // A user of an organisation of the test's own (made with the user).
    const json user = mock().control({{"op", "user.add"}, {"email", kEmail}, {"password", kPassword}, {"org", kOrg}});
    // Stopping here keeps a failed setup step from showing up later as a failed send.
    ASSERT_FALSE(user.contains("error")) << user.dump();
    const std::string org = user.value("org_id", "");
    ASSERT_EQ(org, kOrg);
    // The device belongs to the user's organisation.
    json device;
    const json simState = harness->control({{"op", "state"}});
    for (const auto& d : simState["devices"])
        if (d["fguid"] == kDorvex)
            device = d;
    const json added =
        mock().control({{"op", "device.add"}, {"fguid", kDorvex}, {"publicKey", device["publicKey"]}, {"org_id", org}});
    ASSERT_FALSE(added.contains("error")) << added.dump();

    // The restore is waited for before the sign-in starts, so the two never overlap.
    // QCoro::waitFor runs an event loop until the coroutine has finished.
    auto manager = quiven::UserAccountManager::create();
    QCoro::waitFor(manager->waitForRestore());
    auto signedIn = QCoro::waitFor(manager->signIn(kEmail, kPassword));
    ASSERT_TRUE(signedIn);
    const std::string userToken = signedIn->accessToken();

    Outcome done;
    Vorcast{nullptr}.sendBlobDataUserAuth<std::string>(kDorvex, client, "blob-user-1", quiven::DateClock::now(), kGeneric,
                                                       "user bytes", "corr-u", std::nullopt, done.completion());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.error()) << done.error()->localizedDescription();
    EXPECT_TRUE(loggedLine("Vorcast.sendBlobDataUserAuth: blob accepted"));
    EXPECT_EQ(upload("blob-user-1").value("completed", false), true);
    const auto starts = uploadStarts();
    ASSERT_EQ(starts.size(), 1u);
    // The bearer must be the token from the sign-in above; a send under the device's token would
    // fail here.
    EXPECT_EQ(starts[0]["headers"].value("authorization", ""), "Bearer " + userToken);
    // An ASSERT that fails earlier skips this sign-out; the next SetUp clears the stored user in
    // any case.
    manager->signOut();
}

TEST_F(VorcastBlobTest, UploadErrorsReachTheCompletion)
{
    // A 400 with a named error class is an answer from the service, so the completion should get a
    // DeviceAPIError.
    inject({{"route", "POST /devices/v2/device/*/events/blob/upload"}, {"kind", "status"}, {"status", 400},
            {"error_class", "UnrecoverableBlobUploadError"}});
    Outcome done;
    Vorcast{nullptr}.sendBlobDataDeviceAuth<std::string>(kDorvex, client, "blob-dev-2", quiven::DateClock::now(), kGeneric,
                                                         "x", "c", std::nullopt, done.completion());
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(done.error());
    EXPECT_NE(done.error()->as<quiven::DeviceAPIError>(), nullptr) << done.error()->code();
    // The expected line is built from the error the completion got, so the log and the caller must
    // report the same one.
    EXPECT_TRUE(loggedLine("Vorcast.sendBlobDataDeviceAuth: error sending blob: " + done.error()->localizedDescription()));
}

TEST(VorcastBlobOutcome, TheApiErrorWinsOverTheOther)
{
    const quiven::DeviceAPIError named = *quiven::DeviceAPIError::fromRawValue("RetryableBlobUploadError");
    const quiven::BlobUpload::OtherError other = quiven::CloudAPIError::noResponse("no answer");
    // With both errors given, the named API error is returned and the transport one is dropped.
    auto both = Vorcast::uploadFailure(named, other);
    ASSERT_TRUE(both);
    EXPECT_NE(both->as<quiven::DeviceAPIError>(), nullptr);
    auto transport = Vorcast::uploadFailure(std::nullopt, other);
    ASSERT_TRUE(transport);
    EXPECT_NE(transport->as<quiven::CloudAPIError>(), nullptr);
    // Neither error means the upload succeeded, and the result is empty.
    EXPECT_FALSE(Vorcast::uploadFailure(std::nullopt, std::nullopt));
}

}  // namespace
