// How an event reads and writes its untyped JSON parts ("metadata" of a general-metadata event,
// "data" of a device event) and the typed payloads of device events, through one interface.
// A typed payload is a record with a json::Coder; an untyped one is a JSONValue, which has
// errors of its own: a bare null cannot be one, and a number that is not finite cannot be
// written.
#pragma once

#include <expected>
#include <string_view>

#include "json/Json.h"
#include "security/JSONCoders.h"
#include "security/JSONValue.h"
#include "telemetryevents/VorcastEventError.h"

namespace quiven {

template <class T>
struct VorcastPayload {
    static std::expected<T, VorcastEventError> read(const json::ObjectReader& object, std::string_view key)
    {
        return object.required<T>(key);
    }
    static std::expected<json::Value, VorcastEncodingError> write(const T& value) { return json::encodeValue(value); }
};

template <>
struct VorcastPayload<JSONValue> {
    static std::expected<JSONValue, VorcastEventError> read(const json::ObjectReader& object, std::string_view key)
    {
        if (object.isNull(key))
            return std::unexpected(JSONValue::JSONValueDecodingError{"could not decode a valid JSONValue"});
        return object.required<JSONValue>(key);
    }
    static std::expected<json::Value, VorcastEncodingError> write(const JSONValue& value) { return value.encode(); }
};

}  // namespace quiven
