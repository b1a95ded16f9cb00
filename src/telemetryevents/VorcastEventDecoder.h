// The decoder that turns an encoded telemetry event back into its event object, which the event
// queue, the watch-list channel and the devices API client (DevicesAPIClient::decodeVorcastEvent)
// share. It stands apart from the client's requests so that what stands below the cloud client,
// and the mock cloud, can read events without the network.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "json/Json.h"
#include "telemetryevents/VorcastEventBase.h"
#include "telemetryevents/VorcastEventError.h"

namespace quiven {

struct VorcastEventDecoder {
    // The event in the bytes, read with the RFC 3339 dates: as a general-metadata event, else as
    // a device event with first power-on data, else as a device event with untyped data. A
    // decoding error moves on to the next shape and the third shape's error is the result when
    // all fail (bytes that are no JSON fail every shape alike); any other error ends the search
    // at once. Logs nothing.
    static std::expected<VorcastEventPtr, VorcastEventError> decodeVorcastEvent(std::span<const uint8_t> encodedEvent);
    static std::expected<VorcastEventPtr, VorcastEventError> decodeVorcastEvent(std::string_view encodedEvent);
    // The same over a document that is already parsed.
    static std::expected<VorcastEventPtr, VorcastEventError> decodeVorcastEventDocument(const json::Value& document);
};

}  // namespace quiven
