/*
 * Sets up the surroundings of each event-queue test and gives the tests their means to make
 * events, drive passes and read back what came of them. SetUp has to run before makeQueue, which
 * takes the token provider and clock it prepared; the store folder comes from the support path and
 * bundle identifier set there. Tests submit encoded events, run passes, then compare the queue's
 * entries, the files in the store folder and the mock's request log and state. TearDown undoes the
 * per-test settings, while the third device's registration and the minute counter last as long as
 * the process.
 */
#include "EventQueueFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "telemetryevents/VorcastEventSamples.h"
#include "platform/bundle/Bundle.h"
#include "support/MockEnvironments.h"
#include "telemetryevents/VorcastEventBase.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::atomic<int> EventQueueFixture::minute{0};

bool EventQueueFixture::waitUntil(const std::function<bool()>& condition)
{
    // These 30 s are real time; the manual clock has no part in them, so a wait can time out while
    // the queue's own time stands still.
    return quiven::test::waitUntil(condition, 30s, 2ms);
}

namespace {

// Second 3605 gives the time 01:00:05 on the fixed start day.
std::string timeText(int second)
{
    return quiven::toRfc3339(quiven::fromRfc3339("2025-03-01T00:00:00Z").value() + std::chrono::seconds(second));
}

}  // namespace

void EventQueueFixture::SetUp()
{
    DevicesAPIFixture::SetUp();
    // A static local, so the device is added once per process. A failed add is remembered too and
    // fails every later SetUp at the assertion.
    static const bool third = [] {
        const auto added = mock().control({{"op", "device.add"},
                                           {"fguid", kThirdDevice},
                                           {"publicKey", "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
                                                         "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
                                           {"org_id", "a0000000-0000-4000-8000-00000000000a"}});
        return !added.contains("error");
    }();
    ASSERT_TRUE(third);
    // The first test gets 3600, the second 7200. Event IDs are made from the time, so a test that
    // stays under 3600 seconds past its base cannot repeat another test's IDs.
    base = 3600 * ++minute;
    support = quiven::test::temporaryFolder("quiven-event-queue-test");
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    platform::bundle::installMain({"com.quiven.VorcastService"});
    // The path repeats the bundle identifier installed above; the two have to change together.
    folder = support + "/com.quiven.VorcastService/event_store";
    auth->token = token();
    clock = std::make_shared<platform::dispatch::ManualTimeSource>(std::chrono::system_clock::now());
}

void EventQueueFixture::TearDown()
{
    for (const char* device : {kDevice, kOtherDevice, kThirdDevice})
        mock().control({{"op", "events.verdicts"}, {"fguid", device}});
    DevicesAPIFixture::TearDown();
    platform::bundle::installMain({});
    ::unsetenv("QUIVEN_APP_SUPPORT_DIR");
    fs::remove_all(support);
}

std::shared_ptr<quiven::EventQueue> EventQueueFixture::makeQueue(double wakeupInterval, double runtimeInterval,
                                                                 quiven::EventQueue::Options options)
{
    if (!options.clock)
        options.clock = clock;
    return quiven::EventQueue::make(auth, kTTL, wakeupInterval, runtimeInterval, 20,
                                    quiven::NetworkEnvironment::development, std::move(options));
}

std::string EventQueueFixture::event(const std::string& device, int second, const std::string& subject,
                                     const std::string& metadata)
{
    using namespace quiven::vorcast_samples;
    // withKey takes JSON text as the value, hence the added quotes. The metadata is a JSON object
    // already and goes in bare.
    std::string e = withKey(kGeneralMetadataEvent, "device_id", "\"" + device + "\"");
    e = withKey(e, "ts", "\"" + timeText(second) + "\"");
    e = withKey(e, "evt_sub", "\"" + subject + "\"");
    return withEventDataKey(e, "metadata", metadata);
}

std::string EventQueueFixture::eventID(const std::string& device, int second, const std::string& subject)
{
    // Has to be fed the same device, second and subject as event(), through the same timeText, or
    // the expected ID will not match the queued one.
    return quiven::VorcastEventBase::makeUniqueID(device, quiven::fromRfc3339(timeText(second)).value(), subject,
                                                   "DCSM_GENERAL_METADATA");
}

void EventQueueFixture::submit(quiven::EventQueue& queue, const std::string& encoded)
{
    queue.submitEvent(encoded, [](const quiven::EventQueueError& e) { ADD_FAILURE() << "refused: " << describe(e); });
}

void EventQueueFixture::pass(quiven::EventQueue& queue)
{
    // Without the call to eventsQueue() below, the wait could see "not running" before the pass
    // had even begun.
    queue.processEventsNow();
    // The pass (or its gate) has run once this returns; then it goes on by itself.
    (void)queue.eventsQueue();
    EXPECT_TRUE(waitUntil([&] { return !queue.eventProcessorIsRunning(); })) << "the pass did not end";
}

void EventQueueFixture::waitForEntries(quiven::EventQueue& queue, size_t count)
{
    EXPECT_TRUE(waitUntil([&] { return queue.eventsQueue().size() == count; }))
        << "the queue holds " << queue.eventsQueue().size() << " entries, not " << count;
}

std::vector<std::string> EventQueueFixture::queuedIDs(quiven::EventQueue& queue)
{
    std::vector<std::string> out;
    for (const auto& e : queue.eventsQueue())
        out.push_back(e.eventID);
    return out;
}

std::vector<std::string> EventQueueFixture::storedFiles() const
{
    std::vector<std::string> out;
    // With an error code, a folder that does not exist yet reads as no files instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (!e.is_directory())  // the folder of set-aside files is no event
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void EventQueueFixture::waitForFiles(const std::vector<std::string>& files) const
{
    std::vector<std::string> wanted = files;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(waitUntil([&] { return storedFiles() == wanted; })) << "files: " << testing::PrintToString(storedFiles());
}

int EventQueueFixture::lineCount(const std::string& text) const
{
    int n = 0;
    // Each comparison adds 0 or 1. The whole message must be equal; part of one does not count.
    for (const auto& r : capture_->records())
        n += r.category == "vorcast" && r.message == text;
    return n;
}

size_t EventQueueFixture::submissions()
{
    size_t n = 0;
    for (const auto& e : logged("api"))
        n += e.value("method", "") == "POST" && e.value("route", "") == "/devices/v2/device/{fguid}/events";
    return n;
}

// A running total that earlier tests have added to, so callers compare it with a value taken
// beforehand.
size_t EventQueueFixture::keptEvents() { return control({{"op", "state"}})["events"].get<size_t>(); }

size_t EventQueueFixture::duplicates(const std::string& device)
{
    const auto state = control({{"op", "state"}});
    // A device the mock lists no duplicates for counts as 0.
    return state["duplicates"].value(device, size_t(0));
}

void EventQueueFixture::verdicts(nlohmann::json spec)
{
    spec["op"] = "events.verdicts";
    const auto answer = control(spec);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}
