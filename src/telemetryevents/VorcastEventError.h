// Why a telemetry event document could not be read. Almost always a decoding error of the JSON
// reader (a key missing, null or of the wrong kind, a value outside its table, a bad date, bytes
// that are no JSON). The one other error is that of an untyped JSON value met with a bare null:
// it is the value's own error, not the reader's, and the event decoder does not try the next
// shape after it.
#pragma once

#include <string>
#include <variant>

#include "json/Json.h"
#include "security/JSONValue.h"

namespace quiven {

using VorcastEventError = std::variant<json::DecodeError, JSONValue::JSONValueDecodingError>;

inline bool isDecodingError(const VorcastEventError& error)
{
    return std::holds_alternative<json::DecodeError>(error);
}

inline std::string describe(const VorcastEventError& error)
{
    if (const auto* decoding = std::get_if<json::DecodeError>(&error))
        return decoding->describe();
    return std::get<JSONValue::JSONValueDecodingError>(error).message;
}

// Writing an event fails only for a JSON value that JSON cannot hold (a number that is not finite).
using VorcastEncodingError = JSONValue::JSONValueEncodingError;

}  // namespace quiven
