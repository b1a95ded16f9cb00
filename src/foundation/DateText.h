// Points in time as the windows write them: in the user's current locale and time zone, the
// date in the platform's medium style (the locale's long date without the weekday, the month
// abbreviated: "Dec 17, 2026", "17. Dez. 2026") and the time in its short style.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quiven {

// The medium date and short time of the point in time, joined by ", ".
std::string mediumDateShortTimeText(std::chrono::system_clock::time_point time);
// The same for a count of seconds since 1 January 1970 UTC.
std::string mediumDateShortTimeText(int64_t secondsSince1970);

}  // namespace quiven
