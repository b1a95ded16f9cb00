// One value held by the defaults: text, integer, double, Boolean, date, data, array or
// dictionary, and the readings the defaults apply when a caller asks for another kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::defaults {

using Date = std::chrono::system_clock::time_point;
using Data = std::vector<uint8_t>;

class Value {
public:
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;
    enum class Kind { Text, Integer, Double, Boolean, Date, Data, Array, Dictionary };

    Value() : v_(std::string()) {}
    Value(std::string text) : v_(std::move(text)) {}
    Value(const char* text) : v_(std::string(text)) {}
    Value(int n) : v_(int64_t{n}) {}
    Value(long n) : v_(int64_t{n}) {}
    Value(long long n) : v_(static_cast<int64_t>(n)) {}
    Value(double d) : v_(d) {}
    Value(bool b) : v_(b) {}
    Value(Date d) : v_(d) {}
    Value(Data d) : v_(std::move(d)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }

    // The stored object when it is of that kind, else null.
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Data* data() const { return std::get_if<Data>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }

    // Boolean reading: a Boolean as such, a number as non-zero, a text "YES" or "true" (any case)
    // as true, "NO" or "false" as false, any other text by its leading integer; else false.
    bool boolReading() const;
    // Integer reading: an integer as such, a double truncated, a Boolean as 0 or 1, a text by its
    // leading integer (0 when it starts with none); else 0.
    int64_t integerReading() const;
    // Double reading, alike; a text by its leading decimal number.
    double doubleReading() const;
    // Text reading: a text as such, a number or Boolean in its textual form; else none.
    std::optional<std::string> textReading() const;

    bool operator==(const Value& other) const { return v_ == other.v_; }

    // The file form: JSON, with dates as {"$date": seconds since 1970} and data as
    // {"$data": base64}, so that neither is ever read back as text.
    nlohmann::json toJson() const;
    // None when the JSON holds something no value can be (null, a bad tag).
    static std::optional<Value> fromJson(const nlohmann::json& json);

private:
    std::variant<std::string, int64_t, double, bool, Date, Data, Array, Dictionary> v_;
};

}  // namespace platform::defaults
