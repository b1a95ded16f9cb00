// Typed JSON over nlohmann-json with the semantics our records need: required, optional and
// defaulted keys; absent and null told apart where it matters; strict value kinds (no 0/1 for a
// Boolean, no text for a number); 64-bit integers kept exact; every error names its key path;
// optional keys left out when writing; an object's members kept in the order they were read or
// set, so a record writes its keys in the order it declares them and a decoded text keeps its
// order when it is written again.
//
// A record type opts in by specialising Coder<T>:
//     template <> struct Coder<Port> {
//         static Result<Port> decode(const Node& n) {
//             QV_TRY(auto obj, ObjectReader::from(n));
//             Port p;
//             QV_TRY(p.cntlid, obj.required<uint16_t>("cntlid"));
//             QV_TRY(p.name, obj.optional<std::string>("name"));
//             return p;
//         }
//         static Value encode(const Port& p) {
//             ObjectWriter w; w.set("cntlid", p.cntlid); w.setOptional("name", p.name);
//             return w.take();
//         }
//     };
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/jsondepth/JsonDepth.h"

namespace quiven::json {

// Objects keep their members in insertion order. Lookups by key stay exact; two objects compare
// equal only when their members are in the same order.
using Value = nlohmann::ordered_json;

struct DecodeError {
    std::string path;     // "$", "$.ports[2].cntlid"
    std::string message;  // "expected an integer, found text"
    // "<path>: <message>"
    std::string describe() const { return path + ": " + message; }
    bool operator==(const DecodeError&) const = default;
};

template <class T>
using Result = std::expected<T, DecodeError>;

// Why a record could not be written (data that JSON cannot hold).
struct EncodeError {
    std::string message;
    bool operator==(const EncodeError&) const = default;
};

#define QV_JSON_CAT2(a, b) a##b
#define QV_JSON_CAT(a, b) QV_JSON_CAT2(a, b)
// Evaluates a Result-returning expression; on error returns the error from the enclosing
// function, otherwise assigns the value to the declaration or lvalue on the left.
#define QV_TRY(target, expr)                                                     \
    auto QV_JSON_CAT(qv_try_, __LINE__) = (expr);                                \
    if (!QV_JSON_CAT(qv_try_, __LINE__))                                         \
        return std::unexpected(std::move(QV_JSON_CAT(qv_try_, __LINE__).error())); \
    target = std::move(*QV_JSON_CAT(qv_try_, __LINE__))

// A value being decoded, with the path that leads to it.
struct Node {
    const Value& value;
    std::string path;

    Node member(std::string_view key) const;
    Node element(const Value& v, size_t index) const;
    DecodeError error(std::string message) const { return {path, std::move(message)}; }
    DecodeError typeMismatch(std::string_view expected) const;
};

// "null", "a Boolean", "an integer", "a number", "text", "an array", "an object".
std::string_view kindName(const Value& v);

template <class T, class = void>
struct Coder;

template <class T>
Result<T> decodeNode(const Node& n)
{
    return Coder<T>::decode(n);
}

template <class T>
Value encodeValue(const T& v)
{
    return Coder<T>::encode(v);
}

// Parses one JSON text, refusing one nested too deeply to be read safely: an error at "$", "not
// valid JSON" or "nested deeper than 512 levels".
inline Result<Value> parse(std::string_view text)
{
    auto v = platform::jsondepth::parseJson<Value>(text.begin(), text.end());
    if (!v)
        return std::unexpected(DecodeError{"$", std::move(v.error().message)});
    return std::move(*v);
}

// Parses the text and decodes it as T. Invalid JSON fails at "$".
template <class T>
Result<T> decode(std::string_view text)
{
    QV_TRY(const Value v, parse(text));
    return decodeNode<T>(Node{v, "$"});
}

template <class T>
Result<T> decodeValue(const Value& v)
{
    return decodeNode<T>(Node{v, "$"});
}

template <class T>
std::string encode(const T& v)
{
    return encodeValue(v).dump();
}

namespace detail {
template <class R>
struct IsExpected : std::false_type {};
template <class V, class E>
struct IsExpected<std::expected<V, E>> : std::true_type {};
}  // namespace detail

// A record whose writing can fail has its coder's encode return std::expected<Value, E>, E with
// the failure's `message`. encodeValue and encode do not take such a record, so that no failure
// goes unseen; these take every record, one that cannot fail too.
template <class T>
std::expected<Value, EncodeError> tryEncodeValue(const T& v)
{
    if constexpr (detail::IsExpected<decltype(Coder<T>::encode(v))>::value) {
        auto written = Coder<T>::encode(v);
        if (!written)
            return std::unexpected(EncodeError{std::move(written.error().message)});
        return std::move(*written);
    } else {
        return encodeValue(v);
    }
}

template <class T>
std::expected<std::string, EncodeError> tryEncode(const T& v)
{
    auto value = tryEncodeValue(v);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return value->dump();
}

// Reads the members of one object.
class ObjectReader {
public:
    // Fails unless the node is an object.
    static Result<ObjectReader> from(const Node& n);

    // Absent or null: error. Wrong kind: error.
    template <class T>
    Result<T> required(std::string_view key) const
    {
        const Value* v = find(key);
        if (!v)
            return std::unexpected(node_.member(key).error("required key is missing"));
        if (v->is_null())
            return std::unexpected(node_.member(key).error("required value is null"));
        return decodeNode<T>(Node{*v, memberPath(key)});
    }

    // Absent or null: none. Present with the wrong kind: error.
    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const
    {
        const Value* v = find(key);
        if (!v || v->is_null())
            return std::optional<T>{};
        auto r = decodeNode<T>(Node{*v, memberPath(key)});
        if (!r)
            return std::unexpected(std::move(r.error()));
        return std::optional<T>(std::move(*r));
    }

    // Absent or null: the fallback. Present with the wrong kind: error.
    template <class T>
    Result<T> defaulted(std::string_view key, T fallback) const
    {
        const Value* v = find(key);
        if (!v || v->is_null())
            return fallback;
        return decodeNode<T>(Node{*v, memberPath(key)});
    }

    // Present with the wrong kind, absent or null: none (for records that drop bad fields).
    template <class T>
    std::optional<T> lenient(std::string_view key) const
    {
        auto r = optional<T>(key);
        return r ? std::move(*r) : std::nullopt;
    }

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    bool isNull(std::string_view key) const
    {
        const Value* v = find(key);
        return v && v->is_null();
    }
    const Value* find(std::string_view key) const;
    const Node& node() const { return node_; }

private:
    explicit ObjectReader(const Node& n) : node_(n) {}
    std::string memberPath(std::string_view key) const;
    Node node_;
};

// Builds one object; members come out in the order they are first set.
class ObjectWriter {
public:
    ObjectWriter() : value_(Value::object()) {}
    template <class T>
    void set(std::string_view key, const T& v)
    {
        value_[std::string(key)] = encodeValue(v);
    }
    // Left out when absent.
    template <class T>
    void setOptional(std::string_view key, const std::optional<T>& v)
    {
        if (v)
            set(key, *v);
    }
    // Written as null when absent.
    template <class T>
    void setOrNull(std::string_view key, const std::optional<T>& v)
    {
        if (v)
            set(key, *v);
        else
            value_[std::string(key)] = nullptr;
    }
    Value take() { return std::move(value_); }

private:
    Value value_;
};

// The members of an object decoded as T; members that fail are left out and their errors
// collected when `dropped` is given. Fails only when the node is not an object.
template <class T>
Result<std::map<std::string, T>> decodeMapDroppingBad(const Node& n, std::vector<DecodeError>* dropped = nullptr)
{
    if (!n.value.is_object())
        return std::unexpected(n.typeMismatch("an object"));
    std::map<std::string, T> out;
    for (auto it = n.value.begin(); it != n.value.end(); ++it) {
        auto r = decodeNode<T>(n.member(it.key()));
        if (r)
            out.emplace(it.key(), std::move(*r));
        else if (dropped)
            dropped->push_back(std::move(r.error()));
    }
    return out;
}

// ---- Coders of the value kinds -------------------------------------------------------------

template <>
struct Coder<bool> {
    static Result<bool> decode(const Node& n)
    {
        if (!n.value.is_boolean())
            return std::unexpected(n.typeMismatch("a Boolean"));
        return n.value.get<bool>();
    }
    static Value encode(bool v) { return v; }
};

// Whole numbers of every width; a number with a fraction, or out of the type's range, fails.
// A float that is exactly whole (5.0) is accepted, as the devices sometimes write them.
template <class T>
struct Coder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static Result<T> decode(const Node& n)
    {
        const Value& v = n.value;
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected(n.error("integer out of range"));
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            const int64_t i = v.get<int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0 || static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                    return std::unexpected(n.error("integer out of range"));
            } else {
                if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    i > static_cast<int64_t>(std::numeric_limits<T>::max()))
                    return std::unexpected(n.error("integer out of range"));
            }
            return static_cast<T>(i);
        }
        if (v.is_number_float()) {
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d)
                return std::unexpected(n.error("expected a whole number, found a fraction"));
            // 2^63 and 2^64 are exact doubles; compare against them, not against max().
            const double hi = std::ldexp(1.0, std::numeric_limits<T>::digits);
            const double lo = std::is_unsigned_v<T> ? 0.0 : -hi;
            if (d < lo || d >= hi)
                return std::unexpected(n.error("integer out of range"));
            return static_cast<T>(d);
        }
        return std::unexpected(n.typeMismatch("an integer"));
    }
    static Value encode(T v) { return v; }
};

template <class T>
struct Coder<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static Result<T> decode(const Node& n)
    {
        if (!n.value.is_number())
            return std::unexpected(n.typeMismatch("a number"));
        return n.value.get<T>();
    }
    static Value encode(T v) { return v; }
};

template <>
struct Coder<std::string> {
    static Result<std::string> decode(const Node& n)
    {
        if (!n.value.is_string())
            return std::unexpected(n.typeMismatch("text"));
        return n.value.get<std::string>();
    }
    static Value encode(const std::string& v) { return v; }
};

// Any JSON value, kept as it is.
template <>
struct Coder<Value> {
    static Result<Value> decode(const Node& n) { return n.value; }
    static Value encode(const Value& v) { return v; }
};

template <class T>
struct Coder<std::vector<T>> {
    static Result<std::vector<T>> decode(const Node& n)
    {
        if (!n.value.is_array())
            return std::unexpected(n.typeMismatch("an array"));
        std::vector<T> out;
        out.reserve(n.value.size());
        size_t i = 0;
        for (const auto& e : n.value) {
            auto r = decodeNode<T>(n.element(e, i++));
            if (!r)
                return std::unexpected(std::move(r.error()));
            out.push_back(std::move(*r));
        }
        return out;
    }
    static Value encode(const std::vector<T>& v)
    {
        Value out = Value::array();
        for (const auto& e : v)
            out.push_back(encodeValue(e));
        return out;
    }
};

template <class T>
struct Coder<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> decode(const Node& n)
    {
        if (!n.value.is_object())
            return std::unexpected(n.typeMismatch("an object"));
        std::map<std::string, T> out;
        for (auto it = n.value.begin(); it != n.value.end(); ++it) {
            auto r = decodeNode<T>(n.member(it.key()));
            if (!r)
                return std::unexpected(std::move(r.error()));
            out.emplace(it.key(), std::move(*r));
        }
        return out;
    }
    static Value encode(const std::map<std::string, T>& v)
    {
        Value out = Value::object();
        for (const auto& [k, e] : v)
            out[k] = encodeValue(e);
        return out;
    }
};

// Inside arrays and maps an optional element is null when absent.
template <class T>
struct Coder<std::optional<T>> {
    static Result<std::optional<T>> decode(const Node& n)
    {
        if (n.value.is_null())
            return std::optional<T>{};
        auto r = decodeNode<T>(n);
        if (!r)
            return std::unexpected(std::move(r.error()));
        return std::optional<T>(std::move(*r));
    }
    static Value encode(const std::optional<T>& v) { return v ? encodeValue(*v) : Value(nullptr); }
};

}  // namespace quiven::json
