// The records of the devices API as tables: JSON in, the record or the error out; the record
// in, the exact JSON out. Also the event list that mixes both kinds of event, and the first
// power-on data the application builds.
#include "telemetryevents/BlobUploadRecords.h"
#include "telemetryevents/Create1PodDeviceEvtData.h"
#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/DeviceEventResponse.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"
#include "telemetryevents/DeviceVorcastEventList.h"
#include "telemetryevents/VorcastEventDecoder.h"
#include "telemetryevents/VorcastEventSubmission.h"

#include "telemetryevents/VorcastEventSamples.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

using namespace quiven;
using namespace quiven::vorcast_samples;

namespace {

// A text that is not a valid time throws in value(), so a mistyped constant fails the test instead
// of giving a wrong date.
Date at(const char* text) { return fromRfc3339(text).value(); }

// What decoding the text gives: "ok" or the error's path and message.
template <class T>
std::string outcome(const std::string& text)
{
    // Success and failure both become text, so one table column can hold either. An error's text
    // starts with its path, as in "$.results[0].data: required value is null", and so cannot be
    // mistaken for "ok".
    auto r = json::decode<T>(text);
    return r ? "ok" : r.error().describe();
}

// The accepted record has milliseconds and the rejected one has whole seconds, so the identifiers
// checked later cover both ways of writing a time.
const std::string kAccepted = R"({"device_id":"ABC","ts":"2025-01-02T03:04:05.678Z","evt_type":"DEVICE_EVENT","evt_sub":"qcsn_ABC"})";
const std::string kRejected =
    R"({"device_id":"ABC","ts":"2025-01-02T03:04:05Z","evt_type":"DCSM_GENERAL_METADATA","evt_sub":"qcsn_ABC",)"
    R"("rejection_reason":"late","retryable":true})";

// Changes one top-level key of a JSON object and returns the new text; an empty valueJSON removes
// the key. To change a record inside a list or page, apply this to the record first and then put
// the result into the outer text.
std::string withMember(const std::string& object, const std::string& key, const std::string& valueJSON)
{
    // The ordered type keeps the keys in their written order: a replaced key stays in its place
    // and a new one goes to the end. The plain nlohmann::json type would sort them.
    auto document = nlohmann::ordered_json::parse(object);
    if (valueJSON.empty())
        document.erase(key);
    else
        document[key] = nlohmann::ordered_json::parse(valueJSON);
    return document.dump();
}

}  // namespace

// Both lists must be present even when they are empty, and one faulty record in either list fails
// the whole verdict. The error path gives the list, the index and the key.
TEST(TelemetryRecordsTest, SubmissionVerdictsReadAsTheirTableSays)
{
    // Each faulty text differs from an accepted one in a single point, so the message can be tied
    // to that point. Texts are not converted to Booleans, and a time needs its zone.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"two empty lists", R"({"accepted_evts":[],"rejected_evts":[]})", "ok"},
        {"one of each", R"({"accepted_evts":[)" + kAccepted + R"(],"rejected_evts":[)" + kRejected + "]}", "ok"},
        {"unknown keys are ignored", R"({"accepted_evts":[],"rejected_evts":[],"extra":1})", "ok"},
        {"no rejected_evts", R"({"accepted_evts":[]})", "$.rejected_evts: required key is missing"},
        {"rejected_evts null", R"({"accepted_evts":[],"rejected_evts":null})", "$.rejected_evts: required value is null"},
        {"no retryable", R"({"accepted_evts":[],"rejected_evts":[)" + withMember(kRejected, "retryable", "") + "]}",
         "$.rejected_evts[0].retryable: required key is missing"},
        {"retryable as text",
         R"({"accepted_evts":[],"rejected_evts":[)" + withMember(kRejected, "retryable", R"("yes")") + "]}",
         "$.rejected_evts[0].retryable: expected a Boolean, found text"},
        {"unknown evt_type", R"({"accepted_evts":[)" + withMember(kAccepted, "evt_type", R"("OTHER")") + R"(],"rejected_evts":[]})",
         R"($.accepted_evts[0].evt_type: unknown value "OTHER")"},
        {"ts without zone", R"({"accepted_evts":[)" + withMember(kAccepted, "ts", R"("2025-01-02T03:04:05")") + R"(],"rejected_evts":[]})",
         "$.accepted_evts[0].ts: Invalid date: 2025-01-02T03:04:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome<VorcastEventSubmission>(c.text), c.expected) << c.name;

    // The second accepted record is the first with its time moved to 03:04:06.000, so nothing but
    // the time can make the two identifiers differ.
    auto verdict = json::decode<VorcastEventSubmission>(R"({"accepted_evts":[)" + kAccepted + "," +
                                                        withMember(kAccepted, "ts", R"("2025-01-02T03:04:06.000Z")") +
                                                        R"(],"rejected_evts":[)" + kRejected + "]}");
    ASSERT_TRUE(verdict);
    // This stops the test when the count is wrong, before the elements are indexed below.
    ASSERT_EQ(verdict->acceptedEvents.size(), 2u);
    // Same device, subject and type, other times: two identifiers, as the stored events have.
    EXPECT_EQ(verdict->acceptedEvents[0].uniqueID(), "ABC_2025-01-02T03:04:05.678Z_qcsn_ABC_DEVICE_EVENT");
    EXPECT_EQ(verdict->acceptedEvents[1].uniqueID(), "ABC_2025-01-02T03:04:06.000Z_qcsn_ABC_DEVICE_EVENT");
    const auto& rejected = verdict->rejectedEvents.at(0);
    // The text has "03:04:05Z", but the identifier always has three decimals, so it reads
    // "03:04:05.000Z". The rejection reason and the retryable flag are no part of it.
    EXPECT_EQ(rejected.uniqueID(), "ABC_2025-01-02T03:04:05.000Z_qcsn_ABC_DCSM_GENERAL_METADATA");
    EXPECT_EQ(rejected.rejectionReason, "late");
    EXPECT_TRUE(rejected.retryable);
}

TEST(TelemetryRecordsTest, DeviceEventPagesReadAsTheirTableSays)
{
    // The keys stand in the order the writer uses and the time has milliseconds, so this text
    // serves both as input and as the exact output expected further down.
    const std::string record =
        R"({"data":{"rpm":0},"resolved":false,"event":"fan.stall","mguid":"M-1","fguid":"ABC",)"
        R"("ts":"2024-06-01T08:00:00.000Z","visible":true,"prio":"med"})";
    // The rest must bring its own leading comma, because it follows the closed results list
    // directly. An empty rest gives a page with nothing but results, which is how the missing
    // "more_results" is tested.
    auto page = [](const std::string& results, const std::string& rest) {
        return R"({"results":[)" + results + "]" + rest + "}";
    };
    // "data" takes an array, a text, a number or a truth value, but not null. The marker may be
    // null or missing, while "more_results" is required. The last case puts a good record before
    // the bad one, so the path must say results[1].
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"no marker", page(record, R"(,"more_results":false)"), "ok"},
        {"marker null", page(record, R"(,"more_results":false,"page_marker":null)"), "ok"},
        {"no more_results", page(record, ""), "$.more_results: required key is missing"},
        {"data an array", page(withMember(record, "data", "[1]"), R"(,"more_results":false)"), "ok"},
        {"data a text", page(withMember(record, "data", R"("x")"), R"(,"more_results":false)"), "ok"},
        {"data a number", page(withMember(record, "data", "5"), R"(,"more_results":false)"), "ok"},
        {"data a truth value", page(withMember(record, "data", "true"), R"(,"more_results":false)"), "ok"},
        {"data null", page(withMember(record, "data", "null"), R"(,"more_results":false)"),
         "$.results[0].data: required value is null"},
        {"evt_type and others ignored", page(withMember(withMember(record, "evt_type", R"("DEVICE_EVENT")"), "x", "1"),
                                             R"(,"more_results":true,"page_marker":"1")"),
         "ok"},
        {"prio high", page(withMember(record, "prio", R"("high")"), R"(,"more_results":false)"),
         R"($.results[0].prio: unknown value "high")"},
        {"a blank for the T", page(withMember(record, "ts", R"("2024-06-01 08:00:00Z")"), R"(,"more_results":false)"),
         "$.results[0].ts: Invalid date: 2024-06-01 08:00:00Z"},
        {"one bad element fails the page", page(record + "," + withMember(record, "visible", ""), R"(,"more_results":false)"),
         "$.results[1].visible: required key is missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome<DeviceEventResponse>(c.text), c.expected) << c.name;

    auto read = json::decode<DeviceEventResponse>(page(record, R"(,"more_results":true,"page_marker":"7")"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->more);
    // The marker is text even when it looks like a number: "7" is compared as a string.
    EXPECT_EQ(read->pageMarker, "7");
    const DeviceEventRecord& one = read->results.at(0);
    EXPECT_EQ(one.event, "fan.stall");
    EXPECT_EQ(one.priority, EventPriority::medium);
    // Written back: "data" and "resolved" first, then the record's keys, nothing absent.
    EXPECT_EQ(json::tryEncode(one).value(), record);
    // Data that JSON cannot hold fails the writing, with its reason.
    DeviceEventRecord unwritable = one;
    // The rest of the record has just been written without error, so the infinite number alone
    // causes the failure. JSON has no form for infinity.
    unwritable.data = JSONValue::object({{"rpm", std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(json::tryEncode(unwritable).error().message, "Unable to encode a number that is not finite in JSON.");
}

TEST(TelemetryRecordsTest, BlobUploadRecordsReadAndWriteAsTheirTablesSay)
{
    // This one time is used in all the request bodies below; it is given in whole seconds and
    // written with ".000".
    const Date noon = at("2024-05-01T12:00:00Z");
    // Minimal start body: the four required keys only.
    EXPECT_EQ(json::encode(DCSMStartBlobUploadBody<std::string>{"log.tgz", noon, 12, "application/gzip", {}, {}}),
              R"({"blob_id":"log.tgz","ts":"2024-05-01T12:00:00.000Z","size":12,"content_type":"application/gzip"})");
    // An empty metadata map is still a value and is written as {}, whereas the unset one above
    // leaves the key out. A size of 0 is written as well.
    EXPECT_EQ(json::encode(DCSMStartBlobUploadBody<std::string>{"b", noon, 0, "t", "C-1",
                                                                std::map<std::string, std::string>{}}),
              R"({"blob_id":"b","ts":"2024-05-01T12:00:00.000Z","size":0,"content_type":"t","correlation_id":"C-1","metadata":{}})");
    // The template argument is the type of the metadata values, so with int64_t the 3 is written
    // as a number and not as text.
    EXPECT_EQ(json::encode(DCSMStartBlobUploadBody<int64_t>{"b", noon, 1, "t", {}, std::map<std::string, int64_t>{{"n", 3}}}),
              R"({"blob_id":"b","ts":"2024-05-01T12:00:00.000Z","size":1,"content_type":"t","metadata":{"n":3}})");
    // Unlike metadata, "etags" has no absent state: an empty list is written as [].
    EXPECT_EQ(json::encode(DCSMCompleteBlobUploadBody{"b", noon, {}, {}}),
              R"({"blob_id":"b","ts":"2024-05-01T12:00:00.000Z","etags":[]})");
    // The quotation marks belong to the etag values themselves, so they must come out escaped in
    // the JSON and not be stripped.
    EXPECT_EQ(json::encode(DCSMCompleteBlobUploadBody{"b", noon, {"\"e1\"", "\"e2\""}, "C-1"}),
              R"({"blob_id":"b","ts":"2024-05-01T12:00:00.000Z","etags":["\"e1\"","\"e2\""],"correlation_id":"C-1"})");

    // The "ts" has whole seconds here, so encoding the decoded answer cannot give back this same
    // text; the expected output below has ".000Z".
    const std::string start =
        R"({"device_id":"ABC","blob_id":"b","ts":"2024-05-01T12:00:00Z","correlation_id":"C-1","upload_id":"U-1",)"
        R"("upload_part_size":5,"upload_part_urls":["https://s.test/blob/U-1/1?sig=x"]})";
    // The correlation id is optional in the request bodies but required in this answer, where both
    // a missing key and null fail. An empty list of part URLs is accepted, but each URL in the
    // list needs a scheme and may not contain a blank.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"a whole answer", start, "ok"},
        {"no part URLs", withMember(start, "upload_part_urls", "[]"), "ok"},
        {"no correlation_id", withMember(start, "correlation_id", ""), "$.correlation_id: required key is missing"},
        {"correlation_id null", withMember(start, "correlation_id", "null"), "$.correlation_id: required value is null"},
        {"part size 5.5", withMember(start, "upload_part_size", "5.5"),
         "$.upload_part_size: expected a whole number, found a fraction"},
        {"a URL with a blank", withMember(start, "upload_part_urls", R"(["https://s.test/a b"])"),
         "$.upload_part_urls[0]: not a valid URL"},
        {"a URL without scheme", withMember(start, "upload_part_urls", R"(["/blob/1"])"),
         "$.upload_part_urls[0]: not a valid URL"},
    };
    // The case name goes into the failure message, so a failing row can be found without comparing
    // the JSON texts.
    for (const auto& c : cases)
        EXPECT_EQ(outcome<DCSMBlobUploadResponse>(c.text), c.expected) << c.name;
    auto response = json::decode<DCSMBlobUploadResponse>(start);
    ASSERT_TRUE(response);
    EXPECT_EQ(json::encode(*response),
              R"({"device_id":"ABC","blob_id":"b","ts":"2024-05-01T12:00:00.000Z","correlation_id":"C-1","upload_id":"U-1",)"
              R"("upload_part_size":5,"upload_part_urls":["https://s.test/blob/U-1/1?sig=x"]})");

    // Decoding succeeds even though the upload was not completed. A caller must therefore read the
    // flag as well, because "ok" says no more than that the answer was well formed.
    EXPECT_EQ(outcome<DCSMBlobUploadCompleteResponse>(R"({"upload_completed":false})"), "ok");
    EXPECT_EQ(outcome<DCSMBlobUploadCompleteResponse>("{}"), "$.upload_completed: required key is missing");
    EXPECT_FALSE(json::decode<DCSMBlobUploadCompleteResponse>(R"({"upload_completed":false})")->uploadCompleted);
}

TEST(TelemetryRecordsTest, FirstPowerOnDataIsBuiltAsTheReportNeedsIt)
{
    // The fields are set by position: time, kext version, app version, qvn version, hardware,
    // software. The values all differ, so two swapped fields would show up against the sample
    // text.
    const Device1PodMetadata payload{at("2024-06-01T08:00:00Z"), "2.1.0", "1.4.2", "5.0.3", "Mac14,3", "14.5"};
    const auto data = create1PodDeviceEvtData("M-1", "ABC", payload, false);
    // The event name "hw.1pod", the priority "hi", the resolve flag, visible false and the empty
    // link list are not among the arguments, so the builder has to supply them. Changing one of
    // them there breaks this comparison.
    EXPECT_EQ(data.encode().value().dump(), deviceEventData(kFirstPowerOnData));
    // No separate time is passed in; the event data takes its time from the payload.
    EXPECT_EQ(data.ts, payload.firstPowerOnTS);
    // Without an inject flag the key is left out; the empty link list stays.
    const auto noInject = create1PodDeviceEvtData("M-1", "ABC", payload, std::nullopt).encode().value();
    EXPECT_FALSE(noInject.contains("inject"));
    EXPECT_EQ(noInject["urls"].dump(), "[]");
    EXPECT_EQ(noInject["resolve"], true);
}

TEST(TelemetryRecordsTest, AnEventListWritesEachEventInItsOwnCompleteForm)
{
    const Device1PodMetadata payload{at("2024-06-01T08:00:00Z"), "2.1.0", "1.4.2", "5.0.3", "Mac14,3", "14.5"};
    // This event is built in code and the general one is decoded from text, so the list is tested
    // with events from both sources.
    auto device = std::make_shared<DeviceEvtVorcastEvent<Device1PodMetadata>>(
        VorcastEventFields{.deviceID = "ABC", .ts = at("2025-01-02T03:04:05.678Z"), .eventSubject = "qcsn_ABC"},
        create1PodDeviceEvtData("M-1", "ABC", payload, false));
    auto general = VorcastEventDecoder::decodeVorcastEvent(kGeneralMetadataEvent).value();
    // The list holds shared pointers to different event classes, and each must be written through
    // its own class for the payload keys to appear.
    const DeviceVorcastEventList list{{general, device}};
    // Each element has to equal the event's full document, and the order has to be that of the
    // list, general before device. The list itself adds nothing but the "events" key around them.
    EXPECT_EQ(list.encode().value().dump(), R"({"events":[)" + kGeneralMetadataEvent + "," +
                                                deviceEvent(deviceEventData(kFirstPowerOnData)) + "]}");
    // A list without events still writes its key, with an empty array.
    EXPECT_EQ(json::tryEncode(DeviceVorcastEventList{}).value(), R"({"events":[]})");
    // One event that cannot be written fails the list, with that event's reason.
    EXPECT_EQ(json::tryEncode(DeviceVorcastEventList{{general, nullptr}}).error().message,
              "the list holds no event at this place");
}
