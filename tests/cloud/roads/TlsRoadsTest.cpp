// TLS to the mock cloud: every road trusts the environment table's "caFile" beside the system's
// authorities, and refuses a certificate of another authority, an expired one and one for
// another host with its own TLS error, before anything of the request (its header, a password
// in its query, a refresh token or a body) is sent: the service logs no request.
#include "Roads.h"

#include "cloud/api/QuivenAPIClient.h"
#include "cloud/auth/AuthAPIClient.h"
#include "cloud/core/CloudAPI.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/websocket/QuivenWebSocketClient.h"
#include "platform/crash/CrashUploader.h"
#include "platform/oslog/OSLog.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

using Json = nlohmann::json;
using namespace quiven;

namespace {

constexpr const char* kFguid = "00112233445566778899aabbccddeeff";

using roads::answer;
using roads::describe;

// Adds nothing to Roads; it gives this file's tests a suite name of their own.
class TlsRoads : public Roads {};

TEST_F(TlsRoads, EveryRoadRefusesABadCertificateBeforeSendingAnything)
{
    const CloudAPI core(mock->apiBase());
    const AuthAPIClient signIn(NetworkEnvironment::development);
    QuivenAPIClient client;
    client.updateAccessToken("tok-tls");
    const std::string crashReport = quiven::test::temporaryFolder("qv-roads-tls") + "/report.json";

    struct Road {
        const char* name;
        std::function<std::string()> send;
        const char* expected;  // what each refusal gives; "{why}" stands for the TLS reason
    };
    // The checks at the end pick rows 0, 2 and 5 by position, so a row added or moved here can
    // change which road they call.
    const std::vector<Road> roads = {
        {"typed core", [&] {
             return answer([&](auto say) {
                 core.rawApiDataRequest("devices/v2/devices", "POST", "tok-tls", std::nullopt, false,
                                        {{"Content-Type", "application/json"}}, true, R"({"secret": 1})",
                                        [say](auto, auto, auto error) { say(error ? describe(*error) : "answered"); });
             });
         }, "CLOUD_REQUEST_FAILED SSL handshake failed: {why}"},
        {"awaitable client", [&] {
             // This road's text names just the kind of error, so the TLS reason has to turn up in
             // the captured log.
             auto user = await(client.retrieveUser("alice@acme.test"));
             return user ? "user" : std::string(std::holds_alternative<URLError>(user.error()) ? "URL error" : "other");
         }, "URL error"},
        {"user sign-in", [&] {
             return answer([&](auto say) {
                 signIn.authorizeUser("alice@acme.test", "Corr3ct-horse!",
                                      [say](auto, auto failure) { say(failure ? describe(*failure) : "tokens"); });
             });
         }, "CLOUD_REQUEST_FAILED There was a problem connecting to the server."},
        {"token refresh", [&] {
             return answer([&](auto say) {
                 signIn.tokenFromRefresh(roads::kRefreshToken,
                                         [say](auto, auto failure) { say(failure ? describe(*failure) : "tokens"); });
             });
         }, "CLOUD_REQUEST_FAILED There was a problem connecting to the server."},
        {"watch-list channel", [&] {
             QuivenWebSocketClient channels;
             channels.updateAccessToken("tok-tls");
             auto opened = await(channels.watchWatchlistUpdates(kFguid, std::nullopt));
             return opened ? std::string("opened") : quiven::describe(opened.error());
         }, "URL error unknown"},
        {"crash uploader", [&] {
             // Written anew on each call, so that "kept" tells of this upload: a report that had
             // gone out would be missing.
             std::ofstream(crashReport) << "{}";
             platform::crash::CrashUploader::send({{crashReport, R"({"event":"crash"})"}},
                                                  platform::crash::CrashDsn{mock->apiBase() + "42",
                                                                            "0123456789abcdef0123456789abcdef"},
                                                  {});
             platform::crash::CrashUploader::wait(std::chrono::seconds(60));
             return std::string(std::filesystem::exists(crashReport) ? "kept" : "sent");
         }, "kept"},
    };
    // The first text is the mock's name for the certificate, the second Qt's own wording of the
    // TLS error, which has to match to the letter because it is searched for as a substring.
    const std::vector<std::pair<std::string, std::string>> certificates = {
        {"other-ca", "The root certificate of the certificate chain is self-signed, and untrusted"},
        {"expired", "The certificate has expired"},
        {"wrong-host", "The host name did not match any of the valid hosts for this certificate"},
    };
    for (const auto& [certificate, why] : certificates) {
        present(certificate);
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + ", " + certificate);
            // A new capture for each road, so a reason logged by the road before can't count for
            // this one.
            platform::oslog::ScopedCapture capture;
            std::string expected = road.expected;
            // Five is the length of "{why}". For "expired", the first row becomes
            // "CLOUD_REQUEST_FAILED SSL handshake failed: The certificate has expired"; rows
            // without the mark stay as they are.
            if (auto at = expected.find("{why}"); at != std::string::npos)
                expected.replace(at, 5, why);
            EXPECT_EQ(road.send(), expected);
            // Looks at both listeners, since the sign-in roads go to another one than the API
            // roads.
            EXPECT_EQ(logged(), std::vector<Json>());
            bool reasonLogged = false;
            for (const auto& record : capture.records()) {
                // A failed handshake must not put the password or the token in the log either; the
                // start of the password is enough to find it.
                EXPECT_EQ(record.message.find("Corr3ct"), std::string::npos) << record.message;
                EXPECT_EQ(record.message.find("tok-tls"), std::string::npos) << record.message;
                reasonLogged = reasonLogged || record.message.find(why) != std::string::npos;
            }
            // The reason may be told in either of two ways: in the outcome, which was compared
            // above, or in a captured record.
            EXPECT_TRUE(reasonLogged || expected.find(why) != std::string::npos) << "the TLS reason is neither given nor logged";
        }
    }

    // With the run's own certificate the same roads get through to the service.
    present("good");
    EXPECT_EQ(roads[0].send(), "CLOUD_CALL_NOT_FOUND");  // the mock has no such call, but it heard it
    EXPECT_EQ(roads[2].send(), "AUTH_USER_INVALID_ACCOUNT");
    // Here "kept" has another cause than above: the request arrived, as the count below shows, but
    // the report wasn't accepted.
    EXPECT_EQ(roads[5].send(), "kept");
    // One request from each of the three roads; the looks in the loop had already read the log up
    // to here.
    EXPECT_EQ(logged().size(), 3u);
}

}  // namespace
