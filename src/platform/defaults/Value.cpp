/*
 * Turns a Value into JSON and back, and works out the Boolean, integer, double and text readings.
 * Each reading tries the stored kinds one after another and falls back to a fixed result; texts go
 * through the leading-number helpers, so trailing characters do no harm. toJson and fromJson are
 * mirror images: what JSON cannot express becomes an object with a single "$" key, and fromJson
 * undoes exactly those tags. A tag added to one side needs its counterpart in the other.
 */
#include "platform/defaults/Value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::defaults {

namespace {

// A digit's position is its 6-bit value, in both directions, so the order must stay as it is for
// stored data to read back.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const Data& data)
{
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        // Three bytes form one 24-bit group, cut into four 6-bit digits. Absent bytes count as
        // zero and their digits become "=": the single byte 77 gives 19, 16 and two pads, "TQ==".
        uint32_t n = uint32_t(data[i]) << 16;
        if (i + 1 < data.size())
            n |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < data.size())
            n |= data[i + 2];
        out += kB64[(n >> 18) & 63];
        out += kB64[(n >> 12) & 63];
        out += i + 1 < data.size() ? kB64[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kB64[n & 63] : '=';
    }
    return out;
}

// Strict inverse of base64: a wrong length, a foreign character or a misplaced pad gives none. An
// empty text gives empty data.
std::optional<Data> unbase64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    Data out;
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Pads may stand only in the last two places. The subtraction cannot wrap, since a
            // text that enters the loop has at least four characters.
            if (i < text.size() - 2)
                return std::nullopt;
            ++pad;
            continue;
        }
        if (pad)
            return std::nullopt;
        // The explicit length of 64 keeps the array's terminating NUL from matching a NUL in the
        // text.
        const char* p = std::char_traits<char>::find(kB64, 64, c);
        if (!p)
            return std::nullopt;
        // Old bits shift out at the top unharmed, because at most six are still pending. For
        // "TQ==", 19 * 64 + 16 = 1232 holds 12 bits; shifted right by 4 it yields 77.
        acc = (acc << 6) | uint32_t(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string_view trimmedLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    return s;
}

// The leading integer of a text, saturating at the 64-bit limits; 0 when there is none.
int64_t leadingInteger(std::string_view s)
{
    s = trimmedLeft(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        int digit = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With 922337203685477580 so
        // far, a 7 still fits and gives the maximum, while an 8 saturates.
        if (!negative && value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return std::numeric_limits<int64_t>::max();
        if (negative && value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return std::numeric_limits<int64_t>::min();
        // Negative numbers are built downwards from zero, so the minimum, whose magnitude exceeds
        // the maximum by one, is reached without overflow.
        value = negative ? value * 10 - digit : value * 10 + digit;
    }
    return value;
}

double leadingDouble(std::string_view s)
{
    s = trimmedLeft(s);
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. It
    // stops at the first character that does not fit: "2.5x" gives 2.5.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double d = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    (void)ptr;
    return ec == std::errc() || ec == std::errc::result_out_of_range ? d : 0.0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool Value::boolReading() const
{
    if (auto b = boolean())
        return *b;
    if (auto n = integer())
        return *n != 0;
    if (auto d = real())
        return *d != 0.0;
    if (auto t = text()) {
        std::string_view s = trimmedLeft(*t);
        // The words must match as a whole, so blanks at the end are cut too: "Yes " is true.
        // Failing a word, "2x" is true through its 2, and "0.5" is false because its leading
        // integer is 0.
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
            s.remove_suffix(1);
        if (equalsIgnoringCase(s, "yes") || equalsIgnoringCase(s, "true"))
            return true;
        if (equalsIgnoringCase(s, "no") || equalsIgnoringCase(s, "false"))
            return false;
        return leadingInteger(s) != 0;
    }
    return false;
}

int64_t Value::integerReading() const
{
    if (auto n = integer())
        return *n;
    if (auto d = real()) {
        if (std::isnan(*d))
            return 0;
        // The bound is 2^63, the first double above the integer range; the maximum itself has no
        // exact double. NaN and out-of-range values must be caught before the cast, which is
        // undefined for them.
        if (*d >= 9.2233720368547758e18)
            return std::numeric_limits<int64_t>::max();
        if (*d <= -9.2233720368547758e18)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*d);
    }
    if (auto b = boolean())
        return *b ? 1 : 0;
    if (auto t = text())
        return leadingInteger(*t);
    return 0;
}

double Value::doubleReading() const
{
    if (auto d = real())
        return *d;
    if (auto n = integer())
        return static_cast<double>(*n);
    if (auto b = boolean())
        return *b ? 1.0 : 0.0;
    if (auto t = text())
        return leadingDouble(*t);
    return 0.0;
}

std::optional<std::string> Value::textReading() const
{
    if (auto t = text())
        return *t;
    if (auto n = integer())
        return std::to_string(*n);
    // The shortest digits that read back as the same double, so 0.1 gives "0.1".
    if (auto d = real())
        return fmt::format("{}", *d);
    if (auto b = boolean())
        return std::string(*b ? "1" : "0");
    return std::nullopt;
}

nlohmann::json Value::toJson() const
{
    switch (kind()) {
    case Kind::Text: return *text();
    case Kind::Integer: return *integer();
    case Kind::Double: {
        double d = *real();
        // JSON has no NaN or infinities, and the library would write them as null, which fromJson
        // refuses; they are tagged instead.
        if (std::isfinite(d))
            return d;
        return {{"$double", std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf")}};
    }
    case Kind::Boolean: return *boolean();
    case Kind::Date: {
        // Anything finer than a microsecond is dropped here, so a date with nanoseconds does not
        // come back exactly equal.
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(date()->time_since_epoch()).count();
        return {{"$date", static_cast<double>(us) / 1e6}};
    }
    case Kind::Data: return {{"$data", base64(*data())}};
    case Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const Value& v : *array())
            out.push_back(v.toJson());
        return out;
    }
    case Kind::Dictionary: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [k, v] : *dictionary())
            out[k] = v.toJson();
        // A one-key dictionary whose key looks like a tag is wrapped, so it never reads back as
        // a date or data.
        if (out.size() == 1 && out.begin().key().starts_with("$"))
            return {{"$dict", std::move(out)}};
        return out;
    }
    }
    return nullptr;
}

std::optional<Value> Value::fromJson(const nlohmann::json& j)
{
    using T = nlohmann::json::value_t;
    switch (j.type()) {
    case T::string: return Value(j.get<std::string>());
    case T::boolean: return Value(j.get<bool>());
    case T::number_integer: return Value(j.get<int64_t>());
    // The parser reports non-negative integers as unsigned, so a plain 5 arrives here and must
    // become an Integer. Only values above the signed maximum turn into a Double.
    case T::number_unsigned: {
        auto u = j.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return Value(static_cast<int64_t>(u));
        return Value(static_cast<double>(u));
    }
    case T::number_float: return Value(j.get<double>());
    case T::array: {
        Array out;
        for (const auto& e : j) {
            auto v = fromJson(e);
            // One unreadable element fails the whole array, and likewise a dictionary below,
            // rather than being left out.
            if (!v)
                return std::nullopt;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    }
    case T::object: {
        const nlohmann::json* members = &j;
        // A tag counts only as the sole member. Any other single key falls through and is read as
        // an ordinary dictionary.
        if (j.size() == 1) {
            const auto first = j.begin();
            const std::string& tag = first.key();
            const nlohmann::json& inner = first.value();
            if (tag == "$date") {
                if (!inner.is_number())
                    return std::nullopt;
                double s = inner.get<double>();
                if (!std::isfinite(s) || std::fabs(s) > 1e13)
                    return std::nullopt;
                // Rounding takes out the small error left by the division by 1e6 in toJson;
                // truncating could lose a microsecond.
                auto us = std::chrono::microseconds(static_cast<int64_t>(std::llround(s * 1e6)));
                return Value(Date(std::chrono::duration_cast<Date::duration>(us)));
            }
            if (tag == "$data") {
                if (!inner.is_string())
                    return std::nullopt;
                auto d = unbase64(inner.get<std::string>());
                return d ? std::optional<Value>(Value(std::move(*d))) : std::nullopt;
            }
            if (tag == "$double") {
                std::string s = inner.is_string() ? inner.get<std::string>() : "";
                if (s == "nan")
                    return Value(std::numeric_limits<double>::quiet_NaN());
                if (s == "inf" || s == "-inf")
                    return Value(s == "inf" ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity());
                return std::nullopt;
            }
            // Unwraps one level and does not look for tags in it again: {"$dict": {"$date": 5}}
            // becomes a dictionary with the key "$date" and the integer 5.
            if (tag == "$dict") {
                if (!inner.is_object())
                    return std::nullopt;
                members = &inner;
            }
        }
        Dictionary out;
        for (const auto& [k, e] : members->items()) {
            auto v = fromJson(e);
            if (!v)
                return std::nullopt;
            out.emplace(k, std::move(*v));
        }
        return Value(std::move(out));
    }
    default: return std::nullopt;
    }
}

}  // namespace platform::defaults
