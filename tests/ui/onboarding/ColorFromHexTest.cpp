// Hexadecimal colour texts as the onboarding views write them, and every other text: trimmed,
// one "#" and blanks skipped, the longest run of digits read, its low 24 bits the colour,
// always opaque, black where no digit follows.
#include "ui/onboarding/ColorFromHex.h"

#include <QtCore/QString>
#include <QtGui/QColor>

#include <gtest/gtest.h>

using namespace quiven;

namespace {

struct HexCase {
    const char* text;
    int red, green, blue;
};

}  // namespace

TEST(ColorFromHex, ReadsTheTextsOfTheTable)
{
    const HexCase cases[] = {
        {"#1e1e1e", 30, 30, 30},
        {"#272727", 39, 39, 39},
        {"#525252", 82, 82, 82},
        {"4f4060", 79, 64, 96},
        {"#4f4060", 79, 64, 96},
        {"  #272625\n", 0x27, 0x26, 0x25},
        {"# 272625", 0x27, 0x26, 0x25},
        {"0x272625", 0x27, 0x26, 0x25},
        {"#0X272625", 0x27, 0x26, 0x25},
        {"#fff", 0, 15, 255},
        {"#FfF", 0, 15, 255},
        {"#4f4060ff", 0x40, 0x60, 0xff},
        {"#80ff0000", 255, 0, 0},
        {"#4f40zz", 0, 0x4f, 0x40},
        {"bad", 0, 0x0b, 0xad},
        {"red", 0, 0, 0},
        {"", 0, 0, 0},
        {"   \n\t ", 0, 0, 0},
        {"#", 0, 0, 0},
        {"#xyz", 0, 0, 0},
        {"##1e1e1e", 0, 0, 0},
        {"0x", 0, 0, 0},
    };
    for (const HexCase& c : cases) {
        const QColor color = colorFromHex(QString::fromUtf8(c.text));
        SCOPED_TRACE(c.text);
        EXPECT_EQ(color.spec(), QColor::Rgb);
        EXPECT_EQ(color.red(), c.red);
        EXPECT_EQ(color.green(), c.green);
        EXPECT_EQ(color.blue(), c.blue);
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
}

TEST(ColorFromHex, ComponentsAreTheBytesOver255)
{
    const QColor fff = colorFromHex(QStringLiteral("fff"));
    EXPECT_FLOAT_EQ(fff.redF(), 0.0f);
    EXPECT_FLOAT_EQ(fff.greenF(), 15.0f / 255.0f);
    EXPECT_FLOAT_EQ(fff.blueF(), 1.0f);
    EXPECT_NEAR(colorFromHex(QStringLiteral("#1e1e1e")).redF(), 0.1176, 1e-4);
}

TEST(ColorFromHex, QtsOwnParsingWouldDifferOnTheShortAndLongForms)
{
    // The reason for a parser of our own: Qt expands "#fff" to white and reads eight digits as
    // opacity first.
    EXPECT_EQ(QColor(QStringLiteral("#fff")), QColor(Qt::white));
    EXPECT_NE(colorFromHex(QStringLiteral("#fff")), QColor(Qt::white));
    EXPECT_EQ(hexNumber(QStringLiteral("#4f4060ff")), 0x4f4060ffu);
}
