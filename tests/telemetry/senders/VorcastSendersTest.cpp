// The log-data and device-event senders of both routes: the agent route through a fake agent
// proxy (what it is handed, with the host's name and the stand-in's host id), the direct route
// through the device's identity to the mock cloud (what the mock received, under which token),
// and the errors of each. Also the senders' shared texts, ids and clock.
#include "SendersFixture.h"

#include "foundation/host/HostInfo.h"
#include "security/KeychainItem.h"
#include "telemetryevents/Create1PodDeviceEvtData.h"
#include "logcapture/VorcastTrigger.h"
#include "eventqueue/VorcastError.h"

#include <set>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>
#include <chrono>

using nlohmann::json;
using quiven::Date;
using quiven::LocalizedError;
using quiven::Vorcast;
using quiven::VorcastDataError;
using quiven::VorcastError;
using quiven::VorcastLogName;

namespace {

// Log data and device events go out by two routes, which report their results differently. On the
// agent route the Vorcast holds a FakeAgent, or nothing, and the error is the call's return value.
// On the direct route the Vorcast holds nothing, the driver client comes with each call and the
// answer arrives through an Outcome, so a test waits on it before reading what the mock cloud
// received. The mock's verdicts, its injected faults and the device token source outlast a single
// send, so they are put back by the test or by the fixture's TearDown.
const VorcastLogName kFwinfo{"qvn.log", "fwinfo"};
const VorcastLogName kPoolStats{"qvn.log", "pool_stats"};

// Builds the same event for each caller, with only the device id changing. The metadata is filled
// by position: the fourth value, "5.6", is what DeviceEventReachesTheMock expects as
// data.qvn_version, so a change here must be made there too.
quiven::DeviceEvtVCData<quiven::Device1PodMetadata> powerOnEvent(const std::string& fguid)
{
    quiven::Device1PodMetadata metadata{Date(std::chrono::seconds(1700000000)), "mac_1.2", "mac_3.4", "5.6", "Mac", "mac_14"};
    return quiven::create1PodDeviceEvtData("mguid-1", fguid, metadata, false);
}

class VorcastSendersTest : public SendersFixture {};

TEST(VorcastNames, TextsOfTheSharedTypes)
{
    // The two parts are joined by a dot, "qvn.log" and "fwinfo" giving "qvn.log.fwinfo". The same
    // text serves as the metadata key of a sent event and as its name in the log lines.
    EXPECT_EQ(kFwinfo.description(), "qvn.log.fwinfo");
    EXPECT_EQ((VorcastLogName{VorcastLogName::hostLog(), VorcastLogName::hostOSLog()}.description()), "host.log.host_oslog");
    // The table keeps addresses, which works only because the accessors return references to
    // lasting strings and not temporaries.
    const std::vector<std::pair<const std::string*, const char*>> constants{
        {&VorcastLogName::qvnLog(), "qvn.log"},          {&VorcastLogName::hostLog(), "host.log"},
        {&VorcastLogName::hostInfo(), "host_info"},      {&VorcastLogName::hostOSLog(), "host_oslog"},
        {&VorcastLogName::hostPanic(), "host_panic"},    {&VorcastLogName::hostCapture(), "host_capture"},
        {&VorcastLogName::hostFaults(), "host_faults"}};
    for (const auto& [value, text] : constants)
        EXPECT_EQ(*value, text);
    // Made once: the same object on every use.
    EXPECT_EQ(&VorcastLogName::hostInfo(), &VorcastLogName::hostInfo());

    const std::vector<std::tuple<VorcastError, const char*, const char*>> errors{
        {VorcastError::noAccessToken(), "VORCAST_ERROR_NO_ACCESS_TOKEN", "quiven Cloud access token is missing."},
        {VorcastError::logEventRejected(), "VORCAST_ERROR_EVENT_REJECTED", "Log event was rejected by quiven Cloud."},
        {VorcastError::noHandler(), "VORCAST_ERROR_NO_HANDLER", "No active connection to daemon."}};
    for (const auto& [error, code, text] : errors) {
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.localizedDescription(), text);
    }
    EXPECT_NE(VorcastError::noHandler(), VorcastError::noAccessToken());

    // Each reason is taken to its text and back. The texts are not the case names: periodic is
    // written as PERIODIC_USER.
    for (auto [reason, text] : {std::pair{quiven::VorcastReason::fault, "FAULT"},
                                std::pair{quiven::VorcastReason::periodic, "PERIODIC_USER"},
                                std::pair{quiven::VorcastReason::forcedPeriodic, "PERIODIC_FORCED"}}) {
        EXPECT_EQ(quiven::rawValue(reason), text);
        EXPECT_EQ(quiven::vorcastReasonFromRaw(text), reason);
    }
    // Only a whole text matches: "PERIODIC" begins two of the texts above and still gives nothing.
    EXPECT_FALSE(quiven::vorcastReasonFromRaw("PERIODIC"));
    EXPECT_EQ(quiven::vorcastTriggerFromRaw("DEVICE_ATTACH"), quiven::VorcastTrigger::deviceAttach);
    // Upper and lower case count as different.
    EXPECT_FALSE(quiven::vorcastTriggerFromRaw("device_attach"));
}

TEST(VorcastNames, CorrelationIDDropsTheFractionOfTheSecond)
{
    using namespace std::chrono;
    // The time is 1700000123.9 seconds. It is cut and not rounded, which would give 1700000124, so
    // two ids made for the same device and prefix within one second are equal.
    const Date at = Date(seconds(1700000123) + milliseconds(900));
    EXPECT_EQ(Vorcast::makeCorrelationID("1pod", "F-1", at), "1pod_F-1_1700000123");
    EXPECT_EQ(Vorcast::makeCorrelationID("1pod", "F-1", Date(seconds(1700000123))), "1pod_F-1_1700000123");
    const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // Without a time argument the current time is used. "x_F_" is four characters long, so
    // substr(4) leaves only the number, which may differ by up to five seconds from the clock read
    // just before.
    const std::string made = Vorcast::makeCorrelationID("x", "F");
    ASSERT_EQ(made.rfind("x_F_", 0), 0u);
    EXPECT_LE(std::abs(std::stoll(made.substr(4)) - now), 5);
}

TEST(VorcastNames, EventsOfOneProcessNeverShareAMillisecond)
{
    // Four threads take 200 times each, so 800 calls must give 800 different milliseconds. Plain
    // clock reads would repeat, since many calls can fall within one millisecond.
    std::mutex mutex;
    std::set<int64_t> seen;
    size_t made = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The time is taken before the lock, so the threads compete inside nextEventTime;
                // the mutex guards only the set and the counter.
                const Date ts = Vorcast::nextEventTime();
                std::lock_guard lock(mutex);
                // Cut to whole milliseconds, so two times that differ only by microseconds count
                // as the same and fail the test.
                seen.insert(std::chrono::duration_cast<std::chrono::milliseconds>(ts.time_since_epoch()).count());
                ++made;
            }
        });
    // After the joins no thread touches seen or made, so they can be read without the lock.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen.size(), made);
}

TEST_F(VorcastSendersTest, WithoutAHandlerTheDocumentIsStillReadFirst)
{
    // There is no agent, so the error that comes back shows the order of the checks: bad JSON
    // gives a VorcastDataError, and only a readable document gets as far as the missing handler.
    const Vorcast vc{nullptr};
    auto bad = vc.sendLogDataUserAuth(kDorvex, kFwinfo, "{not json", "c-1");
    ASSERT_TRUE(bad);
    EXPECT_NE(bad->as<VorcastDataError>(), nullptr) << bad->code();
    EXPECT_TRUE(logged("Vorcast.sendLogDataUserAuth failed to decode data qvn.log.fwinfo to JSONValue: "));
    // This has to be checked before the next send, which does log that line.
    EXPECT_FALSE(logged("failed to set up XPC connection to VorcastService"));

    auto good = vc.sendLogDataUserAuth(kDorvex, kFwinfo, R"({"qvn": {"version": "1.0"}})", "c-1");
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->is(VorcastError::noHandler()));
    EXPECT_TRUE(loggedLine("failed to set up XPC connection to VorcastService"));

    // There is no document to read here, so the missing handler is reported at once.
    auto process = vc.processEventsNow();
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->is(VorcastError::noHandler()));
}

TEST_F(VorcastSendersTest, AgentRouteHandsTheEventWithTheHostOver)
{
    // The test keeps its own share of the agent, to look at what the sender handed over.
    auto agent = std::make_shared<FakeAgent>();
    const Vorcast vc{agent};
    // Two names of each kind pin the flag: pool_stats and CTLR_NS_STATS are marked as flattenable,
    // fwinfo and host_info are not.
    const struct {
        VorcastLogName name;
        bool flattenable;
    } cases[] = {{kPoolStats, true}, {kFwinfo, false}, {{"qvn.log", "CTLR_NS_STATS"}, true}, {{"host.log", "host_info"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.description());
        // An empty result means success. The event is read straight after the call with no wait,
        // so the agent must have been handed it before the call returns.
        EXPECT_FALSE(vc.sendLogDataUserAuth(kDorvex, c.name, R"({"a": [1, 2]})", "corr-7"));
        const json event = agent->events().back();
        const json& data = event["evt_data"];
        EXPECT_EQ(data["evt_type"], "DCSM_GENERAL_METADATA");
        // In nlohmann's brace form a list of pairs that begin with a string becomes an object,
        // while {1, 2} stays an array. For the first case this reads {"qvn.log.pool_stats": {"a":
        // [1, 2]}}.
        EXPECT_EQ(data["metadata"], (json{{c.name.description(), {{"a", {1, 2}}}}}));
        EXPECT_EQ(data["metadata_key_attrs"]["flattenable_dict"], c.flattenable);
        EXPECT_EQ(event["device_id"], kDorvex);
        EXPECT_EQ(event["evt_sub"], std::string("qcsn_") + kDorvex);
        EXPECT_EQ(event["correlation_id"], "corr-7");
        // The host's name, and the id the stand-in's driver gives this host.
        const auto hostID = quiven::kextHostID();
        ASSERT_TRUE(hostID);
        // Without this check, an empty id on both sides would pass as a match below.
        EXPECT_FALSE(hostID->empty());
        EXPECT_EQ(event["hostid"], *hostID);
        EXPECT_EQ(event["hostname"], quiven::hostName().value_or(""));
    }
    EXPECT_EQ(agent->events().size(), std::size(cases));
    EXPECT_FALSE(vc.processEventsNow());
    // One request after four sends: handing over an event does not ask the agent to process its
    // queue, so a caller who wants that has to call processEventsNow.
    EXPECT_EQ(agent->processed.load(), 1);

    // Empty data is no JSON document on this route.
    auto empty = vc.sendLogDataUserAuth(kDorvex, kFwinfo, "", "corr-7");
    // The direct route differs: there, empty data ends without an error and with nothing sent, as
    // DirectLogWithEmptyOrBadDataSendsNothing shows.
    ASSERT_TRUE(empty);
    EXPECT_NE(empty->as<VorcastDataError>(), nullptr);
    EXPECT_EQ(agent->events().size(), std::size(cases));
}

TEST_F(VorcastSendersTest, DirectLogReachesTheMockUnderTheDevicesOwnToken)
{
    Outcome done;
    Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kFwinfo, R"({"qvn": {"version": "2.1"}})", "corr-d",
                                           done.completion());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.error()) << done.error()->localizedDescription();
    EXPECT_TRUE(loggedLine("Vorcast.sendLogDataDeviceAuth: event qvn.log.fwinfo accepted"));

    const auto sent = submissions(kDorvex);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["status"], 200);
    // Reads the access token stored under the device's own subject; the request's header must
    // carry that very token.
    const auto token = stored(sub(kDorvex), quiven::KeychainItem::accessTokenAPI);
    ASSERT_TRUE(token);
    EXPECT_EQ(sent[0]["headers"].value("authorization", ""), "Bearer " + *token);
    const auto events = submittedEvents(kDorvex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["evt_data"]["metadata"], (json{{"qvn.log.fwinfo", {{"qvn", {{"version", "2.1"}}}}}}));
    EXPECT_EQ(events[0]["evt_data"]["metadata_key_attrs"]["flattenable_dict"], false);
    EXPECT_EQ(events[0]["evt_sub"], std::string("qcsn_") + kDorvex);
    EXPECT_EQ(events[0]["correlation_id"], "corr-d");
    // Only the agent route names the host.
    EXPECT_FALSE(events[0].contains("hostname") && !events[0]["hostname"].is_null());
    // A missing member and a null one both count as unnamed, so the check does not depend on how
    // an empty value is encoded.
    EXPECT_FALSE(events[0].contains("hostid") && !events[0]["hostid"].is_null());
    EXPECT_EQ(done.calls(), 1);
}

TEST_F(VorcastSendersTest, DirectLogWithEmptyOrBadDataSendsNothing)
{
    Outcome empty;
    Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kFwinfo, "", "c", empty.completion());
    // There is no wait, because the completion has to run before the send returns. Empty data
    // counts as nothing to do and not as a failure.
    ASSERT_EQ(empty.calls(), 1);
    EXPECT_FALSE(empty.error());

    Outcome bad;
    // The array is cut off after its comma, so the text is not empty but cannot be parsed, and
    // this time the completion gets an error.
    Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kFwinfo, "[1,", "c", bad.completion());
    ASSERT_EQ(bad.calls(), 1);
    ASSERT_TRUE(bad.error());
    EXPECT_NE(bad.error()->as<VorcastDataError>(), nullptr);
    EXPECT_TRUE(logged("Vorcast.sendLogDataDeviceAuth failed to decode data qvn.log.fwinfo to JSONValue: "));

    // The data is judged first: neither send left a request at the mock or moved signs() from
    // zero.
    EXPECT_TRUE(requests("/devices/").empty());
    EXPECT_EQ(signs(), 0u);
}

TEST_F(VorcastSendersTest, RejectedLogEventIsReportedButADeviceEventIsNot)
{
    // The count of two covers both sends below, so the log event and the device event meet the
    // same verdict.
    ASSERT_FALSE(mock().control({{"op", "events.verdicts"}, {"fguid", kDorvex}, {"reject", 2}}).contains("error"));
    Outcome log;
    Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kPoolStats, R"({"n": 1})", "c", log.completion());
    ASSERT_TRUE(log.wait());
    ASSERT_TRUE(log.error());
    EXPECT_TRUE(log.error()->is(VorcastError::logEventRejected()));
    EXPECT_TRUE(loggedLine("Vorcast.sendLogDataDeviceAuth: failed to submit event qvn.log.pool_stats: rejected"));

    Outcome event;
    Vorcast{nullptr}.sendEventDeviceAuth(kDorvex, client, powerOnEvent(kDorvex), "c", event.completion());
    ASSERT_TRUE(event.wait());
    // A rejection is an error for log data only. A caller of sendEventDeviceAuth cannot learn of
    // it from the completion.
    EXPECT_FALSE(event.error());
    // Both submissions arrived, so the device event's missing error does not come from its never
    // having been sent.
    EXPECT_EQ(submissions(kDorvex).size(), 2u);
    // The same op without a reject count takes the verdicts back.
    mock().control({{"op", "events.verdicts"}, {"fguid", kDorvex}});
    EXPECT_EQ(log.calls(), 1);
    EXPECT_EQ(event.calls(), 1);
}

TEST_F(VorcastSendersTest, DeviceEventReachesTheMock)
{
    Outcome done;
    // The correlation id is free text to the sender and must arrive unchanged.
    Vorcast{nullptr}.sendEventDeviceAuth(kDorvex, client, powerOnEvent(kDorvex), "1pod_x", done.completion());
    ASSERT_TRUE(done.wait());
    EXPECT_FALSE(done.error()) << done.error()->localizedDescription();
    const auto events = submittedEvents(kDorvex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["evt_data"]["evt_type"], "DEVICE_EVENT");
    EXPECT_EQ(events[0]["evt_data"]["event"], "hw.1pod");
    EXPECT_EQ(events[0]["evt_data"]["data"]["qvn_version"], "5.6");
    EXPECT_EQ(events[0]["correlation_id"], "1pod_x");
    EXPECT_EQ(events[0]["device_id"], kDorvex);
    EXPECT_FALSE(events[0].contains("hostid") && !events[0]["hostid"].is_null());
}

TEST_F(VorcastSendersTest, ApiAndTransportErrorsReachTheCompletion)
{
    const std::string route = "POST /devices/v2/device/*/events";
    struct Case {
        const char* name;
        json inject;
    };
    // The first case answers with a named error class, which becomes a DeviceAPIError; the second
    // drops the request, which becomes a CloudAPIError. Each fault has to last through both sends
    // of its case, hence the count of -1 and the clearing at the end of the loop.
    const Case cases[] = {
        {"api error", {{"route", route}, {"kind", "status"}, {"status", 400}, {"error_class", "DeviceDNEError"}, {"count", -1}}},
        {"transport", {{"route", route}, {"kind", "drop"}, {"count", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inject(c.inject);
        Outcome log;
        Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kFwinfo, R"({"n": 1})", "c", log.completion());
        ASSERT_TRUE(log.wait());
        ASSERT_TRUE(log.error());
        EXPECT_TRUE(logged("Vorcast.sendLogDataDeviceAuth: failed to submit event qvn.log.fwinfo: " +
                           log.error()->localizedDescription()));
        Outcome event;
        Vorcast{nullptr}.sendEventDeviceAuth(kDorvex, client, powerOnEvent(kDorvex), "c", event.completion());
        ASSERT_TRUE(event.wait());
        ASSERT_TRUE(event.error());
        EXPECT_TRUE(logged("Vorcast.sendEventDeviceAuth: failed to submit event hw.1pod: " +
                           event.error()->localizedDescription()));
        // The name is a plain character pointer; wrapping it in a string compares the text and not
        // the address.
        if (std::string(c.name) == "api error") {
            EXPECT_NE(log.error()->as<quiven::DeviceAPIError>(), nullptr);
            EXPECT_NE(event.error()->as<quiven::DeviceAPIError>(), nullptr);
        } else {
            EXPECT_NE(log.error()->as<quiven::CloudAPIError>(), nullptr);
            EXPECT_NE(event.error()->as<quiven::CloudAPIError>(), nullptr);
        }
        // Cleared within the loop, so the first case's fault cannot answer the second case's
        // requests.
        mock().control({{"op", "inject"}, {"clear", true}});
        EXPECT_EQ(log.calls(), 1);
        EXPECT_EQ(event.calls(), 1);
    }
}

TEST_F(VorcastSendersTest, WithoutADeviceTokenNothingIsSent)
{
    // The identity of a device that is not attached fails with its own error.
    Outcome unknown;
    Vorcast{nullptr}.sendLogDataDeviceAuth(kUnknown, client, kFwinfo, R"({"n": 1})", "c", unknown.completion());
    ASSERT_TRUE(unknown.wait());
    ASSERT_TRUE(unknown.error());
    // The identity's own error is passed on as it is; noAccessToken is for an answer that has
    // neither token nor error, as tried next.
    EXPECT_FALSE(unknown.error()->is(VorcastError::noAccessToken()));
    EXPECT_TRUE(loggedLine("Vorcast.sendLogDataDeviceAuth: no access token: " + unknown.error()->localizedDescription()));

    // Neither a token nor an error, which the identity itself never answers.
    Vorcast::setDeviceTokenSource([](const std::string&, std::shared_ptr<quiven::DriverClient>,
                                     Vorcast::TokenCompletion done) { done(std::nullopt, std::nullopt); });
    // The token source belongs to the class and not to one object, so all three temporary senders
    // below use it, until SendersFixture::TearDown resets it.
    Outcome log, event, blob;
    Vorcast{nullptr}.sendLogDataDeviceAuth(kDorvex, client, kFwinfo, R"({"n": 1})", "c", log.completion());
    Vorcast{nullptr}.sendEventDeviceAuth(kDorvex, client, powerOnEvent(kDorvex), "c", event.completion());
    Vorcast{nullptr}.sendBlobDataDeviceAuth<std::string>(kDorvex, client, "b-1", quiven::DateClock::now(),
                                                         "application/vnd.quiven.generic+gzip", "bytes", "c",
                                                         std::nullopt, blob.completion());
    for (const Outcome* o : {&log, &event, &blob}) {
        // The source above answers within the call, so each completion has already run once and no
        // wait is needed.
        ASSERT_EQ(o->calls(), 1);
        ASSERT_TRUE(o->error());
        EXPECT_TRUE(o->error()->is(VorcastError::noAccessToken()));
    }
    // The lines end after the colon and the space, since there is no error to describe. loggedLine
    // compares whole lines, so any text added there would fail.
    EXPECT_TRUE(loggedLine("Vorcast.sendLogDataDeviceAuth: no access token: "));
    EXPECT_TRUE(loggedLine("Vorcast.sendEventDeviceAuth: no access token: "));
    EXPECT_TRUE(loggedLine("Vorcast.sendBlobDataDeviceAuth: no access token: "));
    // This covers the whole test: neither the send for the unknown device nor the three without a
    // token reached the device routes.
    EXPECT_TRUE(requests("/devices/").empty());
}

}  // namespace
