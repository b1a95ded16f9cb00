// The log uploader through the real senders, device identity and driver client, against the
// in-process stand-in and the mock cloud, with a fake agent proxy for the background route. The
// uploader runs on a thread of its own, as on the capture queue, while the test serves the main
// queue.
#include "SendersFixture.h"

#include "support/ProcessEventsUntil.h"
#include "foundation/preferences/Preferences.h"
#include "telemetry/logs/LogUploader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using quiven::ContentTypes;
using quiven::Log;
using quiven::LogType;
using quiven::LogUploader;
using quiven::LogUploaderResult;
using quiven::Vorcast;
namespace test = quiven::test;
using Json = nlohmann::json;

namespace {

// The correlation ID given to the uploader; the events are expected to carry it unchanged, and the
// archive's ID begins with it.
constexpr const char* kID = "C7_1718000000";

// Makes a log that travels as an event: its data is JSON text and it has no content type. The ID
// ends in "_x" whatever the name, as no test looks it up.
Log logData(LogType type, std::string name, std::string data)
{
    return Log{std::move(type), std::move(name), std::move(data), std::string(kID) + "_x", std::nullopt, std::nullopt};
}

// Makes the log that travels as a blob, with a content type and an ID built from its name. The
// 5000 bytes are the size the mock cloud must report back.
Log archive()
{
    return Log{LogType::capture(), "host.log.host_capture", std::string(5000, 'z'), std::string(kID) + "_host.log.host_capture",
               ContentTypes::quivenGenericCompressed, std::nullopt};
}

// Keeps the order of the logs, so comparing the names also checks the order in which the uploader
// returned them.
std::vector<std::string> namesOf(const std::vector<Log>& logs)
{
    std::vector<std::string> names;
    for (const auto& log : logs)
        names.push_back(log.name);
    return names;
}

class Uploader : public SendersFixture {
protected:
    // Runs the upload off the main thread and serves the main queue until it has returned.
    LogUploaderResult upload(LogUploader& uploader, const std::vector<Log>& logs, bool background, bool force)
    {
        // The flag is set after the result is stored and is the only thing both threads touch
        // while the worker runs. The result itself is read after the join.
        std::atomic<bool> finished{false};
        LogUploaderResult result;
        std::thread worker([&] {
            result = uploader.uploadLogs(logs, background, force);
            finished = true;
        });
        // Blocking on the worker alone would leave the main queue unserved, and an upload that
        // waits for work on that queue could not finish.
        const bool done = test::processEventsUntil([&] { return finished.load(); }, std::chrono::seconds(120));
        // Joined before the check, since destroying a thread that is still joinable ends the
        // process.
        worker.join();
        EXPECT_TRUE(done);
        return result;
    }

    // Looks an upload up in the mock cloud's own state. An unknown ID gives a JSON null, which the
    // caller's `is_object` check turns into a plain test failure.
    static Json blob(const std::string& blobID)
    {
        const Json state = mock().control({{"op", "state"}});
        for (const auto& u : state["uploads"])
            if (u["blob_id"] == blobID)
                return u;
        return nullptr;
    }
};

TEST_F(Uploader, TheUsersCaptureSendsLogDataAndBlobsUnderTheDevicesTokenInOrder)
{
    LogUploader uploader(kDorvex, kID, client, Vorcast{nullptr});
    const std::vector<Log> logs = {logData(LogType::info(), "host.log.host_info", R"({"os": "x"})"), archive(),
                                   logData(LogType::controller("fwinfo"), "fwinfo", R"({"qvn": {"version": "2.1"}})")};
    const auto result = upload(uploader, logs, false, false);
    EXPECT_EQ(namesOf(result.logs), (std::vector<std::string>{"host.log.host_info", "host.log.host_capture", "fwinfo"}));
    EXPECT_TRUE(result.errors.empty());

    const auto events = submittedEvents(kDorvex);
    // Three logs go in but two events come out: the archive is sent as a blob and must not appear
    // among them.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0]["evt_data"]["metadata"].contains("host.log.host_info"));
    // The event's key is the type's telemetry name, "qvn.log.fwinfo", while the result above lists
    // the log under its own name, "fwinfo".
    EXPECT_TRUE(events[1]["evt_data"]["metadata"].contains("qvn.log.fwinfo"));
    for (const auto& e : events)
        EXPECT_EQ(e["correlation_id"], kID);
    // The archive's blob id is its file name without the script's extension.
    const Json kept = blob(std::string(kID) + "_host.log.host_capture");
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept["completed"], true);
    EXPECT_EQ(kept["size"], 5000);
    EXPECT_EQ(kept["content_type"], "application/vnd.quiven.generic+gzip");
}

TEST_F(Uploader, BackgroundCapturesHandLogDataToTheAgentAndOnlyAForcedOneAsksItToProcess)
{
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        // A new agent for each round, so its event list and process count start from nothing.
        auto agent = std::make_shared<FakeAgent>();
        LogUploader uploader(kDorvex, kID, client, Vorcast{agent});
        const auto result = upload(uploader, {logData(LogType::info(), "host.log.host_info", R"({"os": "x"})")}, true, force);
        EXPECT_EQ(namesOf(result.logs), std::vector<std::string>{"host.log.host_info"});
        EXPECT_TRUE(result.errors.empty());
        ASSERT_EQ(agent->events().size(), 1u);
        EXPECT_EQ(agent->events()[0]["correlation_id"], kID);
        // The log data reaches the agent in both rounds; `force` adds one request to process it
        // and changes nothing else checked here.
        EXPECT_EQ(agent->processed.load(), force ? 1 : 0);
    }
    // Checked after both rounds, so neither the plain nor the forced one may have submitted an
    // event directly.
    EXPECT_TRUE(submittedEvents(kDorvex).empty()) << "the agent sends, not the uploader";
}

TEST_F(Uploader, FailedSendsAreNamedAndNeverStopTheOthers)
{
    quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    // No agent and no signed-in user: the log data, the blob and the process request all fail.
    LogUploader uploader(kDorvex, kID, client, Vorcast{nullptr});
    // Background and force are both on, so that the request to process is tried as well and can
    // fail.
    const auto result = upload(uploader, {logData(LogType::os(), "host.log.host_oslog", "{}"), archive()}, true, true);
    EXPECT_TRUE(result.logs.empty());
    // The errors follow the order of the attempts, with the request to process last. Each name is
    // "send_" and the log's name.
    EXPECT_EQ(result.errors, (std::vector<std::string>{"send_host.log.host_oslog", "send_host.log.host_capture",
                                                       "send_process_events_now"}));
    const auto logged = lines();
    // Matches the start of a line only, because the text after the colon is the error's own and is
    // not fixed here.
    const auto loggedStart = [&logged](const std::string& start) {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(loggedStart("capture log host.log.host_oslog - host.log.host_oslog failed to upload: "));
    EXPECT_TRUE(loggedStart("capture log host.log.host_capture - host.log.host_capture failed to upload: "));
    EXPECT_TRUE(loggedStart("failed to process queued vorcast events: "));
}

TEST_F(Uploader, NothingToSendGivesAnEmptyResult)
{
    auto agent = std::make_shared<FakeAgent>();
    LogUploader uploader(kDorvex, kID, client, Vorcast{agent});
    // An agent is present but the capture is neither in the background nor forced, so it must not
    // be asked to process anything.
    const auto result = upload(uploader, {}, false, false);
    EXPECT_TRUE(result.logs.empty());
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(agent->processed.load(), 0);
}

}  // namespace
