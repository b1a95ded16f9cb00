// The device's asynchronous events against the stand-in: every row of the event table from
// events the device sends, the messages a driver should never send, the driver client that does
// not notify, the job page with the scrub progress of a real scrub and of pages the test writes,
// and the fault refresh with the preference and the user interface it touches.
#include "support/NoDisconnects.h"
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "foundation/preferences/Preferences.h"
#include "platform/crash/CrashErrors.h"
#include "support/TemporaryDefaults.h"

#include <fmt/format.h>
#include <mutex>
#include <set>

using quiven::DeviceClient;
using quiven::JobName;
using quiven::JobState;
using quiven::Preferences;
using quiven::ScrubInfo;
using Error = std::optional<quiven::LocalizedError>;
using nlohmann::json;

namespace {

constexpr uint32_t kMessageAER = 0xE3FF8000, kMessageRefresh = 0xE3FF8001;

// The user interface as far as the device client reaches it: the fault reports it hears.
class FaultListener : public quiven::test::NoDisconnects {
public:
    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion) override
    {
    }
    void faultsReported(const std::string& fguid, const std::optional<quiven::FaultDictionary>& faults) override
    {
        reports.emplace_back(fguid, faults);
    }
    std::vector<std::pair<std::string, std::optional<quiven::FaultDictionary>>> reports;  // on the queue
};

class DeviceEvents : public RoadFixture {
protected:
    static void SetUpTestSuite() { quiven::test::useTemporaryDefaults("qv-device-events"); }

    // A device without jobs, so that the page shows only what the test starts.
    void startQuiet()
    {
        startRoad([](json& s) { s["devices"][0]["jobs"] = json::array(); });
        // The job page read at attach has been processed once the scrub progress says so.
        ASSERT_TRUE(driver->waitFor([&] { return client->jobs().has_value(); }));
    }
    void control(json request)
    {
        request["op"] = "inject";
        request["device"] = kDorvex;
        ASSERT_EQ(harness->control(request).value("result", -1), 0) << request.dump();
    }
    void event(uint16_t code, uint8_t lid = 0) { control({{"type", "event"}, {"code", code}, {"lid", lid}}); }
    void message(uint64_t arg, uint32_t type = kMessageAER)
    {
        control({{"type", "event"}, {"message", type}, {"arg", arg}});
    }
    // Refreshes asked for, processed or dropped.
    size_t asked() { return driver->onQueue([&] { return driver->refreshes.size() + driver->refreshesDropped; }); }
    // Every message sent so far has been handled once a refresh message sent after them has.
    void settle()
    {
        const size_t before = asked();
        control({{"type", "refresh"}});
        ASSERT_TRUE(driver->waitFor([&] { return driver->refreshes.size() + driver->refreshesDropped > before; }));
    }
    struct Counts {
        size_t refreshes, processed, dropped;
    };
    Counts counts()
    {
        return driver->onQueue([&] {
            return Counts{driver->refreshes.size(), driver->refreshesProcessed, driver->refreshesDropped};
        });
    }
    // Reads of the job page since the request log was cleared.
    size_t jobPageReads()
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == 4 && r.opcode == 0x02 && (r.cdw[0] & 0xFF) == 0xCE && r.cdw[2] == 0;
        return n;
    }
    bool waitForJobPageReads(size_t n)
    {
        return driver->waitFor([&] { return jobPageReads() >= n; });
    }
    static std::string aerLine(uint16_t code) { return fmt::format("aerCallback: messageType MESSAGE_AER code 0x{:x}\n", code); }
};

TEST_F(DeviceEvents, EachRowOfTheEventTable)
{
    startQuiet();
    enum class Follow { refresh, jobs, handoff, faults, poolClose };
    const std::vector<std::pair<uint16_t, Follow>> rows = {
        {0x000, Follow::refresh}, {0x005, Follow::refresh}, {0x100, Follow::refresh}, {0x102, Follow::refresh},
        {0x200, Follow::refresh}, {0x201, Follow::refresh}, {0x601, Follow::refresh}, {0x602, Follow::refresh},
        {0x700, Follow::refresh}, {0x701, Follow::jobs},    {0x702, Follow::jobs},    {0x703, Follow::jobs},
        {0x704, Follow::refresh}, {0x707, Follow::refresh}, {0x708, Follow::handoff}, {0x709, Follow::handoff},
        {0x70A, Follow::handoff}, {0x70B, Follow::handoff}, {0x70C, Follow::faults},  {0x70D, Follow::faults},
        {0x70E, Follow::refresh}, {0x70F, Follow::refresh}, {0x710, Follow::poolClose}, {0x711, Follow::refresh},
        {0x714, Follow::refresh}, {0x715, Follow::refresh}, {0x7FF, Follow::refresh},
    };
    harness->requests().clear();
    size_t jobEvents = 0;
    for (const auto& [code, follow] : rows) {
        SCOPED_TRACE(fmt::format("code 0x{:x}", code));
        const Counts before = counts();
        // A hand-over event reads the job log it names, which here is no job page.
        event(code, follow == Follow::handoff ? 0xF1 : 0xCE);
        settle();
        EXPECT_TRUE(logged(aerLine(code)));
        // The refresh message of settle() is one refresh more.
        const size_t plain = counts().refreshes - before.refreshes - 1;
        switch (follow) {
        case Follow::refresh:
        case Follow::poolClose:
            EXPECT_EQ(plain, 1u);
            EXPECT_EQ(driver->onQueue([&] { return driver->refreshes.back(); }), kDorvex);
            break;
        case Follow::jobs:
            EXPECT_EQ(plain, 0u);
            EXPECT_TRUE(waitForJobPageReads(++jobEvents));
            break;
        case Follow::handoff:
            EXPECT_EQ(plain, 0u);
            break;
        case Follow::faults:
            // One refresh with a completion, processed.
            EXPECT_EQ(plain, 1u);
            EXPECT_TRUE(driver->waitFor([&] { return driver->refreshesProcessed == before.processed + 1; }));
            break;
        }
        if (follow != Follow::faults) {
            EXPECT_EQ(counts().processed, before.processed);
        }
    }
    // Only the job events read the job page, and never another page id.
    settle();
    EXPECT_EQ(jobPageReads(), jobEvents);
}

TEST_F(DeviceEvents, MessagesADriverShouldNotSend)
{
    startQuiet();
    harness->requests().clear();
    const Counts before = counts();
    // Bits 3-7 and 24-31 are not read, nor is a job event's page id.
    message(0xFF000000u | 0x42u << 16 | 0x01u << 8 | 0xF8u | 7u);
    EXPECT_TRUE(waitForJobPageReads(1));
    EXPECT_TRUE(logged(aerLine(0x701)));
    // Above 32 bits the whole argument is refused, whatever its low half says.
    message(uint64_t{1} << 32 | 0x0107);
    // A message type that is not the device's: the port's own terminate message.
    message(0, 0xE0000010);
    settle();
    EXPECT_TRUE(logged("aerCallback type 0xe3ff8000 bit pattern 0x100000107 too large\n"));
    EXPECT_TRUE(logged("aerCallback unknown type 0xe0000010\n"));
    EXPECT_EQ(loggedCount("aerCallback: messageType"), 1u);
    EXPECT_EQ(counts().refreshes, before.refreshes + 1);  // settle()'s own
    EXPECT_EQ(jobPageReads(), 1u);

    // A service that is not a port of the device: an event is ignored, a refresh still asked for.
    Handle storage = services("quivenStorageDevice").front();
    driver->onQueue([&] {
        DeviceClient::aerCallback(client->selfPointer(), storage, kMessageAER, reinterpret_cast<void*>(0x0107));
        DeviceClient::aerCallback(client->selfPointer(), storage, kMessageRefresh, nullptr);
    });
    EXPECT_TRUE(logged("aerCallback unknown service\n"));
    EXPECT_EQ(counts().refreshes, before.refreshes + 2);

    // A device client whose driver client has gone hears nothing.
    {
        auto gone = std::make_shared<RecordingDriverClient>();
        auto orphan = std::make_shared<DeviceClient>(gone, kDorvex);
        gone.reset();
        DeviceClient::aerCallback(orphan.get(), storage, kMessageAER, reinterpret_cast<void*>(0x0107));
    }
    EXPECT_TRUE(logged("aerCallback no driver handle\n"));
}

TEST_F(DeviceEvents, TheDeviceAnnouncesNamesOnEveryPortAndThePoolCloseOnce)
{
    startRoad([](json& s) {
        s["devices"][0]["jobs"] = json::array();
        s["devices"][0]["connections"] = json::array({{{"host", "self"}, {"port", 1}}, {{"host", "self"}, {"port", 2}}});
    });
    ASSERT_TRUE(driver->waitFor([&] { return client->connectedPorts().size() == 2; }));
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.setName("Neu", done); }));
    EXPECT_TRUE(driver->waitFor([&] { return loggedCount(aerLine(0x70F)) == 2; }));
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.eraseDevice("", done); }));
    EXPECT_TRUE(driver->waitFor([&] { return logged(aerLine(0x710)); }));
    settle();
    EXPECT_EQ(loggedCount(aerLine(0x710)), 1u);
    EXPECT_EQ(loggedCount(aerLine(0x70F)), 2u);
}

TEST_F(DeviceEvents, WithoutNotifyingOnlyFaultRefreshesGoOn)
{
    startQuiet();
    harness->requests().clear();
    driver->onQueue([&] { driver->notifying = false; });
    const Counts before = counts();
    event(0x700);
    event(0x701);
    control({{"type", "refresh"}});
    event(0x70C);
    event(0x70D);
    ASSERT_TRUE(driver->waitFor([&] { return driver->refreshesProcessed == before.processed + 2; }));
    const Counts after = counts();
    EXPECT_EQ(after.refreshes, before.refreshes + 2);  // the two fault refreshes
    EXPECT_EQ(after.dropped, before.dropped + 2);      // the event's and the message's
    // No job page was read for the job event: the next one, with notifying on, is the first.
    driver->onQueue([&] { driver->notifying = true; });
    event(0x703);
    ASSERT_TRUE(waitForJobPageReads(1));
    settle();
    EXPECT_EQ(jobPageReads(), 1u);
}

TEST_F(DeviceEvents, AScrubPublishesItsProgress)
{
    startQuiet();
    std::mutex m;
    std::vector<ScrubInfo> seen;
    auto token = client->scrubProgressSubject().sink([&](const ScrubInfo& s) {
        std::lock_guard l(m);
        seen.push_back(s);
    });
    auto states = [&] {
        // Consecutive equal states count once; none stands for ScrubInfo().
        std::lock_guard l(m);
        std::vector<std::optional<JobState>> out;
        for (const auto& s : seen)
            if (out.empty() || out.back() != s.state)
                out.push_back(s.state);
        return out;
    };
    auto waitForLast = [&](std::optional<JobState> state) {
        return driver->waitFor([&] { return states().back() == state; });
    };
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.startJob(JobName::scrub, done); }));
    const uint32_t jobid = harness->jobs(kDorvex).begin().value()["jobid"];
    harness->tickJobs(1000);
    ASSERT_TRUE(waitForLast(JobState::busy));
    ASSERT_FALSE(run([&](DeviceClient& c, auto done) { c.suspendJob(jobid, done); }));
    ASSERT_TRUE(waitForLast(JobState::idle));
    ASSERT_FALSE(run([&](DeviceClient& c, auto done) { c.resumeJob(jobid, done); }));
    ASSERT_TRUE(waitForLast(JobState::busy));
    {
        std::lock_guard l(m);
        EXPECT_EQ(seen.back().jobid, jobid);
        ASSERT_TRUE(seen.back().info && seen.back().info->live && seen.back().info->todo);
        EXPECT_GE(*seen.back().info->live, *seen.back().info->todo);
    }
    harness->tickJobs(60000);
    ASSERT_TRUE(waitForLast(std::nullopt));
    auto shown = states();
    // What came before the first busy state (the job's start, the quiet device) is left out.
    shown.erase(shown.begin(), std::find(shown.begin(), shown.end(), JobState::busy));
    EXPECT_EQ(shown, (std::vector<std::optional<JobState>>{JobState::busy, JobState::idle, JobState::busy,
                                                           std::nullopt}));
}

TEST_F(DeviceEvents, JobPagesThatPublishNothing)
{
    startQuiet();
    platform::crash::ScopedErrorCapture reported;
    const ScrubInfo running{7, JobState::busy, quiven::JobInfoScrub{100, 40, std::nullopt, std::nullopt}};
    client->scrubProgressSubject().send(running);
    // Each page is read for the next job event; it is processed once `jobs` holds it.
    auto page = [&](const std::string& text, const std::string& key) {
        control({{"type", "page"}, {"lid", 0xCE}, {"text", text}});
        event(0x703);
        return driver->waitFor([&] { return client->jobs() && client->jobs()->jobs.count(key); });
    };
    auto current = [&] { return client->scrubProgressSubject().value(); };
    const char* date = "2026-01-02T03:04:05.000Z";

    ASSERT_TRUE(page(R"({"8": {"jobid": 8, "name": "scrub", "state": "JS_BUSY"}})", "8"));
    EXPECT_EQ(current().jobid, 7) << "no info: nothing published";
    ASSERT_TRUE(page(R"({"9": {"jobid": 9, "name": "scrub", "state": "JS_BUSY", "info": {"live": "lots"}}})", "9"));
    EXPECT_EQ(current().jobid, 7) << "info that is no scrub's: nothing published";
    EXPECT_EQ(loggedCount("scrub decode failed: "), 1u);
    for (const auto& r : log.records())
        if (r.message.rfind("scrub decode failed: ", 0) == 0) {
            EXPECT_EQ(r.type, platform::oslog::Type::Error);
        }
    ASSERT_EQ(reported.errors().size(), 1u);
    EXPECT_NE(reported.errors()[0].find("live"), std::string::npos) << reported.errors()[0];

    // An undecodable page changes nothing at all.
    control({{"type", "page"}, {"lid", 0xCE}, {"text", "not a page"}});
    event(0x703);
    ASSERT_TRUE(driver->waitFor([&] { return logged("job log decode failed: "); }));
    EXPECT_TRUE(client->jobs()->jobs.count("9"));

    ASSERT_TRUE(page(fmt::format(R"({{"10": {{"jobid": 10, "name": "scrub", "state": "JS_FINI", "done": "{}",
                                   "info": {{"live": 1, "todo": 0}}}}}})",
                                 date),
                     "10"));
    EXPECT_EQ(current().jobid, std::nullopt) << "only finished scrubs: ScrubInfo()";
    EXPECT_FALSE(current().state);
}

TEST_F(DeviceEvents, AFaultReportShowsTheDevicesFaultsAgain)
{
    startQuiet();
    auto listener = std::make_shared<FaultListener>();
    driver->onQueue([&] { driver->ui = listener; });
    const std::string other = "5A10C3E2D4B60009-00A0B1-0000DE0009";
    Preferences::quivenHideFaultsForDevices().setWrappedValue(Preferences::Strings{kDorvex, other, kDorvex});
    // The device's own fault, and one the host's checks found: only the first is reported.
    control({{"type", "page"}, {"lid", 0xDE}, {"text", R"({"m-1": {"event": "ssd.temp", "fru": "SSD3"}})"}});
    auto refreshed = caller<bool>();
    driver->onQueue([&] {
        client->refreshFaults(refreshed.completion<Error>());
        client->faultsManager().setAppDetectedFaults(
            quiven::LogFaultManagement{{{"host-1", quiven::FaultInfo{.event = "host.port_tbt"}}}});
    });
    ASSERT_FALSE(refreshed.wait().error);
    auto faultEvent = [&](uint16_t code) {
        const size_t processed = counts().processed;
        event(code, 0xDE);
        return driver->waitFor([&] { return driver->refreshesProcessed > processed; });
    };
    auto reports = [&] { return driver->onQueue([&] { return listener->reports; }); };

    ASSERT_TRUE(faultEvent(0x70D));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(Preferences::quivenHideFaultsForDevices().wrappedValue(), (Preferences::Strings{kDorvex, other, kDorvex}));

    ASSERT_TRUE(faultEvent(0x70C));
    EXPECT_EQ(Preferences::quivenHideFaultsForDevices().wrappedValue(), (Preferences::Strings{other}));
    auto heard = reports();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, kDorvex);
    ASSERT_TRUE(heard[0].second);
    ASSERT_EQ(heard[0].second->size(), 1u);
    EXPECT_EQ(heard[0].second->begin()->first, "m-1");

    // A refresh that failed touches neither.
    Preferences::quivenHideFaultsForDevices().setWrappedValue(Preferences::Strings{kDorvex});
    driver->onQueue([&] { driver->refreshError = quiven::LocalizedError(quiven::DriverError::driverObjectDNE); });
    ASSERT_TRUE(faultEvent(0x70C));
    EXPECT_TRUE(logged("updateFault: refresh failed: Communication with the quiven system extension failed.\n"));
    EXPECT_EQ(Preferences::quivenHideFaultsForDevices().wrappedValue(), (Preferences::Strings{kDorvex}));
    EXPECT_EQ(reports().size(), 1u);
    driver->onQueue([&] { driver->refreshError.reset(); });

    // Without a delegate and with the list absent, a report touches neither.
    driver->onQueue([&] { driver->ui.reset(); });
    Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
    ASSERT_TRUE(faultEvent(0x70C));
    EXPECT_FALSE(Preferences::quivenHideFaultsForDevices().wrappedValue());
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(DeviceEvents, TheAppsFaultChecksSeeThePortPageThePortsAndTheRegistration)
{
    // A port that trained to less than the full link, with the driver's port error.
    startRoad([](json& s) {
        s["devices"][0]["jobs"] = json::array();
        s["devices"][0]["connections"][0]["link"] = "TBT3 + PCIeGen3 x2";
        s["devices"][0]["connections"][0]["portError"] = true;
    });
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.refreshPortInfo(done); }));
    Handle port = services("quivenPort").front();
    driver->onQueue([&] {
        driver->ports.emplace(port, quiven::DriverPort(port, kDorvex));
        quiven::RegistrationStatus status;
        status.isRegistered = false;
        client->setRegistrationStatus(status);
    });
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.checkForAppFaults(done); }));
    std::set<std::string> events;
    driver->onQueue([&] {
        if (const auto& found = client->faultsManager().appDetectedFaults())
            for (const auto& [key, fault] : found->faults)
                events.insert(fault.event.value_or(""));
    });
    EXPECT_EQ(events, (std::set<std::string>{"host.port_training", "host.port_init", "host.register_device"}));

    // Without its driver client the checks do not run.
    auto gone = std::make_shared<RecordingDriverClient>();
    auto orphan = std::make_shared<DeviceClient>(gone, kDorvex);
    gone.reset();
    Error error;
    orphan->checkForAppFaults([&](Error e) { error = std::move(e); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(quiven::DriverError::driverDNE));
}

}  // namespace
