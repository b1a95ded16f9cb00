// The general-metadata event document: exactly the keys that are set, its attributes in every
// form, its dates and identifier, and the values that make it fail.
#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/VorcastEventDecoder.h"

#include "telemetryevents/VorcastEventSamples.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace quiven;
using namespace quiven::vorcast_samples;

namespace {

// Checks the general-metadata event in both directions. Events built in code are compared with the
// exact JSON they encode to, and a sample text with one key replaced is decoded so that its
// fields, identifier or error can be read back. The small helpers here supply a parsed date, a
// metadata object and a decode narrowed to DCSMVorcastEvent. Comparisons are made on dumped text,
// so the order of the keys counts as well as their values.
Date vorcastDate(const char* text) { return fromRfc3339(text).value(); }

JSONValue poolStats() { return JSONValue::object({{"pool_stats", JSONValue::object({{"reads", 12}})}}); }

// Goes through the general decoder, which picks the event's shape, so null means either that
// decoding failed or that another event class came back.
std::shared_ptr<DCSMVorcastEvent> decodeGeneralMetadata(const std::string& text)
{
    auto event = VorcastEventDecoder::decodeVorcastEvent(text);
    if (!event)
        return nullptr;
    return std::dynamic_pointer_cast<DCSMVorcastEvent>(*event);
}

}  // namespace

// The host fields and the correlation id stay unset at first, so the full text comparison also
// proves that unset keys are left out rather than written as null.
TEST(VorcastEventTest, MinimalEventWritesOnlyItsRequiredKeys)
{
    DCSMVorcastEvent event({.deviceID = "ABC", .ts = vorcastDate("2025-01-02T03:04:05.678Z"), .eventSubject = "qcsn_ABC"},
                           DCSMVCData(poolStats(), DCSMVCData::MetadataKeyAttributes{true}));
    EXPECT_EQ(event.encodeText().value(),
              R"({"evt_data":{"evt_type":"DCSM_GENERAL_METADATA","metadata":{"pool_stats":{"reads":12}},)"
              R"("metadata_key_attrs":{"flattenable_dict":true}},"device_id":"ABC","ts":"2025-01-02T03:04:05.678Z",)"
              R"("evt_sub":"qcsn_ABC"})");
    // The parts are joined with underscores, and the subject holds one itself, so the identifier
    // cannot be split back into its parts reliably.
    EXPECT_EQ(event.uniqueID(), "ABC_2025-01-02T03:04:05.678Z_qcsn_ABC_DCSM_GENERAL_METADATA");
    EXPECT_EQ(event.getEventType(), VorcastEventType::GeneralMetadata);

    // Every host field once set is written under its own key, after the required ones.
    event.correlationID = "c-1";
    event.hostname = "studio";
    event.hostID = "h-7";
    event.hostUsername = "ann";
    event.hostIP = "fe80::1";
    event.hostIPType = DeviceHostIPType::IPv6;
    auto written = event.encode().value();
    // The event data was compared above. Without it only the top-level keys remain, and their
    // order is the encoder's: correlation_id comes out first although it was assigned after
    // construction.
    written.erase("evt_data");
    EXPECT_EQ(written.dump(),
              R"({"correlation_id":"c-1","device_id":"ABC","ts":"2025-01-02T03:04:05.678Z","evt_sub":"qcsn_ABC",)"
              R"("hostname":"studio","hostid":"h-7","host_username":"ann","host_ip":"fe80::1","host_ip_type":6})");
}

// Writing and reading are not mirror images: absent attributes are written as {}, and {} is read
// back as attributes that are present with an empty flag.
TEST(VorcastEventTest, KeyAttributesAreAlwaysWrittenAndNeverFailReading)
{
    using Attrs = DCSMVCData::MetadataKeyAttributes;
    const struct {
        std::optional<Attrs> attrs;
        const char* written;
    } writes[] = {
        {std::nullopt, "{}"},
        {Attrs{std::nullopt}, "{}"},
        {Attrs{false}, R"({"flattenable_dict":false})"},
        {Attrs{true}, R"({"flattenable_dict":true})"},
    };
    for (const auto& w : writes)
        EXPECT_EQ(DCSMVCData(poolStats(), w.attrs).encode().value()["metadata_key_attrs"].dump(), w.written);

    // A value that is not an object, or a flag of the wrong type, drops the attributes as a whole.
    // An object whose flag is missing or null keeps them with the flag empty.
    const struct {
        const char* json;  // "" leaves the key out
        std::optional<Attrs> read;
    } reads[] = {
        {"", std::nullopt},
        {"5", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {R"({"flattenable_dict":"yes"})", std::nullopt},
        {"{}", Attrs{std::nullopt}},
        {R"({"flattenable_dict":null})", Attrs{std::nullopt}},
        {R"({"flattenable_dict":false})", Attrs{false}},
    };
    for (const auto& r : reads) {
        auto event = decodeGeneralMetadata(withEventDataKey(kGeneralMetadataEvent, "metadata_key_attrs", r.json));
        ASSERT_TRUE(event) << r.json;
        EXPECT_EQ(event->eventData.metadataKeyAttrs(), r.read) << r.json;
    }
}

TEST(VorcastEventTest, DatesAreWrittenWithMillisecondsAndKeepTheIdentifier)
{
    auto whole = decodeGeneralMetadata(withKey(kGeneralMetadataEvent, "ts", R"("2025-01-02T03:04:05Z")"));
    ASSERT_TRUE(whole);
    // A date read without a fraction gains .000, so the written text may differ from the text that
    // was read.
    EXPECT_EQ(whole->encode().value()["ts"], "2025-01-02T03:04:05.000Z");

    auto exact = decodeGeneralMetadata(kGeneralMetadataEvent);
    ASSERT_TRUE(exact);
    // The sample is already in the written form, so decoding and encoding must give back the
    // identical text.
    EXPECT_EQ(exact->encodeText().value(), kGeneralMetadataEvent);
    EXPECT_EQ(exact->uniqueID(), "ABC_2025-01-02T03:04:05.678Z_qcsn_ABC_DCSM_GENERAL_METADATA");
    // The identifier contains the date, so milliseconds lost on the way through the text would
    // change it.
    EXPECT_EQ(decodeGeneralMetadata(exact->encodeText().value())->uniqueID(), exact->uniqueID());
    EXPECT_EQ(VorcastEventBase::makeUniqueID("ABC", exact->ts, "qcsn_ABC", "DCSM_GENERAL_METADATA"), exact->uniqueID());
}

TEST(VorcastEventTest, DataThatSaysDeviceEventStaysAGeneralMetadataEvent)
{
    auto event = decodeGeneralMetadata(withEventDataKey(kGeneralMetadataEvent, "evt_type", R"("DEVICE_EVENT")"));
    ASSERT_TRUE(event);
    // The class follows from the shape of the document while the type is taken from evt_type, so
    // the two can differ, and the identifier uses the type from the data.
    EXPECT_EQ(event->getEventType(), VorcastEventType::DeviceEvent);
    EXPECT_TRUE(event->uniqueID().ends_with("_qcsn_ABC_DEVICE_EVENT"));
}

TEST(VorcastEventTest, BadValuesFailTheWholeEvent)
{
    // Each row spoils one key of a good sample, so the expected error can only come from that key.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {withKey(kGeneralMetadataEvent, "host_ip_type", "5"), "$.host_ip_type: unknown value 5"},
        {withKey(kGeneralMetadataEvent, "host_ip_type", R"("6")"), "$.host_ip_type: expected an integer, found text"},
        {withKey(kGeneralMetadataEvent, "ts", R"("2025-01-02")"), "$.ts: Invalid date: 2025-01-02"},
        {withKey(kGeneralMetadataEvent, "device_id", ""), "$.device_id: required key is missing"},
        {withKey(kGeneralMetadataEvent, "evt_sub", "null"), "$.evt_sub: required value is null"},
        {withKey(kGeneralMetadataEvent, "hostname", "7"), "$.hostname: expected text, found an integer"},
        {withEventDataKey(kGeneralMetadataEvent, "evt_type", R"("OTHER")"), "$.evt_data.evt_type: unknown value \"OTHER\""},
    };
    for (const auto& c : cases) {
        const auto document = json::Value::parse(c.text);
        // Decoding with the class itself exposes its own error. The "$" given to the root node is
        // what each error path starts with.
        auto event = DCSMVorcastEvent::decode(json::Node{document, "$"});
        ASSERT_FALSE(event) << c.text;
        EXPECT_EQ(describe(event.error()), c.error) << c.text;
        // No other shape takes it either.
        EXPECT_FALSE(VorcastEventDecoder::decodeVorcastEvent(c.text)) << c.text;
    }
}

TEST(VorcastEventTest, MetadataThatJSONCannotHoldIsNotWritten)
{
    // JSON has no infinity, so one such number inside the metadata fails the whole encoding
    // instead of being replaced or dropped.
    DCSMVorcastEvent event({.deviceID = "ABC", .eventSubject = "qcsn_ABC"},
                           DCSMVCData(JSONValue::object({{"x", std::numeric_limits<double>::infinity()}}), std::nullopt));
    EXPECT_FALSE(event.encode());
    EXPECT_FALSE(event.encodeText());
}
