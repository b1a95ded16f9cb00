// The log service's captures over a real driver client against the in-process stand-in: the
// device's name from its records, the user's question and which capture each answer starts,
// and the unattended captures with their reasons, triggers and outcomes.
#include "driverclient/DriverClientFixture.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/CaptureLogsQuestion.h"

#include "alert/UserAlert.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "telemetry/logs/Log.h"
#include "telemetry/logs/LoggerService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <optional>
#include <vector>

using namespace quiven;

namespace {

// What the capturers made by the service were asked to do.
struct Captures {
    // A target is recorded when the factory is called, before it is known whether a capture will
    // start.
    std::vector<LogCapturer::Target> made;
    std::vector<std::string> correlationIDs;  // of each capturer made
    std::vector<bool> started;  // sendToSupport of each capture started
    // Runs parallel to `started`: both get one entry per call of `captureLogs`.
    std::vector<bool> startedOnMain;
    std::vector<std::string> unattended;  // which unattended run each capturer was asked for
    LogCapturer::Outcome outcome;         // what an unattended run reports
};

// Replaces the capture runs with notes in the shared `Captures`, so the tests see what the service
// asked for without collecting logs. The correlation ID still comes from the real base class.
class RecordingCapturer : public LogCapturer {
public:
    RecordingCapturer(Captures& captures, const Target& target) : LogCapturer(target), captures_(captures)
    {
        // The base class is built by now, so the ID can be read. Taking it here records it even
        // for a capturer that is never started.
        captures_.correlationIDs.push_back(correlationID());
    }
    void captureLogs(bool sendToSupport) override
    {
        captures_.started.push_back(sendToSupport);
        captures_.startedOnMain.push_back(platform::dispatch::Queue::main().isCurrent());
    }
    void runFaultCapture(Completion done) override { ran("fault", std::move(done)); }
    void runPeriodicCapture(Completion done) override { ran("periodic", std::move(done)); }
    void runForcedPeriodicCapture(Completion done) override { ran("forced", std::move(done)); }

private:
    // Calls the completion at once and on the same thread, so a test can check the outcome as soon
    // as the service's call returns.
    void ran(const char* which, Completion done)
    {
        captures_.unattended.push_back(which);
        done(captures_.outcome);
    }

    // Refers to the fixture's object. Tests reset it by assigning `{}` to that object, which
    // leaves the reference valid.
    Captures& captures_;
};

// Every outcome an unattended capture's completion was called with.
struct Outcomes {
    std::vector<LogCapturer::Outcome> seen;
    // The returned function points back at this object, so the `Outcomes` must outlive the capture
    // it is handed to.
    LogCapturer::Completion completion()
    {
        return [this](const LogCapturer::Outcome& outcome) { seen.push_back(outcome); };
    }
};

class UserLogCapture : public DriverClientFixture {
protected:
    void SetUp() override
    {
        // Runs whatever is still queued on the main queue before this test's presenter and factory
        // are installed, so older work cannot show up in its records.
        platform::dispatch::drainMain();
        UserAlert::setPresenter(presenter);
        // The service gets its capturers from this factory, which notes the target and then builds
        // the recorder with it.
        service.setCapturerFactory([this](LogCapturer::Target target) {
            captures.made.push_back(target);
            return std::make_shared<RecordingCapturer>(captures, target);
        });
    }
    void TearDown() override
    {
        UserAlert::setPresenter(nullptr);
        DriverClientFixture::TearDown();
    }

    // A driver client whose devices' records have been read once.
    void startWithRecords(nlohmann::json s)
    {
        start(std::move(s), false);
        // The promise is shared with the callback, so a refresh that completes after the wait has
        // timed out still has a valid promise to set.
        auto done = std::make_shared<std::promise<void>>();
        client->refresh(std::nullopt, false, false, [done](auto) { done->set_value(); });
        // The wait does not serve the main queue, so it relies on the completion arriving without
        // it. A failed ASSERT here leaves this helper only; the calling test goes on.
        ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    std::shared_ptr<test::AnsweringAlertPresenter> presenter = std::make_shared<test::AnsweringAlertPresenter>();
    LoggerService service;
    Captures captures;
};

TEST_F(UserLogCapture, AsksWithTheDevicesNameAndStartsTheChosenCaptureOnTheMainQueue)
{
    struct Case {
        long answer;
        std::optional<bool> sendToSupport;  // none: no capture starts
    };
    // The first button sends to support, the second saves, and the third starts nothing.
    for (Case c : {Case{kAlertFirstButtonReturn, true}, Case{kAlertSecondButtonReturn, false},
                   Case{kAlertThirdButtonReturn, std::nullopt}}) {
        SCOPED_TRACE(c.answer);
        // The records add up across rounds, so they are emptied before each answer.
        captures = {};
        presenter->shown.clear();
        presenter->answers = {c.answer};
        // No driver client is needed when the device's name is given, in contrast to
        // `captureLogs`, which needs one to look the name up.
        service.askToCapture("Studio Dorvex", kDorvex, nullptr);
        ASSERT_EQ(presenter->shown.size(), 1u);
        test::expectCaptureLogsQuestion(presenter->shown[0], "Studio Dorvex");

        // The capturer is made for the third answer too: the service creates it whatever the user
        // chooses, and only the start depends on the answer.
        ASSERT_EQ(captures.made.size(), 1u);
        EXPECT_EQ(captures.made[0].deviceName, "Studio Dorvex");
        EXPECT_EQ(captures.made[0].fguid, kDorvex);
        EXPECT_TRUE(captures.started.empty()) << "the capture starts from the main queue, after the question";
        // The chosen capture waits on the main queue until this call runs it. For the third answer
        // the drain shows that nothing was queued either.
        platform::dispatch::drainMain();
        if (c.sendToSupport) {
            EXPECT_EQ(captures.started, std::vector<bool>{*c.sendToSupport});
            EXPECT_EQ(captures.startedOnMain, std::vector<bool>{true});
        } else {
            EXPECT_TRUE(captures.started.empty());
        }
    }
}

TEST_F(UserLogCapture, TheQuestionNamesTheDeviceAsItsRecordsInTheDriverClientDo)
{
    // Gives the first device of the scenario a name of its own, so the expected name can only come
    // from the client's records.
    startWithRecords(scenario([](nlohmann::json& s) { s["devices"][0]["name"] = "Studio Dorvex"; }));
    struct Case {
        const char* fguid;
        std::string name;
    };
    // A device the client does not know has no records: its name comes from its GUID.
    for (const Case& c : {Case{kDorvex, "Studio Dorvex"}, Case{kUnknown, "Untitled-5A10C"}}) {
        SCOPED_TRACE(c.fguid);
        presenter->shown.clear();
        captures = {};
        service.captureLogs(c.fguid, client);
        ASSERT_EQ(presenter->shown.size(), 1u);
        EXPECT_EQ(presenter->shown[0].messageText, "Diagnostic logs will be downloaded from device \u201c" + c.name + "\u201d.");
        ASSERT_EQ(captures.made.size(), 1u);
        EXPECT_EQ(captures.made[0].deviceName, c.name);
        EXPECT_EQ(captures.made[0].fguid, c.fguid);
        // The client that supplied the name is also passed on as the source of the logs.
        EXPECT_EQ(captures.made[0].dataSource, client);
        platform::dispatch::drainMain();
        // No answer is scripted, so the presenter takes the first button and the capture sends to
        // support.
        EXPECT_EQ(captures.started, std::vector<bool>{true});
    }
}

TEST_F(UserLogCapture, WithoutADriverClientNothingIsAskedAndTheMissingClientIsLogged)
{
    platform::oslog::ScopedCapture log;
    // The factory is installed, so an empty `made` shows that the service gives up before it
    // creates a capturer.
    service.captureLogs(kDorvex, nullptr);
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(captures.made.empty());
    EXPECT_TRUE(log.contains("captureLogs: no driver client for " + std::string(kDorvex)));
}

TEST_F(UserLogCapture, WithoutACapturerNothingIsAskedAndTheMissingCapturerIsLogged)
{
    platform::oslog::ScopedCapture log;
    // An empty function stands for a service without a factory. The check comes before the
    // question, so the user is not asked about a capture that could not start.
    service.setCapturerFactory({});
    service.askToCapture("Studio Dorvex", kDorvex, nullptr);
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(log.contains("captureLogs: no log capturer for " + std::string(kDorvex)));
}

TEST_F(UserLogCapture, TheUsersCaptureHasNeitherReasonNorTrigger)
{
    // The third button starts no capture, and none is needed: the target and the ID are recorded
    // when the capturer is made.
    presenter->answers = {kAlertThirdButtonReturn};
    service.askToCapture("Studio Dorvex", kDorvex, nullptr);
    ASSERT_EQ(captures.made.size(), 1u);
    EXPECT_FALSE(captures.made[0].reason);
    EXPECT_FALSE(captures.made[0].trigger);
    ASSERT_EQ(captures.correlationIDs.size(), 1u);
    // fguid "_" seconds and nothing after them.
    const std::string prefix = std::string(kDorvex) + "_";
    const std::string& id = captures.correlationIDs[0];
    // `rfind` with position 0 looks at the start of the string only, so this is a test for the
    // prefix.
    ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
    const std::string seconds = id.substr(prefix.size());
    EXPECT_FALSE(seconds.empty());
    // Digits only: a reason would add an underscore and letters, as in "_FAULT", and be found
    // here.
    EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << id;
}

using UnattendedLogCapture = UserLogCapture;

// Drives the three unattended entry points through one table, comparing the target each one
// builds, the run it picks and the end of its correlation ID.
TEST_F(UnattendedLogCapture, EachEntryPointStartsItsRunWithItsReasonAndReportsTheRunsOutcome)
{
    startWithRecords(scenario([](nlohmann::json& s) { s["devices"][0]["name"] = "Studio Dorvex"; }));
    struct Case {
        const char* entry;
        // Gives the entry points one signature. The forced one takes no completion, so its lambda
        // ignores the argument.
        std::function<void(LogCapturer::Completion)> start;
        VorcastReason reason;
        std::optional<VorcastTrigger> trigger;
        const char* run;
        const char* idEnd;
    };
    const std::vector<Case> cases = {
        {"fault", [&](auto done) { service.captureFaultLogs(kDorvex, client, std::move(done)); }, VorcastReason::fault,
         std::nullopt, "fault", "_FAULT"},
        {"periodic", [&](auto done) { service.capturePeriodicLogs(kDorvex, client, std::move(done)); },
         VorcastReason::periodic, std::nullopt, "periodic", "_PERIODIC_USER"},
        {"forced", [&](auto) { service.captureForcedPeriodicLogs(kDorvex, client, VorcastTrigger::deviceRename); },
         VorcastReason::forcedPeriodic, VorcastTrigger::deviceRename, "forced", "_PERIODIC_FORCED_DEVICE_RENAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        captures = {};
        // A run that took place but left two errors: `ran` is true and yet `succeeded()` must be
        // false, so the two cannot be confused.
        captures.outcome = {true, {"retr_fwinfo", "send_host.log.host_info"}};
        Outcomes outcomes;
        c.start(outcomes.completion());
        ASSERT_EQ(captures.made.size(), 1u);
        EXPECT_EQ(captures.made[0].deviceName, "Studio Dorvex");
        EXPECT_EQ(captures.made[0].fguid, kDorvex);
        EXPECT_EQ(captures.made[0].dataSource, client);
        EXPECT_EQ(captures.made[0].reason, c.reason);
        EXPECT_EQ(captures.made[0].trigger, c.trigger);
        EXPECT_EQ(captures.unattended, std::vector<std::string>{c.run});
        // Unattended runs have their own methods; an entry in `started` would mean the service had
        // used the user's `captureLogs`.
        EXPECT_TRUE(captures.started.empty()) << "an unattended capture is never the user's";
        EXPECT_TRUE(presenter->shown.empty()) << "nothing is asked";
        ASSERT_EQ(captures.correlationIDs.size(), 1u);
        const std::string& id = captures.correlationIDs[0];
        EXPECT_EQ(id.rfind(std::string(kDorvex) + "_", 0), 0u) << id;
        ASSERT_GE(id.size(), std::string(c.idEnd).size());
        // The seconds in the middle depend on the clock, so just the GUID at the start and the
        // reason at the end are compared. The size check above keeps the subtraction from wrapping
        // around.
        EXPECT_EQ(id.substr(id.size() - std::string(c.idEnd).size()), c.idEnd) << id;
        if (c.reason == VorcastReason::forcedPeriodic) {
            EXPECT_TRUE(outcomes.seen.empty()) << "a forced capture reports nothing";
            // The remaining checks read the first outcome, which a forced capture does not have.
            continue;
        }
        ASSERT_EQ(outcomes.seen.size(), 1u);
        EXPECT_TRUE(outcomes.seen[0].ran);
        EXPECT_EQ(outcomes.seen[0].errors, captures.outcome.errors);
        EXPECT_FALSE(outcomes.seen[0].succeeded());
    }
}

TEST_F(UnattendedLogCapture, AnUnknownDeviceIsCapturedUnderItsFallbackName)
{
    startWithRecords(scenario([](nlohmann::json&) {}));
    Outcomes outcomes;
    // The outcome is left at its default, which the recorder passes on and which counts as a
    // success.
    service.capturePeriodicLogs(kUnknown, client, outcomes.completion());
    ASSERT_EQ(captures.made.size(), 1u);
    EXPECT_EQ(captures.made[0].deviceName, "Untitled-5A10C");
    ASSERT_EQ(outcomes.seen.size(), 1u);
    EXPECT_TRUE(outcomes.seen[0].succeeded());
}

TEST_F(UnattendedLogCapture, WithNothingToCaptureWithTheCompletionSaysTheCaptureDidNotRun)
{
    struct Case {
        const char* name;
        bool factory;
        bool driverClient;
        std::string line;
    };
    // The capturer goes last: the fixture installs it once.
    const std::vector<Case> cases = {
        {"no driver client", true, false, "captureFaultLogs: no driver client for " + std::string(kDorvex)},
        {"no capturer", false, true, "FAULT capture: no log capturer for " + std::string(kDorvex)},
    };
    startWithRecords(scenario([](nlohmann::json&) {}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The factory is removed and not put back, so a row after this one would run without a
        // capturer as well.
        if (!c.factory)
            service.setCapturerFactory({});
        platform::oslog::ScopedCapture log;
        Outcomes outcomes;
        service.captureFaultLogs(kDorvex, c.driverClient ? client : nullptr, outcomes.completion());
        // The completion is called exactly once even though nothing ran, so a caller waiting for
        // it is not left hanging.
        ASSERT_EQ(outcomes.seen.size(), 1u);
        EXPECT_FALSE(outcomes.seen[0].ran);
        EXPECT_FALSE(outcomes.seen[0].succeeded());
        // Holds for both rows: without a client the installed factory is not called, and without a
        // factory there is nothing to call.
        EXPECT_TRUE(captures.made.empty());
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
}

TEST_F(UnattendedLogCapture, TheForcedCaptureIsStillHandedToItsHookAndCapturedWithoutACompletion)
{
    startWithRecords(scenario([](nlohmann::json&) {}));
    std::vector<LoggerService::ForcedCapture> hooked;
    // The hook observes the capture and does not replace it; the recorder must still see a forced
    // run below.
    service.setForcedCaptureHook([&](const LoggerService::ForcedCapture& capture) { hooked.push_back(capture); });
    service.captureForcedPeriodicLogs(kDorvex, client, VorcastTrigger::deviceAttach);
    // The hook refers to the local `hooked`, while the service belongs to the fixture and outlives
    // this body, so the hook is taken out first.
    service.setForcedCaptureHook({});
    ASSERT_EQ(hooked.size(), 1u);
    // The hook gets reason and trigger apart, whereas the correlation ID joins them:
    // "PERIODIC_FORCED" and "DEVICE_ATTACH" end it as "_PERIODIC_FORCED_DEVICE_ATTACH".
    EXPECT_EQ(hooked[0].reason, "PERIODIC_FORCED");
    EXPECT_EQ(hooked[0].trigger, VorcastTrigger::deviceAttach);
    EXPECT_EQ(captures.unattended, std::vector<std::string>{"forced"});
    ASSERT_EQ(captures.correlationIDs.size(), 1u);
    const std::string end = "_PERIODIC_FORCED_DEVICE_ATTACH";
    const std::string& id = captures.correlationIDs[0];
    ASSERT_GE(id.size(), end.size());
    EXPECT_EQ(id.substr(id.size() - end.size()), end);
}

// Passes the time in, so the whole ID can be compared; the tests above, which run on the real
// clock, can check only its ends.
TEST(CaptureCorrelationID, IsTheGuidTheWholeSecondsAndTheReasonAndTriggerWhenGiven)
{
    using namespace std::chrono;
    // 0.9 s past a second: the fraction is dropped, never rounded up.
    const system_clock::time_point at = system_clock::time_point(seconds(1718000000) + milliseconds(900));
    struct Case {
        std::optional<VorcastReason> reason;
        std::optional<VorcastTrigger> trigger;
        const char* id;
    };
    // The parts are added from left to right: GUID and seconds, then the reason, then the trigger.
    for (const Case& c : {
             Case{std::nullopt, std::nullopt, "F1_1718000000"},
             Case{std::nullopt, VorcastTrigger::deviceAttach, "F1_1718000000"},  // a trigger needs a reason
             Case{VorcastReason::fault, std::nullopt, "F1_1718000000_FAULT"},
             Case{VorcastReason::periodic, std::nullopt, "F1_1718000000_PERIODIC_USER"},
             Case{VorcastReason::forcedPeriodic, VorcastTrigger::deviceAttach, "F1_1718000000_PERIODIC_FORCED_DEVICE_ATTACH"},
             Case{VorcastReason::forcedPeriodic, VorcastTrigger::containerDeletion,
                  "F1_1718000000_PERIODIC_FORCED_CONTAINER_DELETION"},
         }) {
        EXPECT_EQ(LogCapturer::correlationID("F1", c.reason, c.trigger, at), c.id);
    }
}

TEST(CapturedLogTypes, NameTheirTelemetryLogAndCompareByKindAndPage)
{
    struct Case {
        LogType type;
        const char* prefix;
        const char* name;
    };
    // Five of the six types share the prefix "host.log" and differ in the name alone, so both
    // parts are compared.
    const std::vector<Case> cases = {
        {LogType::controller("fwinfo"), "qvn.log", "fwinfo"}, {LogType::info(), "host.log", "host_info"},
        {LogType::os(), "host.log", "host_oslog"},           {LogType::panic(), "host.log", "host_panic"},
        {LogType::capture(), "host.log", "host_capture"},    {LogType::faults(), "host.log", "host_faults"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].type.logName(), (VorcastLogName{cases[i].prefix, cases[i].name}));
        // Compares each type with each of the six, itself included: equality must hold on the
        // diagonal, where i equals j, and nowhere else.
        for (std::size_t j = 0; j < cases.size(); ++j)
            EXPECT_EQ(cases[i].type == cases[j].type, i == j) << cases[j].name;
    }
    EXPECT_EQ(LogType::controller("fwinfo"), LogType::controller("fwinfo"));
    // Two controller logs are of the same kind, so their page alone has to keep them apart.
    EXPECT_NE(LogType::controller("fwinfo"), LogType::controller("hwconf"));
    // The description joins prefix and name with a dot, "host.log" and "host_info" here, which is
    // the form the uploader's tests use as log names.
    EXPECT_EQ(LogType::info().logName().description(), "host.log.host_info");
}

}  // namespace
