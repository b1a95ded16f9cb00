#include "ui/kit/NumbersOnlyFormatter.h"

#include "platform/sound/Sound.h"

#include <charconv>
#include <string>

namespace quiven {

namespace {

// What the text reads as when taken as a double-precision number on its own: decimal digits
// with a point and an exponent, nothing before or after.
std::optional<double> readsAsDouble(const QString& text)
{
    const std::string s = text.toStdString();
    double value = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

NumbersOnlyFormatter::NumbersOnlyFormatter(QObject* parent) : QValidator(parent) {}

std::optional<double> NumbersOnlyFormatter::numberFromString(const QString& text) const
{
    QString plain;
    bool digits = false;
    bool separator = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            digits = true;
            plain += c;
        } else if (c == QLatin1Char('-') && i == 0) {
            plain += c;
        } else if (c == decimalSeparator_ && allowsFloats_ && !separator) {
            separator = true;
            plain += QLatin1Char('.');
        } else {
            return std::nullopt;
        }
    }
    if (!digits)
        return std::nullopt;
    if (plain.endsWith(QLatin1Char('.')))
        plain.chop(1);
    auto value = readsAsDouble(plain);
    if (!value || (minimum_ && *value < *minimum_) || (maximum_ && *value > *maximum_))
        return std::nullopt;
    return value;
}

bool NumbersOnlyFormatter::isPartialStringValid(const QString& text) const
{
    if (text.isEmpty())
        return true;
    // Zero in any spelling is accepted at once, so the user can type the 0 of "0.5".
    if (auto value = readsAsDouble(text); value && allowsFloats_ && *value == 0)
        return true;
    if (!numberFromString(text)) {
        platform::sound::Sound::beep();
        return false;
    }
    const QStringList pieces = text.split(decimalSeparator_, Qt::SkipEmptyParts);
    if (pieces.size() == 2 && pieces.at(1).size() > maximumFractionDigits_) {
        platform::sound::Sound::beep();
        return false;
    }
    return true;
}

QValidator::State NumbersOnlyFormatter::validate(QString& input, int&) const
{
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

}  // namespace quiven
