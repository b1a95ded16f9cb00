// A colour written as "#" and six hexadecimal digits, as the onboarding views give their fixed
// colours, turned into an opaque sRGB colour. Unlike Qt's own parsing it never refuses a text:
// whatever holds no hexadecimal number is black, a short form is not expanded and digits
// beyond the last six are not opacity. Pure; any thread.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <cstdint>

namespace quiven {

// The number the text holds (after trimming, one leading "#", blanks and an optional "0x"): the
// longest run of hexadecimal digits, 0 when there is none. A run longer than sixteen digits
// keeps its low 64 bits.
std::uint64_t hexNumber(const QString& hex);

// Red from bits 16-23 of that number, green from 8-15, blue from 0-7; opacity always 1.
QColor colorFromHex(const QString& hex);

}  // namespace quiven
