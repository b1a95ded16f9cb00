// A piece of JSON whose shape is not known in advance. Null exists only as an absent element of
// an array or an absent member value of an object. Integers keep their exact 64-bit value;
// numbers with a fraction or an exponent are held as doubles. An object keeps its members in
// the order they were decoded or given, and writes them in that order.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "security/OrderedMembers.h"

namespace quiven {

class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object };

    // A JSON number: a signed or unsigned 64-bit integer, or a double. Two numbers are equal
    // when they have the same mathematical value (1 equals 1.0, 0 equals -0, NaN equals nothing).
    class Number {
    public:
        Number(int64_t v) : v_(v) {}
        Number(uint64_t v);
        Number(double v) : v_(v) {}
        bool isInteger() const { return !std::holds_alternative<double>(v_); }
        std::optional<int64_t> int64Value() const;
        std::optional<uint64_t> uint64Value() const;
        double doubleValue() const;
        bool operator==(const Number& other) const;

    private:
        friend class JSONValue;
        std::variant<int64_t, uint64_t, double> v_;
    };

    using Array = std::vector<std::optional<JSONValue>>;
    using Object = OrderedMembers<std::optional<JSONValue>>;

    struct JSONValueDecodingError {
        std::string message;
    };
    struct JSONValueEncodingError {
        std::string message;
    };

    JSONValue(bool value) : v_(value) {}
    JSONValue(int value) : v_(Number(int64_t(value))) {}
    JSONValue(long value) : v_(Number(int64_t(value))) {}
    JSONValue(long long value) : v_(Number(int64_t(value))) {}
    JSONValue(unsigned long value) : v_(Number(uint64_t(value))) {}
    JSONValue(unsigned long long value) : v_(Number(uint64_t(value))) {}
    JSONValue(double value) : v_(Number(value)) {}
    JSONValue(Number value) : v_(value) {}
    JSONValue(const char* value) : v_(std::string(value)) {}
    JSONValue(std::string value) : v_(std::move(value)) {}
    JSONValue(Array value) : v_(std::make_shared<const Array>(std::move(value))) {}
    JSONValue(Object value) : v_(std::make_shared<const Object>(std::move(value))) {}

    // Literal forms: array({1, std::nullopt, "a"}), object({{"a", 1}, {"b", std::nullopt}}).
    // A repeated key keeps its first value.
    static JSONValue array(std::initializer_list<std::optional<JSONValue>> elements);
    static JSONValue object(std::initializer_list<std::pair<std::string, std::optional<JSONValue>>> members);

    Kind kind() const { return Kind(v_.index()); }
    // Each returns null when the value is of another kind.
    const bool* asBoolean() const { return std::get_if<bool>(&v_); }
    const Number* asNumber() const { return std::get_if<Number>(&v_); }
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const Array* asArray() const;
    const Object* asObject() const;

    // Decoding from a parsed JSON value, members in its order: a top-level null (or nesting
    // deeper than 512 levels) fails with "could not decode a valid JSONValue".
    static std::expected<JSONValue, JSONValueDecodingError> decode(const nlohmann::ordered_json& json);
    // Parses JSON text first; text that is not JSON fails with the same message.
    static std::expected<JSONValue, JSONValueDecodingError> decode(std::string_view text);

    // Fails for a number that is not finite, which JSON cannot hold.
    std::expected<nlohmann::ordered_json, JSONValueEncodingError> encode() const;
    // Compact JSON text.
    std::expected<std::string, JSONValueEncodingError> encodeText() const;

    // Same kind and equal payloads; texts compare by canonical equivalence; objects compare by
    // their members whatever their order; an absent element or member equals only an absent one.
    bool operator==(const JSONValue& other) const;

private:
    std::variant<bool, Number, std::string, std::shared_ptr<const Array>, std::shared_ptr<const Object>> v_;
};

}  // namespace quiven
