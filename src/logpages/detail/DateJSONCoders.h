// JSON coders for the two shared value kinds that page records hold: date-times (RFC 3339 text,
// read with or without fractional seconds, written in UTC with milliseconds) and untyped JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "foundation/json/Json.h"
#include "security/JSONValue.h"
#include "security/Rfc3339.h"

template <>
struct quiven::json::Coder<quiven::Date> {
    static Result<quiven::Date> decode(const Node& n)
    {
        auto d = quiven::decodeRfc3339(n.value);
        if (!d) {
            if (d.error().kind == quiven::DateDecodingError::Kind::typeMismatch)
                return std::unexpected(n.typeMismatch("a date-time text"));
            return std::unexpected(n.error(d.error().debugDescription));
        }
        return *d;
    }
    static Value encode(quiven::Date d) { return quiven::encodeRfc3339(d); }
};

template <>
struct quiven::json::Coder<quiven::JSONValue> {
    static Result<quiven::JSONValue> decode(const Node& n)
    {
        auto v = quiven::JSONValue::decode(n.value);
        if (!v)
            return std::unexpected(n.error(v.error().message));
        return std::move(*v);
    }
    // A value that JSON cannot hold (a number that is not finite) is written as null.
    static Value encode(const quiven::JSONValue& v)
    {
        auto j = v.encode();
        return j ? std::move(*j) : Value(nullptr);
    }
};
