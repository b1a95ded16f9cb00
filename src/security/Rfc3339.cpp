/*
 * Converts between points in time and RFC 3339 text, and wraps both directions for JSON. Reading
 * walks the text once with a small cursor class, checks the ranges afterwards and then shifts the
 * local time to UTC. Writing rounds down to milliseconds and always ends in "Z", so a value read
 * with microseconds loses its last three digits when written again.
 */
#include "security/Rfc3339.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace quiven {

namespace {

using namespace std::chrono;

// A cursor over the text that only moves forward. It keeps a view, so the text must outlive it.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads exactly count digits.
    bool digits(int count, int& value)
    {
        // Set before any check, so the caller's variable has a value even on failure; the digits
        // read up to then stay consumed.
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
                return false;
            value = value * 10 + (text_[pos_++] - '0');
        }
        return true;
    }
    // Moves on only when the character matches, so a caller can try one alternative after another
    // at the same place.
    bool literal(char c)
    {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool oneOf(char upper, char lower) { return literal(upper) || literal(lower); }
    bool peekDigit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    bool atEnd() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<Date> fromRfc3339(std::string_view text)
{
    Reader r(text);
    int year, month, day, hour, minute, second;
    // Fixed digit counts make "2024-3-1" fail here; only the shape is checked, and the ranges
    // follow below.
    if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') || !r.digits(2, day)
        || !r.oneOf('T', 't') || !r.digits(2, hour) || !r.literal(':') || !r.digits(2, minute) || !r.literal(':')
        || !r.digits(2, second))
        return std::nullopt;
    int64_t micros = 0;
    if (r.literal('.')) {
        // A point must be followed by at least one digit, so "12:00:00.Z" is refused.
        if (!r.peekDigit())
            return std::nullopt;
        // The first digit counts 100,000 microseconds: ".25" gives 200,000 + 50,000. After six
        // digits scale is 0, so further digits are consumed but add nothing.
        int64_t scale = 100'000;
        while (r.peekDigit()) {
            int d;
            r.digits(1, d);
            micros += d * scale;
            scale /= 10;
        }
    }
    int offsetMinutes = 0;
    if (!r.oneOf('Z', 'z')) {
        int sign = r.literal('+') ? 1 : (r.literal('-') ? -1 : 0);
        int offHour, offMinute;
        if (sign == 0 || !r.digits(2, offHour) || !r.literal(':') || !r.digits(2, offMinute) || offHour > 23
            || offMinute > 59)
            return std::nullopt;
        // "-05:30" gives -(5 * 60 + 30) = -330.
        offsetMinutes = sign * (offHour * 60 + offMinute);
    }
    if (!r.atEnd())
        return std::nullopt;
    // ok() knows month lengths and leap years, so 30 February is refused. Second 60 is refused
    // too, which leaves leap seconds unreadable.
    year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 12:00 at +02:00 becomes 10:00, and 12:00 at -05:30
    // becomes 17:30.
    auto point = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    return Date(duration_cast<microseconds>(point.time_since_epoch()) + microseconds(micros));
}

std::string toRfc3339(Date date)
{
    // floor, unlike a cast, rounds down before 1970 too: one microsecond before the epoch becomes
    // 23:59:59.999 on 1969-12-31, and the time of day is never negative.
    auto ms = floor<milliseconds>(date);
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss time{ms - day};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()), int(time.subseconds().count()));
    return buffer;
}

std::expected<Date, DateDecodingError> decodeRfc3339(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::unexpected(DateDecodingError{DateDecodingError::Kind::typeMismatch,
                                                 "Expected to decode String but found another value instead."});
    const auto& text = value.get_ref<const std::string&>();
    if (auto date = fromRfc3339(text))
        return *date;
    return std::unexpected(DateDecodingError{DateDecodingError::Kind::dataCorrupted, "Invalid date: " + text});
}

nlohmann::json encodeRfc3339(Date date)
{
    return toRfc3339(date);
}

}  // namespace quiven
