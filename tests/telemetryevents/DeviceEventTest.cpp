// The device event document: "resolve" written as null when absent, optional keys left out,
// an empty link list kept, and the values that make it fail.
#include "telemetryevents/Device1PodMetadata.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"

#include "telemetryevents/VorcastEventSamples.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::vorcast_samples;

namespace {

// The caller picks T, so a payload of another shape gives an error here instead of a second try
// with another class. The text has to be valid JSON, since the parse comes before the decoding
// whose error is returned.
template <class T>
std::expected<std::shared_ptr<DeviceEvtVorcastEvent<T>>, VorcastEventError> decodeDeviceEvent(const std::string& text)
{
    const auto document = json::Value::parse(text);
    // The path starts at "$", and the decoder extends it on the way down, which gives errors such
    // as "$.evt_data.urls[0].a".
    return DeviceEvtVorcastEvent<T>::decode(json::Node{document, "$"});
}

}  // namespace

TEST(DeviceEventTest, AbsentResolveIsWrittenAsNullAndOtherAbsentKeysAreLeftOut)
{
    // Inject and urls are left unset, so the expected text below can show that their keys are left
    // out.
    DeviceEventBase record{.event = "fan.stall",
                           .mguid = "M-1",
                           .fguid = "ABC",
                           .ts = fromRfc3339("2024-06-01T08:00:00Z").value(),
                           .visible = true,
                           .priority = EventPriority::medium};
    DeviceEvtVorcastEvent<JSONValue> event(
        {.deviceID = "ABC", .ts = fromRfc3339("2025-01-02T03:04:05.678Z").value(), .eventSubject = "qcsn_ABC"},
        DeviceEvtVCData<JSONValue>(record, std::nullopt, JSONValue::object({{"rpm", 0}})));
    // Comparing the whole text also fixes the key order: type, resolve and data come before the
    // record's own keys. The record's whole-second time comes out with ".000".
    EXPECT_EQ(event.encodeText().value(),
              R"({"evt_data":{"evt_type":"DEVICE_EVENT","resolve":null,"data":{"rpm":0},"event":"fan.stall",)"
              R"("mguid":"M-1","fguid":"ABC","ts":"2024-06-01T08:00:00.000Z","visible":true,"prio":"med"},)"
              R"("device_id":"ABC","ts":"2025-01-02T03:04:05.678Z","evt_sub":"qcsn_ABC"})");
    EXPECT_EQ(event.getEventType(), VorcastEventType::DeviceEvent);
    // The identifier joins device, time, subject and type with underscores. Its time is the
    // event's own from 2025, not the 2024 time inside the record.
    EXPECT_EQ(event.uniqueID(), "ABC_2025-01-02T03:04:05.678Z_qcsn_ABC_DEVICE_EVENT");

    // An empty link list is written; a decoded null or missing "resolve" is absent.
    record.urls.emplace();
    // False is a value, not an absence, so this key must now appear in the output.
    record.inject = false;
    DeviceEvtVCData<JSONValue> withLinks(record, true, JSONValue::array({}));
    auto data = withLinks.encode().value();
    EXPECT_EQ(data["urls"].dump(), "[]");
    EXPECT_EQ(data["inject"], false);
    EXPECT_EQ(data["resolve"], true);
    // The sample has "resolve" set to true. "null" overwrites it and the empty text removes the
    // key, so neither pass can succeed on the old value.
    for (const char* resolve : {"null", ""}) {
        auto decoded = decodeDeviceEvent<JSONValue>(withEventDataKey(deviceEvent(deviceEventData("{}")), "resolve", resolve));
        ASSERT_TRUE(decoded) << resolve;
        // This asks whether the optional is empty; a stored false would fail the check.
        EXPECT_FALSE((*decoded)->eventData.resolve) << resolve;
    }
}

TEST(DeviceEventTest, FirstPowerOnReportsSurviveDecodingAndEncoding)
{
    const std::string text = deviceEvent(deviceEventData(kFirstPowerOnData));
    auto event = decodeDeviceEvent<Device1PodMetadata>(text);
    ASSERT_TRUE(event) << describe(event.error());
    EXPECT_EQ((*event)->eventData.data.qvnVersion, "5.0.3");
    // The two times come from different keys, "ts" in the event data and "1pod_ts" in the payload,
    // and the sample gives both the same moment.
    EXPECT_EQ((*event)->eventData.ts, (*event)->eventData.data.firstPowerOnTS);
    EXPECT_EQ((*event)->eventData.priority, EventPriority::high);
    // The text can match exactly because the sample already has the writer's key order and
    // milliseconds.
    EXPECT_EQ((*event)->encodeText().value(), text);

    // Empty texts are values like any other.
    const std::string empty = deviceEvent(deviceEventData(
        R"({"1pod_ts":"2024-06-01T08:00:00.000Z","kext_version":"","app_version":"","qvn_version":"","host_hardware":"","host_software":""})"));
    auto blank = decodeDeviceEvent<Device1PodMetadata>(empty);
    ASSERT_TRUE(blank);
    EXPECT_EQ((*blank)->encodeText().value(), empty);
}

TEST(DeviceEventTest, BadValuesFailTheDeviceEvent)
{
    // The base event decodes as it stands, and each case changes one key, so the expected error
    // belongs to that change.
    const std::string event = deviceEvent(deviceEventData(R"({"rpm":0})"));
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {withEventDataKey(event, "prio", R"("high")"), "$.evt_data.prio: unknown value \"high\""},
        {withEventDataKey(event, "visible", ""), "$.evt_data.visible: required key is missing"},
        {withEventDataKey(event, "urls", R"([{"a":1}])"), "$.evt_data.urls[0].a: expected text, found an integer"},
        {withEventDataKey(event, "ts", R"("June")"), "$.evt_data.ts: Invalid date: June"},
        {withEventDataKey(event, "resolve", "1"), "$.evt_data.resolve: expected a Boolean, found an integer"},
        {withEventDataKey(event, "data", ""), "$.evt_data.data: required key is missing"},
        {withKey(event, "evt_data", "null"), "$.evt_data: required value is null"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeDeviceEvent<JSONValue>(c.text);
        ASSERT_FALSE(decoded) << c.text;
        // The kind of error matters to VorcastEventDecoder: after a decoding error it goes on to
        // the next shape, while another error ends its search.
        EXPECT_TRUE(isDecodingError(decoded.error()));
        EXPECT_EQ(describe(decoded.error()), c.error) << c.text;
    }

    // A bare null is no untyped value: that is the value's own error, not a decoding error.
    auto bare = decodeDeviceEvent<JSONValue>(withEventDataKey(event, "data", "null"));
    ASSERT_FALSE(bare);
    EXPECT_FALSE(isDecodingError(bare.error()));
    EXPECT_EQ(describe(bare.error()), "could not decode a valid JSONValue");
    // The typed payload refuses null too; here just the failure is checked, not its kind.
    EXPECT_FALSE(decodeDeviceEvent<Device1PodMetadata>(withEventDataKey(event, "data", "null")));
}
