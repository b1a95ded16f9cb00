#include "handoff/HandoffArg.h"

#include <QtCore/QChar>
#include <QtCore/QString>

#include <limits>
#include <string_view>

namespace quiven {

namespace {

// Where the digits end: the first character that Unicode does not class as numeric (so that a
// non-ASCII digit counts as one of the digits and then fails the number), in UTF-8 bytes.
size_t endOfDigits(const std::string& text)
{
    const QString wide = QString::fromStdString(text);
    const std::u32string codePoints = wide.toStdU32String();
    size_t bytes = 0;
    for (char32_t c : codePoints) {
        if (!QChar::isNumber(c))
            return bytes;
        bytes += QString::fromUcs4(&c, 1).toUtf8().size();
    }
    return std::string::npos;
}

std::optional<uint64_t> decimal(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<uint64_t> HandoffArg::timeInNanoseconds() const
{
    if (!time)
        return std::nullopt;
    const size_t end = endOfDigits(*time);
    if (end == std::string::npos)
        return std::nullopt;
    const auto number = decimal(std::string_view(*time).substr(0, end));
    if (!number)
        return std::nullopt;
    const std::string_view unit = std::string_view(*time).substr(end);
    uint64_t factor = 0;
    if (unit == "s")
        factor = 1'000'000'000;
    else if (unit == "ms")
        factor = 1'000'000;
    else if (unit == "us")
        factor = 1'000;
    else
        return std::nullopt;
    // A limit that does not fit the count is no limit the device could mean.
    if (*number > std::numeric_limits<uint64_t>::max() / factor)
        return std::nullopt;
    return *number * factor;
}

}  // namespace quiven
