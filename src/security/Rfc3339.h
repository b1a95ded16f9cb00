// The one text form of points in time: RFC 3339 internet date-time in UTC with milliseconds
// ("2024-03-01T12:00:00.123Z" on writing), read with or without fractional seconds and with "Z"
// or a numeric offset. All functions are pure and safe on any thread.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quiven {

// A point in time with microseconds, wide enough for every four-digit year (the clock's own
// nanosecond time point ends in 2262). Take the current time with DateClock::now().
struct DateClock {
    static std::chrono::sys_time<std::chrono::microseconds> now()
    {
        return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    }
};
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// The date of an RFC 3339 date-time text, or nothing when the text is not one (a date alone, a
// missing offset, a field out of range, trailing characters). Fractions of any length are read;
// digits beyond microseconds are dropped.
std::optional<Date> fromRfc3339(std::string_view text);

// YYYY-MM-DDTHH:MM:SS.sssZ, the fraction cut to whole milliseconds.
std::string toRfc3339(Date date);

// Why a JSON date value did not decode.
struct DateDecodingError {
    enum class Kind { typeMismatch, dataCorrupted };
    Kind kind;
    std::string debugDescription;  // dataCorrupted: "Invalid date: " followed by the text
};

// The JSON date strategies: a date is a text in the form above.
std::expected<Date, DateDecodingError> decodeRfc3339(const nlohmann::json& value);
nlohmann::json encodeRfc3339(Date date);

}  // namespace quiven
