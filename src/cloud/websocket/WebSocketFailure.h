// Everything a watch-list channel operation can fail with: the URL error of an opening that
// could not start or got no reply, the package's own error, the channel's failure, and the
// errors of the decoders and encoders that the caller or the frame decoder use, unchanged.
#pragma once

#include <string>
#include <variant>

#include "cloud/api/URLError.h"
#include "cloud/core/CloudAPIError.h"
#include "cloud/models/DeviceWatchlistFrameError.h"
#include "cloud/websocket/WebSocketTaskError.h"
#include "json/Json.h"
#include "security/JSONValue.h"

namespace quiven {

using WebSocketFailure = std::variant<URLError, CloudAPIError, WebSocketTaskError, json::DecodeError,
                                      JSONValue::JSONValueDecodingError, JSONValue::JSONValueEncodingError>;

// The frame decoder's error as one of the failures, its own alternative kept.
WebSocketFailure webSocketFailure(const DeviceWatchlistFrameError& error);
// A line for logs and test messages: the alternative and its text.
std::string describe(const WebSocketFailure& failure);

}  // namespace quiven
