// One session's requests: one completion each, on the session's queue and one at a time;
// sequential requests on one kept connection; failed requests that leave no secret in the log.
#include "CloudAPIFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/oslog/OSLog.h"

using nlohmann::json;
using quiven::CloudAPI;
using quiven::CloudAPIError;
using quiven::DeviceAPIError;

namespace {

class CloudAPISession : public CloudAPIFixture {
protected:
    void SetUp() override
    {
        CloudAPIFixture::SetUp();
        inject({{"route", "GET /items/*"}, {"kind", "raw"}, {"status", 200}, {"content_type", "application/json"},
                {"body", R"({"name": "item"})"}, {"count", -1}});
    }
};

TEST_F(CloudAPISession, OverlappingRequestsCompleteOneAtATimeOnTheSessionQueue)
{
    constexpr int kRequests = 20;
    const CloudAPI api(apiBase());
    const auto caller = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> calls(kRequests);
    int done = 0;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> elsewhere{0};
    for (int i = 0; i < kRequests; ++i) {
        api.apiRequest<Item, DeviceAPIError>(
            "items/" + std::to_string(i), "GET", "t", std::nullopt, false, std::nullopt,
            [&, i](std::optional<Item> item, std::optional<DeviceAPIError>, std::optional<CloudAPIError> e) {
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                if (!api.session()->queue().isCurrent() || std::this_thread::get_id() == caller)
                    ++elsewhere;
                // Stay a while, so that a second completion running beside this one would be seen.
                for (int spin = 0; spin < 1000; ++spin)
                    std::this_thread::yield();
                EXPECT_TRUE(item) << (e ? e->failureReason() : "");
                --inside;
                std::lock_guard lock(m);
                ++calls[i];
                ++done;
                cv.notify_all();
            });
    }
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done == kRequests; }));
    }
    // A late second completion of any of them would have to pass this one.
    typed(api, "items/last");
    std::lock_guard lock(m);
    EXPECT_EQ(calls, std::vector<int>(kRequests, 1));
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(CloudAPISession, SequentialRequestsShareOneConnection)
{
    const CloudAPI api(apiBase());
    for (int i = 0; i < 10; ++i) {
        const Seen seen = typed(api, "items/sequential");
        ASSERT_EQ(seen.result, "item") << i;
    }
    std::set<uint64_t> connections;
    for (const json& e : logged("/items/sequential"))
        connections.insert(e["connection"].get<uint64_t>());
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(logged("/items/sequential").size(), 10u);
}

// A sign-in refused, a reply that is no JSON, one of an unknown status and a validation error,
// each with a password in its query and a token in its header, two of them with the token or the
// password in their bodies: the log names the requests and the bodies' lengths, never either.
TEST_F(CloudAPISession, FailedRequestsLogNeitherPasswordNorToken)
{
    const std::string password = "Wr0ng-pa55!";
    const std::string token = "tok-7f3a9c";
    // The replies' bodies carry the token and the password too, as a faulty service could.
    inject({{"route", "GET /secret/*"}, {"kind", "raw"}, {"status", 200}, {"content_type", "text/html"},
            {"body", "<p>maintenance for " + token + "</p>"}});
    inject({{"route", "GET /secret/*"}, {"kind", "raw"}, {"status", 500}, {"content_type", "application/json"},
            {"body", R"({"oops": true})"}});
    inject({{"route", "GET /secret/*"}, {"kind", "raw"}, {"status", 422}, {"content_type", "application/json"},
            {"body", R"({"detail": [{"msg": ")" + password + R"("}]})"}});
    platform::oslog::ScopedCapture capture;

    const CloudAPI signIn(signInBase());
    const Seen refused = raw(signIn, "authorize", "GET", token, signInItems(password), true, {}, true);
    EXPECT_EQ(refused.error, CloudAPIError::unauthorized(""));
    EXPECT_EQ(refused.status, 401);
    const CloudAPI api(apiBase());
    const QueryItems secretQuery = {{"user", kAlice}, {"password", password}};
    const Seen page = typed(api, "secret/page", "GET", token, secretQuery, true);
    EXPECT_EQ(page.error, CloudAPIError::invalidResponse());
    const Seen unknown = typed(api, "secret/status", "GET", token, secretQuery, false);
    EXPECT_EQ(unknown.error, CloudAPIError::unknownAPIError(R"({"oops": true})"));
    const Seen invalid = typed(api, "secret/form", "GET", token, secretQuery, false);
    EXPECT_EQ(invalid.error ? std::optional(invalid.error->kind()) : std::nullopt, CloudAPIError::validationError("").kind());

    EXPECT_TRUE(capture.contains("server error 401: unknown (URL: GET " + signInBase() + "authorize)"));
    EXPECT_TRUE(capture.contains("invalid response text/html (URL: GET " + apiBase() + "secret/page): body of 33 bytes"));
    EXPECT_TRUE(capture.contains("server had a validation error: body of 36 bytes (URL: " + apiBase() + "secret/form)"));
    EXPECT_TRUE(capture.contains("unknown server error 500 (URL: " + apiBase() + "secret/status)"));
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find(password), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("pa55"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find(token), std::string::npos) << record.message;
    }
}

}  // namespace
