// One table of watch-list messages and the frame or error each gives, in text and JSON form,
// and the metrics record.
#include "cloud/models/DeviceWatchlistChannelFrame.h"
#include "cloud/models/DeviceWatchlistChannelStatus.h"
#include "cloud/models/DeviceWatchlistMetricsDTO.h"

#include "ModelsTestSupport.h"
#include "telemetryevents/VorcastEventSamples.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::models_test;
using namespace quiven::vorcast_samples;

namespace {

// "helo <text>", "err none", "err <error_class>", "accept", "evt <event type>", or the error:
// "decodeFailed", "decoding <path>: <message>", "value <message>".
std::string frameSummary(const std::string& message)
{
    auto frame = DeviceWatchlistChannelFrame::decode(message);
    // The error holds one of several types. A cloud error other than decodeFailed gets the prefix
    // "cloud", which no row of the table expects, so it shows up as a mismatch with its reason in
    // the test output.
    if (!frame) {
        if (const auto* cloud = std::get_if<CloudAPIError>(&frame.error()))
            return cloud->kind() == CloudAPIError::Case::decodeFailed ? "decodeFailed" : "cloud " + cloud->failureReason();
        if (std::holds_alternative<json::DecodeError>(frame.error()))
            return "decoding " + describe(frame.error());
        return "value " + describe(frame.error());
    }
    switch (frame->kind()) {
    case DeviceWatchlistChannelFrame::Kind::helo: return "helo " + *frame->heloText();
    case DeviceWatchlistChannelFrame::Kind::err:
        // There are two levels here: the outer one is read because the frame is of the err kind,
        // and the inner one is empty when the server sent no error body, which gives "err none".
        return *frame->serverError() ? "err " + (*frame->serverError())->errorClass : "err none";
    case DeviceWatchlistChannelFrame::Kind::evt: return "evt " + std::string(rawValue((*frame->event())->getEventType()));
    case DeviceWatchlistChannelFrame::Kind::accept: return "accept";
    }
    // Reached only if the kind matches none of the cases above; the text differs from every
    // expected summary, so the row fails.
    return "no kind";
}

const std::string kServerError =
    R"({"error_class":"DeviceDNEError","error":"not_found","error_description":"The requested device doesn't exist."})";

}  // namespace

// In text form, white space around the message is dropped but spaces inside the text stay, as
// "spaced  out" shows. The body must follow the status word after a space: a tab or line break
// after EVT makes the whole message be read as JSON, which fails. So do a lower-case word and an
// empty message. ERR may stand alone, HELO and EVT may not, and ACCEPT ignores what follows it.
TEST(WatchlistFrameTest, MessagesGiveTheirFrameOrError)
{
    const std::string deviceEvt = deviceEvent(deviceEventData(kFirstPowerOnData));
    // In JSON form a list gives the status, then the body, and ignores the rest. An object may
    // name the status channel_status, status or type, and the body data or payload; a status of 1
    // is passed over in favour of a type that is a known word. An empty HELO text is accepted
    // here, unlike a bare HELO in text form. Error paths start at the body, not at the message, so
    // a faulty event gives $.evt_data in both forms.
    const struct {
        std::string message;
        std::string frame;
    } cases[] = {
        // Text form.
        {"HELO hello world", "helo hello world"},
        {" \r\n HELO   spaced  out \t\n", "helo spaced  out"},
        {"HELO\u00a0", "decodeFailed"},
        {"HELO", "decodeFailed"},
        {"ERR", "err none"},
        {"ERR null", "err none"},
        {"ERR     ", "err none"},
        {"ERR " + kServerError, "err DeviceDNEError"},
        {R"(ERR {"error_class":"X"})", "decoding $.error: required key is missing"},
        {"ERR oops", "decoding $: not valid JSON"},
        {"ACCEPT", "accept"},
        {"ACCEPT any text at all", "accept"},
        {"EVT", "decodeFailed"},
        {"EVT " + kGeneralMetadataEvent, "evt DCSM_GENERAL_METADATA"},
        {"EVT\n" + deviceEvt, "decoding $: not valid JSON"},
        {"EVT " + deviceEvt, "evt DEVICE_EVENT"},
        {"EVT {\"evt_data\":{}}", "decoding $.evt_data.evt_type: required key is missing"},
        {"EVT\t" + kGeneralMetadataEvent, "decoding $: not valid JSON"},
        {"evt " + kGeneralMetadataEvent, "decoding $: not valid JSON"},
        {"HELO \xff", "decoding $: not valid JSON"},
        {"", "decoding $: not valid JSON"},
        // JSON form.
        {R"(["ACCEPT"])", "accept"},
        {R"(["HELO"])", "decodeFailed"},
        {R"(["HELO","hi",3])", "helo hi"},
        {"[]", "decodeFailed"},
        {"[1]", "decodeFailed"},
        {R"(["NOPE","x"])", "decodeFailed"},
        {R"({"channel_status":"ERR","data":null})", "err none"},
        {R"({"type":"ERR","payload":)" + kServerError + "}", "err DeviceDNEError"},
        {R"(["ERR",7])", "decoding $: expected an object, found an integer"},
        {R"({"status":1,"type":"ACCEPT"})", "accept"},
        {R"({"payload":"x"})", "decodeFailed"},
        {R"({"status":"EVT","context":null,"payload":)" + kGeneralMetadataEvent + "}", "decodeFailed"},
        {R"({"status":"EVT","data":)" + deviceEvt + "}", "evt DEVICE_EVENT"},
        {R"(["EVT",)" + kGeneralMetadataEvent + "]", "evt DCSM_GENERAL_METADATA"},
        {R"(["EVT",{"x":1}])", "decoding $.evt_data: required key is missing"},
        {R"(["EVT",)" + withEventDataKey(kGeneralMetadataEvent, "metadata", "null") + "]",
         "value could not decode a valid JSONValue"},
        {R"(["EVT"])", "decodeFailed"},
        {R"({"status":"HELO","payload":""})", "helo "},
        {R"({"status":"HELO","payload":5})", "decodeFailed"},
        {"5", "decodeFailed"},
        {R"("HELO")", "decodeFailed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frameSummary(c.message), c.frame) << c.message;
}

// Every status must survive the way to its word and back.
TEST(WatchlistFrameTest, StatusWordsMatchExactly)
{
    for (auto status : {DeviceWatchlistChannelStatus::helo, DeviceWatchlistChannelStatus::err,
                        DeviceWatchlistChannelStatus::accept, DeviceWatchlistChannelStatus::evt})
        EXPECT_EQ(deviceWatchlistChannelStatusFromRaw(rawValue(status)), status);
    // The lookup neither trims, folds case nor accepts a longer word, so a caller has to cut out
    // the exact word first.
    for (const char* text : {"helo", "ERR ", " EVT", "ACCEPTED", ""})
        EXPECT_FALSE(deviceWatchlistChannelStatusFromRaw(text)) << text;
}

// Both counts are required integers: zero is written like any other number, null is as bad as
// missing, and neither the text "2" nor 2.5 is converted.
TEST(WatchlistFrameTest, MetricsNeedBothCounts)
{
    expectRoundTrip<DeviceWatchlistMetricsDTO>(R"({"watchers":2,"updaters":1})");
    EXPECT_EQ(json::encode(DeviceWatchlistMetricsDTO{0, 0}), R"({"watchers":0,"updaters":0})");
    EXPECT_EQ(failurePath<DeviceWatchlistMetricsDTO>(R"({"watchers":2})"), "$.updaters");
    EXPECT_EQ(failurePath<DeviceWatchlistMetricsDTO>(R"({"watchers":2,"updaters":null})"), "$.updaters");
    EXPECT_EQ(failurePath<DeviceWatchlistMetricsDTO>(R"({"watchers":"2","updaters":1})"), "$.watchers");
    EXPECT_EQ(failurePath<DeviceWatchlistMetricsDTO>(R"({"watchers":2.5,"updaters":1})"), "$.watchers");
}
