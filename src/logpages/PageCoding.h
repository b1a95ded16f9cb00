// What every page record shares when it reads and writes JSON: the page date rule, untyped JSON
// values, and the key through which a map page's members are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/json/Json.h"
#include "security/JSONValue.h"
#include "security/Rfc3339.h"

namespace quiven {

// The key of a map page's member. Any text is a key; one made from an integer also keeps the
// integer, with its decimal digits as its text.
struct PageKey {
    std::string stringValue;
    std::optional<int64_t> intValue;

    explicit PageKey(std::string text) : stringValue(std::move(text)) {}
    explicit PageKey(int64_t number) : stringValue(std::to_string(number)), intValue(number) {}
};

// Reads an untyped JSON value as a typed record, the way a job's details are read: the value is
// written back to JSON and that JSON decoded as T. Fails with the decoding error of T, or at "$"
// when the value cannot be written as JSON (a number that is not finite).
template <class T>
json::Result<T> decodeAs(const JSONValue& value)
{
    auto encoded = value.encode();
    if (!encoded)
        return std::unexpected(json::DecodeError{"$", encoded.error().message});
    return json::decodeValue<T>(*encoded);
}

// The fixed texts of an enumeration, matched exactly (letter case and blanks count).
template <class E, size_t N>
struct RawValueTable {
    std::array<std::pair<E, std::string_view>, N> entries;

    std::string_view raw(E value) const
    {
        for (const auto& [e, text] : entries)
            if (e == value)
                return text;
        return {};
    }
    std::optional<E> parse(std::string_view text) const
    {
        for (const auto& [e, raw] : entries)
            if (raw == text)
                return e;
        return std::nullopt;
    }
};

}  // namespace quiven

namespace quiven::json {

// The JSON form of an enumeration with text values: one of its texts, nothing else.
template <class E, std::optional<E> (*parse)(std::string_view), std::string_view (*raw)(E)>
struct RawTextCoder {
    static Result<E> decode(const Node& n)
    {
        if (!n.value.is_string())
            return std::unexpected(n.typeMismatch("text"));
        const auto& text = n.value.get_ref<const std::string&>();
        if (auto e = parse(text))
            return *e;
        return std::unexpected(n.error("unknown value " + n.value.dump()));
    }
    static Value encode(E e) { return std::string(raw(e)); }
};

// A date-time on a page: an internet date-time text with a time zone, with or without
// fractional seconds. Any other text fails with "Invalid date: " and the text.
template <>
struct Coder<quiven::Date> {
    static Result<quiven::Date> decode(const Node& n)
    {
        auto date = quiven::decodeRfc3339(n.value);
        if (date)
            return *date;
        if (date.error().kind == quiven::DateDecodingError::Kind::typeMismatch)
            return std::unexpected(n.typeMismatch("text"));
        return std::unexpected(n.error(date.error().debugDescription));
    }
    static Value encode(quiven::Date d) { return quiven::encodeRfc3339(d); }
};

// Any JSON value but a bare null (which a record reads as an absent field before it gets here).
template <>
struct Coder<quiven::JSONValue> {
    static Result<quiven::JSONValue> decode(const Node& n)
    {
        auto v = quiven::JSONValue::decode(n.value);
        if (!v)
            return std::unexpected(n.error(v.error().message));
        return std::move(*v);
    }
    // A number that is not finite has no JSON form and is written as null, as the JSON library
    // itself writes such a number.
    static Value encode(const quiven::JSONValue& v)
    {
        auto encoded = v.encode();
        return encoded ? std::move(*encoded) : Value(nullptr);
    }
};

}  // namespace quiven::json
