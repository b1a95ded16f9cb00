// How records that hold the package's dates and untyped JSON values read and write them through
// the typed JSON helper, and what such records share: the key of a map's member, an untyped
// value read as a typed record, enumerations with text values, and records of optional fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/Json.h"
#include "security/JSONValue.h"
#include "security/Rfc3339.h"

namespace quiven {

// The key of a map's member. Any text is a key; one made from an integer also keeps the
// integer, with its decimal digits as its text.
struct CodingKey {
    std::string stringValue;
    std::optional<int64_t> intValue;

    explicit CodingKey(std::string text) : stringValue(std::move(text)) {}
    explicit CodingKey(int64_t number) : stringValue(std::to_string(number)), intValue(number) {}
};

// Reads an untyped JSON value as a typed record: the value is written back to JSON and that
// JSON decoded as T. Fails with the decoding error of T, or at "$" when the value cannot be
// written as JSON (a number that is not finite).
template <class T>
json::Result<T> decodeAs(const JSONValue& value)
{
    auto encoded = value.encode();
    if (!encoded)
        return std::unexpected(json::DecodeError{"$", encoded.error().message});
    return json::decodeValue<T>(*encoded);
}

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

// Most records are a flat list of optional fields under fixed keys. Such a record lists its
// fields once, in declaration order, in a static template:
//     template <class Self, class Visit> static void fields(Self& self, Visit&& visit)
//     { visit("name", self.name); visit("1pod", self.pod); ... }
// and OptionalFieldsCoder<R> decodes and encodes it by that list: every key is read only when
// present and not null, a present value of the wrong kind fails the record, unknown keys are
// ignored, and only set fields are written.
template <class R>
struct OptionalFieldsCoder {
    static Result<R> decode(const Node& n)
    {
        QV_TRY(auto obj, ObjectReader::from(n));
        R record{};
        std::optional<DecodeError> failure;
        R::fields(record, [&](std::string_view key, auto& field) {
            if (failure)
                return;
            using T = typename std::remove_reference_t<decltype(field)>::value_type;
            auto value = obj.template optional<T>(key);
            if (value)
                field = std::move(*value);
            else
                failure = std::move(value.error());
        });
        if (failure)
            return std::unexpected(std::move(*failure));
        return record;
    }

    static Value encode(const R& record)
    {
        ObjectWriter w;
        R::fields(record, [&](std::string_view key, const auto& field) { w.setOptional(key, field); });
        return w.take();
    }
};

// A date-time: an internet date-time text with a time zone, with or without fractional
// seconds. Any other text fails with "Invalid date: " and the text.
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
