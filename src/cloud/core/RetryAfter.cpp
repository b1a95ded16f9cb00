/*
 * Turns the header value into a wait in whole seconds. The response overload finds the field and
 * passes its value to the text overload, which trims it, tries a plain number, then a date. Date
 * waits are measured against the caller's clock.
 */
#include "cloud/core/RetryAfter.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quiven {

namespace {

bool sameField(std::string_view a, std::string_view b)
{
    // The size check comes first because this form of std::equal would read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<QDateTime> httpDate(const QString& text)
{
    const QLocale c = QLocale::c();
    // Collapses the double space before a one-digit day ("Nov  6"), so the last format's single
    // space matches.
    const QString plain = text.simplified();
    for (const char* format : {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "dddd, dd-MMM-yy HH:mm:ss 'GMT'", "ddd MMM d HH:mm:ss yyyy"}) {
        QDateTime at = c.toDateTime(plain, QString::fromLatin1(format));
        if (!at.isValid())
            continue;
        // Parsing gives local time; this keeps the clock reading and makes it UTC, without which
        // the wait would be off by the local offset.
        at.setTimeZone(QTimeZone::utc());
        // A two-digit year is of this century or the last one (dates run from 1970 here).
        if (at.date().year() < 1970)
            at = at.addYears(100);
        return at;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::chrono::seconds> retryAfter(std::string_view field, std::chrono::system_clock::time_point now)
{
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
        field.remove_prefix(1);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    if (field.empty())
        return std::nullopt;
    if (std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        long long seconds = 0;
        // Only overflow can fail here, as all characters are digits. The resulting maximum must
        // not be added to a time point unclamped.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), seconds);
        if (error != std::errc() || end != field.data() + field.size())
            return std::chrono::seconds(std::chrono::seconds::max());  // more digits than a wait can be
        return std::chrono::seconds(seconds);
    }
    const auto at = httpDate(QString::fromLatin1(field.data(), qsizetype(field.size())));
    if (!at)
        return std::nullopt;
    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // With now at 100.9 s, cut to 100, a date at 130 gives 30 and one at 90 gives 0.
    return std::chrono::seconds(std::max<long long>(0, at->toSecsSinceEpoch() - nowSeconds));
}

std::optional<std::chrono::seconds> retryAfter(const HTTPResponse& response, std::chrono::system_clock::time_point now)
{
    // The first matching field decides, even when its value is unreadable.
    for (const auto& [field, value] : response.headers)
        if (sameField(field, "Retry-After"))
            return retryAfter(value, now);
    return std::nullopt;
}

}  // namespace quiven
