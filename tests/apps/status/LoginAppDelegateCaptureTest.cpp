// The status agent's delegate capturing logs: each new fault key of a device captured once, and
// the periodic telemetry run that captures every device and sends the consenting ones' logs.
#include "LoginAppDelegateFixture.h"

#include "faults/FaultInfo.h"
#include "logcapture/LogCapturer.h"
#include "telemetry/logs/LoggerService.h"
#include "platform/oslog/OSLog.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <optional>

namespace quiven {

namespace {

// One unattended capture as the log service started it; the test ends it.
struct StartedCapture {
    std::string fguid;
    std::optional<VorcastReason> reason;
    LogCapturer::Completion done;
};

class HeldCapturer final : public LogCapturer {
public:
    HeldCapturer(const Target& target, std::function<void(StartedCapture)> started)
        : LogCapturer(target), target_(target), started_(std::move(started))
    {
    }
    void captureLogs(bool) override {}
    void runFaultCapture(Completion done) override { started_({target_.fguid, target_.reason, std::move(done)}); }
    void runPeriodicCapture(Completion done) override { started_({target_.fguid, target_.reason, std::move(done)}); }

private:
    Target target_;
    std::function<void(StartedCapture)> started_;
};

// The delegate with a capturer that only records the captures it is given (what they collect is
// the capture run's own concern); the test says how each ended. Started captures come from any
// thread.
class CapturingStatusDelegate : public StatusDelegate {
protected:
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        Preferences::quivenReportedFaults().setWrappedValue(std::nullopt);
        LoggerService::shared().setCapturerFactory([this](LogCapturer::Target target) {
            return std::make_shared<HeldCapturer>(target, [this](StartedCapture capture) {
                std::lock_guard lock(mutex);
                captures.push_back(std::move(capture));
            });
        });
    }
    void TearDown() override
    {
        // Every capture ends before the delegate goes, as a run would.
        finishAll();
        StatusDelegate::TearDown();
        LoggerService::shared().setCapturerFactory({});
        Preferences::quivenReportedFaults().setWrappedValue(std::nullopt);
        for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)})
            mock().control({{"op", "device.set"}, {"fguid", fguid}, {"telemetry", false}});
    }
    // The captures of the device with the reason so far.
    size_t started(const std::string& fguid, VorcastReason reason)
    {
        std::lock_guard lock(mutex);
        return std::count_if(captures.begin(), captures.end(),
                             [&](const StartedCapture& c) { return c.fguid == fguid && c.reason == reason; });
    }
    // Ends the device's oldest open capture, with an upload error when it failed; whether there
    // was one.
    bool finish(const std::string& fguid, bool succeeded) { return finish(fguid, LogCapturer::Outcome{true, succeeded ? std::vector<std::string>{} : std::vector<std::string>{"send_archive"}}); }
    bool finish(const std::string& fguid, const LogCapturer::Outcome& outcome)
    {
        LogCapturer::Completion done;
        {
            std::lock_guard lock(mutex);
            for (auto& c : captures)
                if (c.fguid == fguid && c.done) {
                    done = std::exchange(c.done, {});
                    break;
                }
        }
        if (!done)
            return false;
        done(outcome);
        return true;
    }
    void finishAll()
    {
        std::vector<LogCapturer::Completion> open;
        {
            std::lock_guard lock(mutex);
            for (auto& c : captures)
                if (c.done)
                    open.push_back(std::exchange(c.done, {}));
        }
        for (auto& done : open)
            done({});
        QCoreApplication::processEvents();
    }
    // The fault keys recorded for the device.
    static std::set<std::string> recorded(const std::string& fguid)
    {
        const auto reported = Preferences::quivenReportedFaults().wrappedValue();
        if (!reported || !reported->count(fguid))
            return {};
        const auto& keys = reported->at(fguid);
        return {keys.begin(), keys.end()};
    }
    static FaultDictionary faults(std::initializer_list<const char*> keys, bool visible = true)
    {
        FaultDictionary out;
        for (const char* key : keys) {
            FaultInfo fault;
            fault.event = "nand.fail";
            fault.visible = visible;
            out.emplace(key, fault);
        }
        return out;
    }
    // Reports as the device client does, from the driver queue through the user interface.
    void report(const std::string& fguid, const std::optional<FaultDictionary>& faults)
    {
        auto ui = client->uiDelegate();
        ASSERT_TRUE(ui);
        ui->faultsReported(fguid, faults);
        bool after = false;
        platform::dispatch::Queue::main().async([&] { after = true; });
        ASSERT_TRUE(waitUntil([&] { return after; }));
    }
    // The events the mock accepted from the device since the last mark, each with the subject of
    // the token it came under as "bearer".
    std::vector<nlohmann::json> submittedEvents(const std::string& fguid)
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : sent("POST", "/devices/v2/device/{fguid}/events")) {
            const int status = r.value("status", 0);
            if (r.value("target", "") != "/devices/v2/device/" + fguid + "/events" || status < 200 || status >= 300)
                continue;
            const auto body = nlohmann::json::parse(r.value("body", ""), nullptr, false);
            const nlohmann::json events = body.is_object() ? body.value("events", nlohmann::json::array()) : nlohmann::json::array();
            for (const auto& e : events) {
                nlohmann::json event = e;
                event["bearer"] = bearerSubject(r);
                out.push_back(event);
            }
        }
        return out;
    }
    // The telemetry log names among the device's events, each with its correlation id.
    std::map<std::string, std::string> telemetryLogs(const std::string& fguid)
    {
        std::map<std::string, std::string> out;
        const std::vector<nlohmann::json> events = submittedEvents(fguid);
        for (const auto& e : events) {
            // A device's first power-on report (each handled change checks for it) sends pages
            // of its own, under its own correlation id.
            if (e.value("correlation_id", "").rfind("1pod_", 0) == 0)
                continue;
            const nlohmann::json metadata = e["evt_data"].value("metadata", nlohmann::json::object());
            for (const auto& [name, value] : metadata.items())
                out[name] = e.value("correlation_id", "");
        }
        return out;
    }

    std::mutex mutex;
    std::vector<StartedCapture> captures;
};

constexpr const char* kDevD = "F-FAULT-D";
constexpr const char* kDevE = "F-FAULT-E";

}  // namespace

TEST_F(CapturingStatusDelegate, OnlyANewFaultKeyOfADeviceIsCapturedAndItsKeysJoinTheRecord)
{
    launch();
    report(kDevD, faults({"k1", "k2"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    // Recorded as the capture starts.
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2"}));
    ASSERT_TRUE(finish(kDevD, true));

    struct Step {
        const char* name;
        const char* fguid;
        std::optional<FaultDictionary> faults;
        size_t capturesOfD, capturesOfE;
        std::set<std::string> keysOfD, keysOfE;
    };
    const Step steps[] = {
        {"a known key only", kDevD, faults({"k1"}), 1, 0, {"k1", "k2"}, {}},
        {"no faults map", kDevD, std::nullopt, 1, 0, {"k1", "k2"}, {}},
        {"an empty map", kDevD, FaultDictionary{}, 1, 0, {"k1", "k2"}, {}},
        {"a known key and a new one", kDevD, faults({"k1", "k3"}), 2, 0, {"k1", "k2", "k3"}, {}},
        {"a hidden fault's key is new too", kDevD, faults({"k4"}, false), 3, 0, {"k1", "k2", "k3", "k4"}, {}},
        {"another device gets its own entry", kDevE, faults({"k1"}), 3, 1, {"k1", "k2", "k3", "k4"}, {"k1"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        report(step.fguid, step.faults);
        ASSERT_TRUE(waitUntil([&] {
            return started(kDevD, VorcastReason::fault) == step.capturesOfD &&
                   started(kDevE, VorcastReason::fault) == step.capturesOfE;
        }));
        while (finish(step.fguid, true)) {
        }
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
        EXPECT_EQ(recorded(kDevD), step.keysOfD);
        EXPECT_EQ(recorded(kDevE), step.keysOfE);
    }
    // Nothing was started that the steps did not ask for.
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 3u);
}

TEST_F(CapturingStatusDelegate, ANewKeyWhileACaptureRunsWaitsForTheNextReport)
{
    launch();
    report(kDevD, faults({"k1", "k2"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    // While it runs, the device's reports start no second capture, a new key's neither, and the
    // new key stays unrecorded.
    report(kDevD, faults({"k1", "k2"}));
    report(kDevD, faults({"k1", "k2", "k3"}));
    EXPECT_EQ(delegate->faultCapturesInFlight(), std::set<std::string>{kDevD});
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2"}));
    // Another device's capture is its own.
    report(kDevE, faults({"k1"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevE, VorcastReason::fault) == 1; }));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);

    platform::oslog::ScopedCapture log;
    ASSERT_TRUE(finish(kDevD, false));
    ASSERT_TRUE(waitUntil([&] { return !delegate->faultCapturesInFlight().count(kDevD); }));
    EXPECT_TRUE(log.contains("reportFault: capture for " + std::string(kDevD) + " failed"));
    // The failed capture's keys are not captured again; the key it missed is, once.
    report(kDevD, faults({"k1", "k2"}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    report(kDevD, faults({"k1", "k2", "k3"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
    EXPECT_EQ(recorded(kDevD), (std::set<std::string>{"k1", "k2", "k3"}));
    ASSERT_TRUE(finish(kDevD, true));
    ASSERT_TRUE(waitUntil([&] { return !delegate->faultCapturesInFlight().count(kDevD); }));
    report(kDevD, faults({"k1", "k2", "k3"}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 2u);
}

TEST_F(CapturingStatusDelegate, WhateverACapturesOutcomeItsKeysAreNotCapturedAgain)
{
    launch();
    const struct {
        const char* name;
        LogCapturer::Outcome outcome;
    } cases[] = {
        {"everything sent", {true, {}}},
        {"a page the device does not keep", {true, {"retr_ble"}}},
        {"an upload refused", {true, {"retr_ble", "send_C_log_fwinfo"}}},
        {"no capturer to run it", {false, {}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fguid = "F-OUTCOME-" + std::to_string(n++);
        report(fguid, faults({"k1"}));
        ASSERT_TRUE(waitUntil([&] { return started(fguid, VorcastReason::fault) == 1; }));
        ASSERT_TRUE(finish(fguid, c.outcome));
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
        EXPECT_EQ(recorded(fguid), std::set<std::string>{"k1"});
        report(fguid, faults({"k1"}));
        EXPECT_EQ(started(fguid, VorcastReason::fault), 1u);
    }
}

TEST_F(CapturingStatusDelegate, AHostCheckFaultIsKnownByItsEventWhateverItsKey)
{
    // The host's checks key their faults anew in every process: the same fault under a new key,
    // as the next launch reports it, is no new fault; another host fault is.
    const auto hostFaults = [](std::initializer_list<std::pair<const char*, const char*>> entries) {
        FaultDictionary out;
        for (const auto& [key, event] : entries) {
            FaultInfo fault;
            fault.event = event;
            fault.visible = true;
            out.emplace(key, fault);
        }
        return out;
    };
    launch();
    report(kDevD, hostFaults({{"9F0C1D8E-0001", "host.register_device"}}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    finishAll();
    ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
    report(kDevD, hostFaults({{"4B7A2E11-0002", "host.register_device"}}));
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    report(kDevD, hostFaults({{"4B7A2E11-0002", "host.register_device"}, {"77D0AA10-0003", "host.port_tbt"}}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
}

TEST_F(CapturingStatusDelegate, AnUnregisteredDeviceIsCapturedOnceNotAtEveryLaunch)
{
    // The Tessuk is not registered: the cloud refuses its uploads, so its capture fails.
    const auto unset = mock().control({{"op", "device.set"}, {"fguid", kTessuk}, {"customer_registration", "none"}});
    ASSERT_FALSE(unset.contains("error")) << unset.dump();
    run(client->refreshRegistrationStatuses({kTessuk}));
    ASSERT_TRUE(waitUntil([&] { return hasFault(kTessuk, "host.register_device"); }));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first launch" : "next launch");
        launch();
        ASSERT_TRUE(waitUntil([&] {
            delegate->refreshDevicesForMenu();
            return started(kTessuk, VorcastReason::fault) >= 1;
        }));
        while (finish(kTessuk, false)) {
        }
        ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty() && !delegate->refreshing(); }));
        delegate->refreshDevicesForMenu();
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        drainMain();
        EXPECT_EQ(started(kTessuk, VorcastReason::fault), 1u);
        EXPECT_EQ(recorded(kTessuk).size(), 1u);
        delegate->terminate();
        delegate.reset();
    }
}

TEST_F(CapturingStatusDelegate, AReportWhileSignedOutShowsSignInAndStillCaptures)
{
    launch();
    platform::oslog::ScopedCapture log;
    report(kDevD, faults({"k1"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("reportFault: no user access token: "); }));
    EXPECT_EQ(delegate->launchAppMenuItem()->text().toStdString(), "Sign In to quiven Cloud");
    EXPECT_FALSE(delegate->launchAppMenuItem()->icon().isNull());

    // Signed in, the same report of a new key shows the launch item.
    signIn(kAlice);
    report(kDevD, faults({"k1", "k2"}));
    // (The first capture is still out: the new key waits for it.)
    EXPECT_EQ(started(kDevD, VorcastReason::fault), 1u);
    ASSERT_TRUE(finish(kDevD, true));
    ASSERT_TRUE(waitUntil([&] { return delegate->faultCapturesInFlight().empty(); }));
    report(kDevD, faults({"k1", "k2"}));
    ASSERT_TRUE(waitUntil([&] { return started(kDevD, VorcastReason::fault) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    signOut();
}

TEST_F(CapturingStatusDelegate, AFaultTheDeviceReportsIsCapturedOnce)
{
    launch();
    ASSERT_FALSE(harness
                     ->control({{"op", "inject"},
                                {"type", "fault"},
                                {"device", kDorvex},
                                {"fault", {{"event", "nand.fail"}, {"visible", false}}}})
                     .contains("error"));
    const auto faultKey = [&]() -> std::optional<std::string> {
        if (const auto f = client->getFaultsForDevice(kDorvex))
            for (const auto& [key, fault] : *f)
                if (fault.event == "nand.fail")
                    return key;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] {
        delegate->refreshDevicesForMenu();
        return faultKey().has_value();
    }));
    ASSERT_TRUE(waitUntil([&] { return started(kDorvex, VorcastReason::fault) >= 1; }));
    finishAll();
    ASSERT_TRUE(waitUntil([&] { return recorded(kDorvex).count(*faultKey()) == 1; }));
    const size_t before = started(kDorvex, VorcastReason::fault);
    // Later refreshes offer the same faults again: no further capture.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
        delegate->refreshDevicesForMenu();
    }
    ASSERT_TRUE(waitUntil([&] { return !delegate->refreshing(); }));
    bool after = false;
    platform::dispatch::Queue::main().async([&] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::fault), before);
}

namespace {

using namespace std::chrono_literals;

// A launch at a wall-clock time with a fraction of a second, so that the first run's time is
// known: 60 s later.
class TelemetryStatusDelegate : public CapturingStatusDelegate {
protected:
    static constexpr int64_t kLaunchSeconds = 1800000000;
    static constexpr const char* kFirstRun = "_1800000060_PERIODIC_DEVICE";

    void SetUp() override
    {
        CapturingStatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::seconds(kLaunchSeconds) + 900ms));
    }
    static void consent(const std::string& fguid, const char* value)
    {
        const auto answer = mock().control({{"op", "device.set"}, {"fguid", fguid}, {"telemetry", value}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    // The device-record reads of the device since the mark that came under a device's token
    // (the signed-in user's own reads aside).
    std::vector<nlohmann::json> recordReads(const std::string& fguid)
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : sent("GET", "/devices/v2/device/{fguid}"))
            if (r.value("target", "").rfind("/devices/v2/device/" + fguid, 0) == 0 &&
                bearerSubject(r).rfind("qcsn_", 0) == 0)
                out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(CapturingStatusDelegate, TheCorrelationIDCutsTheSecondsTowardZero)
{
    using std::chrono::system_clock;
    const struct {
        system_clock::time_point at;
        const char* id;
    } cases[] = {
        {system_clock::time_point(1700000123s + 999ms), "G_1700000123_PERIODIC_DEVICE"},
        {system_clock::time_point(1700000123s + 500ms), "G_1700000123_PERIODIC_DEVICE"},
        {system_clock::time_point(1700000123s), "G_1700000123_PERIODIC_DEVICE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginAppDelegate::periodicCorrelationID("G", c.at), c.id);
}

TEST_F(TelemetryStatusDelegate, AtAMinuteEachDeviceIsCapturedAndTheConsentingOneSendsItsTwoLogs)
{
    consent(kDorvex, "true");
    consent(kTessuk, "absent");
    launch();
    signIn(kAlice);
    Preferences::quivenLoggedInUser().setWrappedValue(kAlice);
    ASSERT_TRUE(waitUntil([&] { return delegate->model().launchTitle() == "Launch quiven"; }));
    EXPECT_TRUE(delegate->hasVorcastTimer());
    mark();
    platform::oslog::ScopedCapture log;
    clock->advance(59s);
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 1 && started(kTessuk, VorcastReason::periodic) == 1;
    }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == expected; }));
    EXPECT_TRUE(log.contains("vorcastVersionsWithConsent: with correlationID " + id));
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastVersionsWithConsent: telemetry not enabled for " + std::string(kTessuk)); }));
    EXPECT_EQ(telemetryLogs(kTessuk).count("host.log.host_info"), 0u);
    EXPECT_EQ(telemetryLogs(kTessuk).count("qvn.log.fwinfo"), 0u);
    EXPECT_FALSE(log.contains("failed to upload"));
    EXPECT_FALSE(log.contains("vorcastTimer: no user access token"));
    // Each device's record was read with its own token (the sign-in's registration check reads
    // them too, so at least once), and its logs sent under it.
    for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)}) {
        const auto reads = recordReads(fguid);
        ASSERT_GE(reads.size(), 1u) << fguid;
        for (const auto& read : reads)
            EXPECT_EQ(bearerSubject(read), sub(fguid));
    }
    const std::vector<nlohmann::json> events = submittedEvents(kDorvex);
    for (const auto& e : events)
        EXPECT_EQ(e["bearer"], sub(kDorvex));
    EXPECT_EQ(delegate->model().launchTitle(), "Launch quiven");

    // The next run is four hours on.
    clock->advance(std::chrono::seconds(LoginAppDelegate::vorcastInterval));
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 2 && started(kTessuk, VorcastReason::periodic) == 2;
    }));
    const std::string second = std::string(kDorvex) + "_1800014460_PERIODIC_DEVICE";
    const std::map<std::string, std::string> again{{"host.log.host_info", second}, {"qvn.log.fwinfo", second}};
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == again; }));
    signOut();
    Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
}

TEST_F(TelemetryStatusDelegate, TwoConsentingDevicesEachSendUnderTheirOwnToken)
{
    consent(kDorvex, "true");
    consent(kTessuk, "true");
    launch();
    mark();
    clock->advance(60s);
    for (const auto& fguid : {std::string(kDorvex), std::string(kTessuk)}) {
        SCOPED_TRACE(fguid);
        const std::string id = fguid + kFirstRun;
        const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
        ASSERT_TRUE(waitUntil([&] { return telemetryLogs(fguid) == expected; }));
        const std::vector<nlohmann::json> events = submittedEvents(fguid);
        for (const auto& e : events)
            EXPECT_EQ(e["bearer"], sub(fguid));
        // The first power-on check of a change reads the record too, under the same token.
        const auto reads = recordReads(fguid);
        ASSERT_GE(reads.size(), 1u);
        for (const auto& read : reads)
            EXPECT_EQ(bearerSubject(read), sub(fguid));
    }
}

TEST_F(TelemetryStatusDelegate, SignedOutTheRunShowsSignInAndStillCapturesAndSends)
{
    consent(kDorvex, "true");
    consent(kTessuk, "false");
    launch();
    mark();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastTimer: no user access token: "); }));
    ASSERT_TRUE(waitUntil([&] {
        return started(kDorvex, VorcastReason::periodic) == 1 && started(kTessuk, VorcastReason::periodic) == 1;
    }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    const std::map<std::string, std::string> expected{{"host.log.host_info", id}, {"qvn.log.fwinfo", id}};
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex) == expected; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastVersionsWithConsent: telemetry not enabled for " + std::string(kTessuk)); }));
    EXPECT_EQ(delegate->launchAppMenuItem()->text().toStdString(), "Sign In to quiven Cloud");
}

TEST_F(TelemetryStatusDelegate, AFailedHostUploadIsLoggedAndTheFirmwareLogIsStillSent)
{
    consent(kDorvex, "true");
    launch();
    // The first power-on check of launch's change has ended: its report would take the refusal.
    cloudQuiet();
    mark();
    // The firmware page waits until the host upload has failed, so the one refused upload is
    // the host's.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", 2}, {"lid", 194}})
                     .contains("error"));
    const auto refused = mock().control({{"op", "inject"},
                                         {"route", "POST /devices/v2/device/" + std::string(kDorvex) + "/events"},
                                         {"kind", "status"},
                                         {"status", 400},
                                         {"error_class", "DeviceDNEError"}});
    ASSERT_FALSE(refused.contains("error")) << refused.dump();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("vorcastVersionsWithConsent: host.log.host_info failed to upload: ");
    }));
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) == 1; }));
    const std::string id = std::string(kDorvex) + kFirstRun;
    ASSERT_TRUE(waitUntil([&] { return telemetryLogs(kDorvex).count("qvn.log.fwinfo") == 1; }));
    EXPECT_EQ(telemetryLogs(kDorvex).at("qvn.log.fwinfo"), id);
    EXPECT_EQ(telemetryLogs(kDorvex).count("host.log.host_info"), 0u);
    EXPECT_FALSE(log.contains("vorcastVersionsWithConsent: fwinfo failed to upload"));
    mock().control({{"op", "inject"}, {"clear", true}});
}

TEST_F(TelemetryStatusDelegate, WithNoDeviceConnectedOnlyTheSignInIsChecked)
{
    consent(kDorvex, "true");
    // Gone before the launch: a device present then gets its first power-on check, whose record
    // read under the device's token may still arrive after the mark.
    plug(kDorvex, false);
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return client->connectedDevices().empty(); }));
    launch();
    mark();
    platform::oslog::ScopedCapture log;
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return log.contains("vorcastTimer: no user access token: "); }));
    // The run's device work would have started on the timer's queue before the check's line.
    bool after = false;
    platform::dispatch::Queue::global().async([&] {
        platform::dispatch::Queue::main().async([&] { after = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::periodic), 0u);
    EXPECT_FALSE(log.contains("vorcastVersionsWithConsent"));
    EXPECT_TRUE(recordReads(kDorvex).empty());
}

TEST_F(TelemetryStatusDelegate, ShutdownCancelsTheTelemetryTimer)
{
    launch();
    delegate->terminate();
    clock->advance(std::chrono::seconds(LoginAppDelegate::vorcastInterval) * 2);
    bool after = false;
    platform::dispatch::Queue::global().async([&] {
        platform::dispatch::Queue::main().async([&] { after = true; });
    });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    EXPECT_EQ(started(kDorvex, VorcastReason::periodic), 0u);
    EXPECT_EQ(started(kTessuk, VorcastReason::periodic), 0u);
}

}  // namespace quiven
