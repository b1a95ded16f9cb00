// The devices API client's event requests against the mock service: a submission that mixes
// both kinds of event, the list query in its order, clients of two environments, identifiers
// as one path segment, and the decoder's three attempts on what the client sent.
#include "DevicesAPIFixture.h"

#include "cloud/core/NetworkConfiguration.h"
#include "telemetryevents/Create1PodDeviceEvtData.h"
#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"

#include <limits>

using Json = nlohmann::json;
using namespace quiven;

namespace {

using Submitted = Completed<std::optional<VorcastEventSubmission>, std::optional<DeviceAPIError>, std::optional<CloudAPIError>>;
using Listed = Completed<std::optional<DeviceEventResponse>, std::optional<DeviceAPIError>, std::optional<CloudAPIError>>;

// The result is unwrapped without a check, so the literals passed in must be valid RFC 3339 texts.
// The milliseconds may be left out, as in "2024-05-01T12:00:00Z".
Date at(const char* text) { return fromRfc3339(text).value(); }

// The device goes into both the device field and the subject, so passing kOtherDevice gives an
// event that agrees with itself but not with a request made for kDevice.
VorcastEventPtr generalEvent(const std::string& device, const char* ts)
{
    return std::make_shared<DCSMVorcastEvent>(
        VorcastEventFields{.deviceID = device, .ts = at(ts), .eventSubject = "qcsn_" + device, .hostname = "studio"},
        DCSMVCData(JSONValue::object({{"pool_stats", JSONValue::object({{"reads", 12}})}}),
                   DCSMVCData::MetadataKeyAttributes{true}));
}

// The payload carries its own fixed time, apart from the event's `ts`, and is typed as
// Device1PodMetadata. The decoder test relies on getting that type back instead of plain JSON.
VorcastEventPtr firstPowerOn(const std::string& device, const char* ts)
{
    const Device1PodMetadata payload{at("2024-06-01T08:00:00Z"), "2.1.0", "1.4.2", "5.0.3", "Mac14,3", "14.5"};
    return std::make_shared<DeviceEvtVorcastEvent<Device1PodMetadata>>(
        VorcastEventFields{.deviceID = device, .ts = at(ts), .eventSubject = "qcsn_" + device},
        create1PodDeviceEvtData("M-1", device, payload, false));
}

// The time and the device are written twice, in the outer fields and in the record, and the two
// must agree. The payload is free JSON with no type of its own, which makes this the kind of event
// that the decoder's third attempt is tested with.
VorcastEventPtr fanEvent(const std::string& device, const char* ts, const char* fru)
{
    DeviceEventBase record{.event = "fan.stall", .mguid = "M-1", .fguid = device, .ts = at(ts), .visible = true,
                           .priority = EventPriority::medium, .fru = fru};
    return std::make_shared<DeviceEvtVorcastEvent<JSONValue>>(
        VorcastEventFields{.deviceID = device, .ts = at(ts), .eventSubject = "qcsn_" + device},
        DeviceEvtVCData<JSONValue>(record, std::nullopt, JSONValue::object({{"rpm", 0}})));
}

// The vector is taken by value and moved into the one call that `wait` makes. The caller keeps its
// own vector, whose pointers share the same events, so it can still compare their identifiers
// afterwards.
Submitted submit(const DevicesAPIClient& client, const std::string& device, std::vector<VorcastEventPtr> events,
                 const std::string& token)
{
    return DevicesAPIFixture::wait<std::optional<VorcastEventSubmission>, std::optional<DeviceAPIError>,
                                   std::optional<CloudAPIError>>(
        [&](auto done) { client.submitVorcastEvent(token, device, std::move(events), done); });
}

// The request is made for kDevice in every case. An empty optional leaves its key out of the query
// altogether instead of sending an empty value.
Listed list(const DevicesAPIClient& client, const std::optional<std::string>& fru, const std::optional<Date>& start,
            const std::optional<Date>& end, int64_t pageSize, const std::optional<std::string>& marker,
            const std::string& token)
{
    return DevicesAPIFixture::wait<std::optional<DeviceEventResponse>, std::optional<DeviceAPIError>,
                                   std::optional<CloudAPIError>>(
        [&](auto done) { client.listDeviceEvents(token, kDevice, fru, start, end, pageSize, marker, done); });
}

}  // namespace

class DevicesAPIClientTest : public DevicesAPIFixture {};

// The third event belongs to kOtherDevice while the request names kDevice. The service refuses
// that one event and accepts the others, so the completion gets a verdict and no error: a partly
// refused submission still counts as a success.
TEST_F(DevicesAPIClientTest, AMixedSubmissionGoesOutWhole)
{
    std::vector<VorcastEventPtr> events = {generalEvent(kDevice, "2025-01-02T03:04:05.678Z"),
                                           firstPowerOn(kDevice, "2025-01-02T03:04:06.000Z"),
                                           generalEvent(kOtherDevice, "2025-01-02T03:04:07.000Z")};
    const auto seen = submit(client(), kDevice, events, token());
    const auto& [verdict, named, other] = seen.outputs;
    // If the verdict is missing, the message shows whichever of the two errors came instead.
    ASSERT_TRUE(verdict) << (other ? other->failureReason() : named ? named->errorDescription() : "");
    EXPECT_FALSE(named || other);
    // The completion has to run on a thread other than the one that made the request.
    EXPECT_FALSE(seen.onCallerThread);
    ASSERT_EQ(verdict->acceptedEvents.size(), 2u);
    EXPECT_EQ(verdict->acceptedEvents[0].uniqueID(), events[0]->uniqueID());
    // The verdict is matched to the events by identifier and position, so accepted events must
    // come back in the order they were sent.
    EXPECT_EQ(verdict->acceptedEvents[1].uniqueID(), events[1]->uniqueID());
    ASSERT_EQ(verdict->rejectedEvents.size(), 1u);
    EXPECT_EQ(verdict->rejectedEvents[0].uniqueID(), events[2]->uniqueID());
    EXPECT_FALSE(verdict->rejectedEvents[0].retryable);

    // The log is read from the start of this test, so entry 0 is this submission even though the
    // mock serves the whole process.
    const auto sent = logged("api");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "POST");
    EXPECT_EQ(sent[0]["target"], std::string("/devices/v2/device/") + kDevice + "/events");
    EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + token());
    // Each element in the complete form of its own kind, in list order.
    const auto body = nlohmann::ordered_json::parse(sent[0]["body"].get<std::string>());
    ASSERT_EQ(body["events"].size(), 3u);
    // The body was parsed as ordered_json because that keeps the keys in the order they were sent.
    // The plain json type sorts them, and its dump could then differ from encodeText() for the
    // same event.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(body["events"][i].dump(), events[i]->encodeText().value()) << i;

    // An empty list is an empty array.
    const auto empty = submit(client(), kDevice, {}, token());
    ASSERT_TRUE(std::get<0>(empty.outputs));
    EXPECT_EQ(logged("api").at(1)["body"], R"({"events":[]})");
}

// The first event can be written and the second cannot, since JSON has no form for NaN. The empty
// request log shows that the good event is not sent on its own when a later one fails.
TEST_F(DevicesAPIClientTest, AnEventThatCannotBeWrittenFailsTheSubmissionBeforeAnythingIsSent)
{
    DeviceEventBase record{.event = "fan.stall", .mguid = "M-1", .fguid = kDevice, .ts = at("2025-01-02T03:04:05.000Z"),
                           .visible = true, .priority = EventPriority::medium, .fru = "FAN1"};
    auto unwritable = std::make_shared<DeviceEvtVorcastEvent<JSONValue>>(
        VorcastEventFields{.deviceID = kDevice, .ts = at("2025-01-02T03:04:05.000Z"), .eventSubject = std::string("qcsn_") + kDevice},
        DeviceEvtVCData<JSONValue>(record, std::nullopt,
                                   JSONValue::object({{"rpm", std::numeric_limits<double>::quiet_NaN()}})));
    const auto seen = submit(client(), kDevice, {generalEvent(kDevice, "2025-01-02T03:04:04.000Z"), unwritable}, token());
    const auto& [verdict, named, other] = seen.outputs;
    EXPECT_FALSE(verdict || named);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, CloudAPIError::invalidBody("Unable to encode a number that is not finite in JSON."));
    EXPECT_TRUE(logged("api").empty());
}

// Events are stored first and then listed twice, once without filters and once with all of them,
// to compare the exact query texts.
TEST_F(DevicesAPIClientTest, TheListQueryComesInItsOrder)
{
    const auto put = submit(client(), kDevice,
                            {fanEvent(kDevice, "2024-05-01T11:00:00.000Z", "FAN1"),
                             fanEvent(kDevice, "2024-05-01T12:30:00.000Z", "FAN1"),
                             fanEvent(kDevice, "2024-05-01T13:00:00.000Z", "FAN2")},
                            token());
    ASSERT_TRUE(std::get<0>(put.outputs));

    const auto all = list(client(), std::nullopt, std::nullopt, std::nullopt, 10, std::nullopt, token());
    ASSERT_TRUE(std::get<0>(all.outputs)) << (std::get<2>(all.outputs) ? std::get<2>(all.outputs)->failureReason() : "");
    // A lower bound, because the mock is shared by the whole process and may already hold events
    // of kDevice from other tests.
    EXPECT_GE(std::get<0>(all.outputs)->results.size(), 3u);

    // The window runs from 12:00 to 12:59. The event at 11:00 is too early, the one at 13:00 is
    // too late and also names FAN2, so the one at 12:30 is left.
    const Date noon = at("2024-05-01T12:00:00Z");
    const auto some = list(client(), "FAN1", noon, at("2024-05-01T12:59:00Z"), 1, "0", token());
    const auto& page = std::get<0>(some.outputs);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->results.size(), 1u);
    EXPECT_EQ(toRfc3339(page->results[0].ts), "2024-05-01T12:30:00.000Z");
    EXPECT_EQ(page->results[0].fru, "FAN1");
    EXPECT_EQ(page->results[0].data, JSONValue::object({{"rpm", 0}}));
    EXPECT_FALSE(page->results[0].resolved);

    const auto sent = logged("api");
    // Entry 0 is the submission, entries 1 and 2 are the two list requests.
    ASSERT_EQ(sent.size(), 3u);
    const std::string path = std::string("/devices/v2/device/") + kDevice + "/events/device_evts";
    // The page size is sent even when there is no filter, and it comes first.
    EXPECT_EQ(sent[1]["target"], path + "?page_size=10");
    // Both dates were given without a fraction and go out with ".000", and their colons are not
    // percent-encoded.
    EXPECT_EQ(sent[2]["target"],
              path + "?page_size=1&fru=FAN1&start_ts=2024-05-01T12:00:00.000Z&end_ts=2024-05-01T12:59:00.000Z&page_marker=0");
    EXPECT_EQ(sent[2]["method"], "GET");
    EXPECT_EQ(sent[2]["headers"]["content-type"], "application/json");
    // The GET request has an empty body, although it still carries the JSON content type.
    EXPECT_EQ(sent[2]["body"], "");
}

// Building a client also switches the shared configuration, so after these two lines it names
// beta. A client reads its address once, when it is built, which is why the order of construction
// matters here. TearDown puts the shared setting back to development.
TEST_F(DevicesAPIClientTest, TheLaterClientChoosesTheEnvironmentAndTheEarlierKeepsItsAddress)
{
    const DevicesAPIClient development(NetworkEnvironment::development);
    const DevicesAPIClient beta(NetworkEnvironment::beta);
    EXPECT_EQ(development.cloud().baseURL(), mock().apiBase() + "devices/v2");
    EXPECT_EQ(beta.cloud().baseURL(), mock().authBase() + "devices/v2");
    EXPECT_EQ(NetworkConfiguration::shared().getBaseURL(), mock().authBase());
    // The earlier client still reaches the API listener; the later one asks the sign-in
    // listener, which has no devices route.
    EXPECT_TRUE(std::get<0>(submit(development, kDevice, {}, token()).outputs));
    const auto lost = submit(beta, kDevice, {}, token());
    ASSERT_TRUE(std::get<2>(lost.outputs));
    EXPECT_EQ(std::get<2>(lost.outputs)->kind(), CloudAPIError::Case::callNotFound);
    // The bearer token was fetched before the log position was taken in SetUp, so the sign-in
    // request does not show up here and entry 0 is the lost submission.
    EXPECT_EQ(logged("auth").at(0)["target"], std::string("/devices/v2/device/") + kDevice + "/events");
}

// The slashes are sent as %2F, so the identifier stays within the {fguid} part of the route and
// the service answers that there is no such device. Sent bare, "a/../b" would add segments and
// could be resolved to another device's path.
TEST_F(DevicesAPIClientTest, AnIdentifierIsOnePathSegment)
{
    const auto seen = submit(client(), "a/../b", {}, token());
    const auto& [verdict, named, other] = seen.outputs;
    EXPECT_FALSE(verdict);
    ASSERT_TRUE(named) << (other ? other->failureReason() : "");
    EXPECT_EQ(*named, DeviceAPIError(DeviceAPIErrorTable::Case::deviceDNE));
    const auto sent = logged("api");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["target"], "/devices/v2/device/a%2F..%2Fb/events");
    EXPECT_EQ(sent[0]["route"], "/devices/v2/device/{fguid}/events");
}

// The bytes come from the request log, so this checks the decoder against what really went over
// the wire, one event for each attempt.
TEST_F(DevicesAPIClientTest, TheDecoderReadsWhatTheClientSentInThreeAttempts)
{
    std::vector<VorcastEventPtr> events = {generalEvent(kDevice, "2025-02-01T00:00:00.000Z"),
                                           firstPowerOn(kDevice, "2025-02-01T00:00:01.000Z"),
                                           fanEvent(kDevice, "2025-02-01T00:00:02.000Z", "FAN3")};
    ASSERT_TRUE(std::get<0>(submit(client(), kDevice, events, token()).outputs));
    const auto body = nlohmann::ordered_json::parse(logged("api").at(0)["body"].get<std::string>());
    auto first = DevicesAPIClient::decodeVorcastEvent(body["events"][0].dump());
    auto second = DevicesAPIClient::decodeVorcastEvent(body["events"][1].dump());
    auto third = DevicesAPIClient::decodeVorcastEvent(body["events"][2].dump());
    // The three results are dereferenced below, so the test has to stop here if one of them
    // failed.
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(std::dynamic_pointer_cast<DCSMVorcastEvent>(*first));
    // The typed form must win for this event. Coming back with a JSONValue payload would mean that
    // its metadata had lost its type.
    EXPECT_TRUE(std::dynamic_pointer_cast<DeviceEvtVorcastEvent<Device1PodMetadata>>(*second));
    EXPECT_TRUE(std::dynamic_pointer_cast<DeviceEvtVorcastEvent<JSONValue>>(*third));
    // The identifiers must survive encoding and decoding unchanged, whatever kind the event is.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ((i == 0 ? *first : i == 1 ? *second : *third)->uniqueID(), events[i]->uniqueID());
    // Bytes that are no JSON fail all three; the third attempt's error is the one thrown.
    auto none = DevicesAPIClient::decodeVorcastEvent(std::string_view("not json"));
    ASSERT_FALSE(none);
    EXPECT_EQ(describe(none.error()), "$: not valid JSON");
}
