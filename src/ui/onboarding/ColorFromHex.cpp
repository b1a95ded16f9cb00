/*
 * Reads a number from loosely written text, skipping prefixes and stopping at the first character
 * that is no digit, then cuts three colour bytes out of it. Thus "#FF8000" gives red 1, green
 * 128/255 and blue 0.
 */
#include "ui/onboarding/ColorFromHex.h"

#include "maker/hexdigit/hexdigit.h"

namespace quiven {

namespace {

// The range check comes before the narrowing to char: U+0141 would otherwise become 0x41 and pass
// for "A".
int digitValue(QChar c)
{
    return c.unicode() < 0x80 ? hex_digit(static_cast<char>(c.unicode())) : -1;
}

}  // namespace

std::uint64_t hexNumber(const QString& hex)
{
    const QString text = hex.trimmed();
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'#')
        ++i;
    while (i < text.size() && text[i].isSpace())
        ++i;
    // "0x" counts as a prefix only when a digit follows; otherwise its "0" is the number.
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        digitValue(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t number = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        if (d < 0)
            break;
        number = (number << 4) | static_cast<std::uint64_t>(d);
    }
    return number;
}

QColor colorFromHex(const QString& hex)
{
    // "#FFF" is read as 0x000FFF, so it gives red 0, green 15/255 and blue 1, not white.
    const std::uint64_t n = hexNumber(hex);
    QColor color = QColor::fromRgbF(float(double((n >> 16) & 0xFF) / 255.0), float(double((n >> 8) & 0xFF) / 255.0),
                                    float(double(n & 0xFF) / 255.0), 1.0f);
    return color;
}

}  // namespace quiven
