// Reading an event whose kind is not known: general metadata first, then a device event with
// first power-on data, then one with untyped data; the third shape's error when none fits, and
// an error that is not a decoding error at once.
#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/Device1PodMetadata.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"
#include "telemetryevents/VorcastEventDecoder.h"

#include "telemetryevents/VorcastEventSamples.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::vorcast_samples;

namespace {

// Which class the decoder made: "general", "firstPowerOn", "untyped", or the error.
std::string decodedKind(const std::string& text)
{
    auto event = VorcastEventDecoder::decodeVorcastEvent(text);
    if (!event)
        return (isDecodingError(event.error()) ? "decoding " : "value ") + describe(event.error());
    if (std::dynamic_pointer_cast<DCSMVorcastEvent>(*event))
        return "general";
    if (std::dynamic_pointer_cast<DeviceEvtVorcastEvent<Device1PodMetadata>>(*event))
        return "firstPowerOn";
    if (std::dynamic_pointer_cast<DeviceEvtVorcastEvent<JSONValue>>(*event))
        return "untyped";
    return "unknown class";
}

}  // namespace

TEST(DecodeVorcastEventTest, TheFirstShapeThatFitsDecides)
{
    const std::string firstPowerOn = deviceEvent(deviceEventData(kFirstPowerOnData));
    auto reducedData = json::Value::parse(kFirstPowerOnData);
    reducedData.erase("host_software");
    const std::string partialPayload = withEventDataKey(firstPowerOn, "data", reducedData.dump());
    const struct {
        std::string text;
        std::string kind;
    } cases[] = {
        {kGeneralMetadataEvent, "general"},
        {firstPowerOn, "firstPowerOn"},
        {partialPayload, "untyped"},
        {deviceEvent(deviceEventData(R"([1,"two",null])")), "untyped"},
        // A device event that says it is general metadata keeps that type.
        {withEventDataKey(firstPowerOn, "evt_type", R"("DCSM_GENERAL_METADATA")"), "firstPowerOn"},
        // Every shape fails; the error is that of the untyped device event.
        {withEventDataKey(firstPowerOn, "visible", ""), "decoding $.evt_data.visible: required key is missing"},
        {"not json", "decoding $: not valid JSON"},
        {"", "decoding $: not valid JSON"},
        {"[1]", "decoding $: expected an object, found an array"},
        // A bare null where general metadata needs a value stops the search at once, even
        // though the rest is a complete device event.
        {withEventDataKey(firstPowerOn, "metadata", "null"), "value could not decode a valid JSONValue"},
        {withEventDataKey(firstPowerOn, "data", "null"), "value could not decode a valid JSONValue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodedKind(c.text), c.kind) << c.text;

    auto generalAsDevice = VorcastEventDecoder::decodeVorcastEvent(
        withEventDataKey(firstPowerOn, "evt_type", R"("DCSM_GENERAL_METADATA")"));
    ASSERT_TRUE(generalAsDevice);
    EXPECT_EQ((*generalAsDevice)->getEventType(), VorcastEventType::GeneralMetadata);
}

TEST(DecodeVorcastEventTest, EventsComeBackAsTheyWereWritten)
{
    for (const std::string& text : {kGeneralMetadataEvent, deviceEvent(deviceEventData(kFirstPowerOnData)),
                                    deviceEvent(deviceEventData(R"({"rpm":0,"fan":"F2"})"))}) {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        auto event = VorcastEventDecoder::decodeVorcastEvent(std::span<const uint8_t>(bytes));
        ASSERT_TRUE(event) << text;
        EXPECT_EQ((*event)->encodeText().value(), text);
        EXPECT_EQ((*event)->uniqueID(), VorcastEventDecoder::decodeVorcastEvent((*event)->encodeText().value()).value()->uniqueID());
    }
}
