// One JSON value of a label grid document as the application holds it: text, a 64-bit signed
// integer, a truth value, an array, a dictionary or null. The label has no fractional numbers,
// so a document that holds one (or an integer beyond 64 bits) does not decode at all. A copy is
// independent of its source.
#pragma once

#include "json/Json.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quiven {

class EPDJSONValue {
public:
    using Array = std::vector<EPDJSONValue>;
    // Keys are unique; the members' order is not kept.
    using Dictionary = std::map<std::string, EPDJSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };
    // In the order of the cases: string, number, bool, array, dictionary, null.
    using Payload = std::variant<std::string, int64_t, bool, Array, Dictionary, Null>;
    enum class Kind { string, number, boolean, array, dictionary, null };

    // Containers nested deeper than this do not decode: grid text comes from the device, and
    // each level costs the decoder stack.
    static constexpr int maximumDepth = 64;

    EPDJSONValue() : payload_(Null{}) {}
    static EPDJSONValue string(std::string text) { return EPDJSONValue(Payload(std::move(text))); }
    static EPDJSONValue number(int64_t value) { return EPDJSONValue(Payload(value)); }
    static EPDJSONValue boolean(bool value) { return EPDJSONValue(Payload(value)); }
    static EPDJSONValue array(Array elements) { return EPDJSONValue(Payload(std::move(elements))); }
    static EPDJSONValue dictionary(Dictionary members) { return EPDJSONValue(Payload(std::move(members))); }
    static EPDJSONValue null() { return EPDJSONValue(); }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // For callers that switch on the case (arrays have no accessor of their own).
    const Payload& payload() const { return payload_; }
    Payload& payload() { return payload_; }

    // The payload when the value has that case, else none; never a conversion (a number has no
    // text, a text of digits no number).
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&payload_); }
    Dictionary* dictionaryValue() { return std::get_if<Dictionary>(&payload_); }
    std::optional<int64_t> numberValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&payload_); }
    std::optional<bool> boolValue() const;

    // The name inside the first "${name}" of a text (letters, digits, "_" and "." only), found
    // anywhere in it; none for other cases and texts without such a placeholder.
    std::optional<std::string> templateVariableName() const;

    bool operator==(const EPDJSONValue& other) const = default;

private:
    explicit EPDJSONValue(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// Decodes JSON text: a failure names the outermost value ("$") with "Unsupported type", or "not
// valid JSON" for text that does not parse.
std::expected<EPDJSONValue, json::DecodeError> decodeEPDJSONValue(std::string_view text);
// Integers as plain digits; the order of a dictionary's members is not specified.
std::string encodeEPDJSONValue(const EPDJSONValue& value);

namespace json {
template <>
struct Coder<EPDJSONValue> {
    static Result<EPDJSONValue> decode(const Node& n);
    static Value encode(const EPDJSONValue& v);
};
}  // namespace json

}  // namespace quiven
