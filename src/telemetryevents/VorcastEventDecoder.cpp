/*
 * Finds the kind of an encoded event by trying the known shapes in turn. Bytes are viewed as text,
 * text is parsed once, and the resulting document goes through kEventAttempts until an attempt
 * succeeds or fails with something other than a decoding error.
 */
#include "telemetryevents/VorcastEventDecoder.h"

#include <array>

#include "telemetryevents/DCSMVorcastEvent.h"
#include "telemetryevents/Device1PodMetadata.h"
#include "telemetryevents/DeviceEvtVorcastEvent.h"

namespace quiven {
namespace {

using EventAttempt = std::expected<VorcastEventPtr, VorcastEventError> (*)(const json::Node&);

// Gives the differently typed decoders the one signature EventAttempt needs, by converting the
// concrete event's pointer to the base pointer.
template <class Event>
std::expected<VorcastEventPtr, VorcastEventError> decodeEventAs(const json::Node& node)
{
    QV_TRY(auto event, Event::decode(node));
    return VorcastEventPtr(std::move(event));
}

// In this order: what a reader that does not know the kind must try.
constexpr std::array<EventAttempt, 3> kEventAttempts = {
    &decodeEventAs<DCSMVorcastEvent>,
    &decodeEventAs<DeviceEvtVorcastEvent<Device1PodMetadata>>,
    &decodeEventAs<DeviceEvtVorcastEvent<JSONValue>>,
};

}  // namespace

std::expected<VorcastEventPtr, VorcastEventError> VorcastEventDecoder::decodeVorcastEvent(std::span<const uint8_t> encodedEvent)
{
    return decodeVorcastEvent(std::string_view(reinterpret_cast<const char*>(encodedEvent.data()), encodedEvent.size()));
}

std::expected<VorcastEventPtr, VorcastEventError> VorcastEventDecoder::decodeVorcastEvent(std::string_view encodedEvent)
{
    auto document = json::parse(encodedEvent);
    if (!document)
        return std::unexpected(std::move(document.error()));
    return decodeVorcastEventDocument(*document);
}

std::expected<VorcastEventPtr, VorcastEventError> VorcastEventDecoder::decodeVorcastEventDocument(const json::Value& document)
{
    const json::Node node{document, "$"};
    // Starts as a success holding a null pointer; the loop overwrites it because kEventAttempts is
    // not empty.
    std::expected<VorcastEventPtr, VorcastEventError> result;
    // The order matters: untyped data also accepts a first power-on payload, so trying it earlier
    // would hide the typed shape.
    for (EventAttempt attempt : kEventAttempts) {
        result = attempt(node);
        if (result || !isDecodingError(result.error()))
            break;
    }
    return result;
}

}  // namespace quiven
