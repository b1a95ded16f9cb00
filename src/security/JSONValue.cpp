/*
 * Reads JSON into JSONValue trees, writes them back and compares them. A JSONValue never stands
 * for null: inside an array or object a null is an empty optional, and at the top it is a decoding
 * error. Text is parsed first and then takes the same route as a parsed tree, through the
 * recursive decodeAt; encodeText likewise builds on encode. Integers and doubles are stored apart,
 * and equality compares across them without rounding.
 */
#include "security/JSONValue.h"
#include "platform/jsondepth/JsonDepth.h"

#include "security/CanonicalText.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace quiven {

namespace {

// Objects keep their members in the order of the text.
using Json = nlohmann::ordered_json;

// Bounds the recursion of decodeAt. The top value is at depth 0, so a value at depth 512 is still
// read and one at 513 fails the whole decode.
constexpr int kMaximumDepth = 512;
constexpr const char* kDecodingFailure = "could not decode a valid JSONValue";

// Exact comparison of a double with an integer, without rounding either.
bool doubleEqualsSigned(double d, int64_t i)
{
    // The range is tested before the cast, because casting a double outside int64 is undefined.
    // The upper bound is exclusive: the largest int64, 2^63 - 1, has no exact double. With d =
    // 9007199254740992.0 and i = 9007199254740993 the cast keeps the two apart, while turning i
    // into a double would round it to d.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    return int64_t(d) == i;
}

bool doubleEqualsUnsigned(double d, uint64_t u)
{
    if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d >= 18446744073709551616.0)
        return false;
    return uint64_t(d) == u;
}

// An empty result has two meanings, told apart by ok: JSON null leaves ok as it was, a failure
// sets it to false. Nothing here sets it back to true, so the first caller passes it in as true
// and the loops stop at the first failure.
std::optional<JSONValue> decodeAt(const Json& json, int depth, bool& ok)
{
    if (depth > kMaximumDepth) {
        ok = false;
        return std::nullopt;
    }
    switch (json.type()) {
    case Json::value_t::null:
        return std::nullopt;
    case Json::value_t::boolean:
        return JSONValue(json.get<bool>());
    case Json::value_t::number_integer:
        return JSONValue(JSONValue::Number(json.get<int64_t>()));
    case Json::value_t::number_unsigned:
        return JSONValue(JSONValue::Number(json.get<uint64_t>()));
    case Json::value_t::number_float:
        return JSONValue(JSONValue::Number(json.get<double>()));
    case Json::value_t::string:
        return JSONValue(json.get<std::string>());
    case Json::value_t::array: {
        JSONValue::Array elements;
        elements.reserve(json.size());
        for (const auto& element : json) {
            elements.push_back(decodeAt(element, depth + 1, ok));
            if (!ok)
                return std::nullopt;
        }
        return JSONValue(std::move(elements));
    }
    case Json::value_t::object: {
        JSONValue::Object members;
        for (auto it = json.begin(); it != json.end(); ++it) {
            members.emplace(it.key(), decodeAt(it.value(), depth + 1, ok));
            if (!ok)
                return std::nullopt;
        }
        return JSONValue(std::move(members));
    }
    default:
        ok = false;
        return std::nullopt;
    }
}

std::expected<Json, JSONValue::JSONValueEncodingError> encodeOptional(const std::optional<JSONValue>& v)
{
    if (!v)
        return Json(nullptr);
    return v->encode();
}

}  // namespace

// Each integer gets one representation: 9223372036854775807 is stored as int64,
// 9223372036854775808 as uint64. Equality of two integers relies on this, since it compares the
// stored alternatives.
JSONValue::Number::Number(uint64_t v)
{
    if (v <= uint64_t(std::numeric_limits<int64_t>::max()))
        v_ = int64_t(v);
    else
        v_ = v;
}

std::optional<int64_t> JSONValue::Number::int64Value() const
{
    // A double is not converted, even a whole one: 5.0 gives nothing.
    if (const auto* i = std::get_if<int64_t>(&v_))
        return *i;
    return std::nullopt;
}

std::optional<uint64_t> JSONValue::Number::uint64Value() const
{
    if (const auto* u = std::get_if<uint64_t>(&v_))
        return *u;
    if (const auto* i = std::get_if<int64_t>(&v_); i && *i >= 0)
        return uint64_t(*i);
    return std::nullopt;
}

double JSONValue::Number::doubleValue() const
{
    return std::visit([](auto v) { return double(v); }, v_);
}

bool JSONValue::Number::operator==(const Number& other) const
{
    const auto* ld = std::get_if<double>(&v_);
    const auto* rd = std::get_if<double>(&other.v_);
    if (ld && rd)
        return *ld == *rd;
    if (ld || rd) {
        // Exactly one side is a double here. If the other has no int64 value it holds a uint64,
        // which makes the dereference below valid.
        double d = ld ? *ld : *rd;
        const Number& integer = ld ? other : *this;
        if (auto i = integer.int64Value())
            return doubleEqualsSigned(d, *i);
        return doubleEqualsUnsigned(d, *integer.uint64Value());
    }
    // Both integers; uint64 holds only values above the int64 range.
    return v_ == other.v_;
}

JSONValue JSONValue::array(std::initializer_list<std::optional<JSONValue>> elements)
{
    return JSONValue(Array(elements));
}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, std::optional<JSONValue>>> members)
{
    Object object;
    for (const auto& [key, value] : members)
        object.emplace(key, value);
    return JSONValue(std::move(object));
}

// Null means another kind. The pointer is borrowed from a shared_ptr, so it must not be used after
// the values holding that array are gone.
const JSONValue::Array* JSONValue::asArray() const
{
    const auto* p = std::get_if<std::shared_ptr<const Array>>(&v_);
    return p ? p->get() : nullptr;
}

const JSONValue::Object* JSONValue::asObject() const
{
    const auto* p = std::get_if<std::shared_ptr<const Object>>(&v_);
    return p ? p->get() : nullptr;
}

std::expected<JSONValue, JSONValue::JSONValueDecodingError> JSONValue::decode(const Json& json)
{
    bool ok = true;
    // Starts at depth 0. A top-level null comes back empty with ok still true, so both conditions
    // have to be tested.
    auto value = decodeAt(json, 0, ok);
    if (!ok || !value)
        return std::unexpected(JSONValueDecodingError{kDecodingFailure});
    return std::move(*value);
}

std::expected<JSONValue, JSONValue::JSONValueDecodingError> JSONValue::decode(std::string_view text)
{
    auto json = platform::jsondepth::parseJson<Json>(text);
    if (!json)
        return std::unexpected(JSONValueDecodingError{kDecodingFailure});
    return decode(*json);
}

std::expected<Json, JSONValue::JSONValueEncodingError> JSONValue::encode() const
{
    switch (kind()) {
    case Kind::boolean:
        return Json(*asBoolean());
    case Kind::number: {
        const Number& n = *asNumber();
        if (const auto* i = std::get_if<int64_t>(&n.v_))
            return Json(*i);
        if (const auto* u = std::get_if<uint64_t>(&n.v_))
            return Json(*u);
        double d = std::get<double>(n.v_);
        // JSON has no form for NaN or infinity. One such number fails the whole encode, since
        // arrays and objects pass on the first error of a member.
        if (!std::isfinite(d))
            return std::unexpected(JSONValueEncodingError{"Unable to encode a number that is not finite in JSON."});
        return Json(d);
    }
    case Kind::string:
        // The bytes are not checked here; invalid UTF-8 shows up only when the tree is dumped as
        // text.
        return Json(*asString());
    case Kind::array: {
        Json out = Json::array();
        for (const auto& element : *asArray()) {
            auto encoded = encodeOptional(element);
            if (!encoded)
                return encoded;
            out.push_back(std::move(*encoded));
        }
        return out;
    }
    case Kind::object: {
        Json out = Json::object();
        for (const auto& [key, value] : *asObject()) {
            auto encoded = encodeOptional(value);
            if (!encoded)
                return encoded;
            out[key] = std::move(*encoded);
        }
        return out;
    }
    }
    return Json();
}

std::expected<std::string, JSONValue::JSONValueEncodingError> JSONValue::encodeText() const
{
    auto json = encode();
    if (!json)
        return std::unexpected(json.error());
    // The strict handler makes dump throw on invalid UTF-8 instead of replacing it, and the
    // exception is turned into an error value here. An indent of -1 keeps the text on one line.
    try {
        return json->dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::unexpected(JSONValueEncodingError{"Unable to encode a text that is not valid UTF-8 in JSON."});
    }
}

bool JSONValue::operator==(const JSONValue& other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::boolean:
        return *asBoolean() == *other.asBoolean();
    case Kind::number:
        return *asNumber() == *other.asNumber();
    case Kind::string:
        return canonicallyEquivalent(*asString(), *other.asString());
    case Kind::array:
        return *asArray() == *other.asArray();
    case Kind::object: {
        const Object& left = *asObject();
        const Object& right = *other.asObject();
        if (left.size() != right.size())
            return false;
        // With equal sizes, finding each left member in right is enough, and the order of members
        // plays no part. Two nulls under the same key are equal, as empty optionals.
        for (const auto& [key, value] : left) {
            auto it = right.find(key);
            if (it == right.end() || !(it->second == value))
                return false;
        }
        return true;
    }
    }
    return false;
}

}  // namespace quiven
