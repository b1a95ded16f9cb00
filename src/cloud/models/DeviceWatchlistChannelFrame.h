// One frame that the service sends a watching client over a device's watch-list channel: a
// greeting, an error report, a telemetry event of the device or an acceptance. A value without
// equality of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cloud/core/CloudAPIServerError.h"
#include "cloud/models/DeviceWatchlistFrameError.h"
#include "telemetryevents/VorcastEventBase.h"

namespace quiven {

class DeviceWatchlistChannelFrame {
public:
    enum class Kind { helo, err, evt, accept };

    static DeviceWatchlistChannelFrame helo(std::string text) { return {Payload(std::in_place_index<0>, std::move(text))}; }
    static DeviceWatchlistChannelFrame err(std::optional<CloudAPIServerError> error)
    {
        return {Payload(std::in_place_index<1>, std::move(error))};
    }
    static DeviceWatchlistChannelFrame evt(VorcastEventPtr event) { return {Payload(std::in_place_index<2>, std::move(event))}; }
    static DeviceWatchlistChannelFrame accept() { return {Payload(std::in_place_index<3>)}; }

    // The frame in one received message (a text message as its UTF-8 bytes). Tried first as
    // text, a status word, a blank and the payload; then as JSON, an array whose first element
    // is the status or an object naming it. Keeps no state and logs nothing.
    static std::expected<DeviceWatchlistChannelFrame, DeviceWatchlistFrameError> decode(std::span<const uint8_t> message);
    static std::expected<DeviceWatchlistChannelFrame, DeviceWatchlistFrameError> decode(std::string_view message);

    Kind kind() const { return Kind(payload_.index()); }
    // The greeting's text; null for the other kinds.
    const std::string* heloText() const { return std::get_if<0>(&payload_); }
    // The server's error record, none when the frame carried none; null for the other kinds.
    const std::optional<CloudAPIServerError>* serverError() const { return std::get_if<1>(&payload_); }
    // The device's telemetry event; null for the other kinds.
    const VorcastEventPtr* event() const { return std::get_if<2>(&payload_); }

private:
    using Payload = std::variant<std::string, std::optional<CloudAPIServerError>, VorcastEventPtr, std::monostate>;
    DeviceWatchlistChannelFrame(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

}  // namespace quiven
