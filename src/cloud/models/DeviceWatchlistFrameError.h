// Why a watch-list message gave no frame: CloudAPIError::decodeFailed for a message without a
// valid frame shape, otherwise the error of the JSON parser or of the decoder of the server
// error record (a json::DecodeError), or of the telemetry event decoder, passed on unchanged.
#pragma once

#include <string>
#include <variant>

#include "cloud/core/CloudAPIError.h"
#include "json/Json.h"
#include "security/JSONValue.h"

namespace quiven {

using DeviceWatchlistFrameError = std::variant<CloudAPIError, json::DecodeError, JSONValue::JSONValueDecodingError>;

std::string describe(const DeviceWatchlistFrameError& error);

}  // namespace quiven
