/*
 * Answers colour requests from two sources: the application's current palette, looked up on each
 * call, and constants written here. Device and container gradients come from one table of hue,
 * saturation and brightness, turned into QColors on first use and shared from then on. The
 * gradient functions work out where a group starts and which two shades to take, and pair()
 * returns copies of those entries.
 */
#include "ui/kit/PlatformColor.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <array>

namespace quiven::kit {

namespace {

// Takes the active group whatever state the asking widget is in, so a colour does not switch to
// its inactive or disabled variant.
QColor role(QPalette::ColorRole r) { return QGuiApplication::palette().color(QPalette::Active, r); }

}  // namespace

QColor separatorColor() { return role(QPalette::Mid); }
QColor darkGrayColor() { return role(QPalette::Dark); }
QColor controlTextColor() { return role(QPalette::ButtonText); }
QColor textColor() { return role(QPalette::Text); }
QColor grayColor() { return role(QPalette::PlaceholderText); }
QColor textBackgroundColor() { return role(QPalette::Base); }
// From here on the values are fixed and do not follow a palette change.
QColor secondaryLabelColor() { return QColor::fromRgbF(1, 1, 1, 0.55f); }
QColor systemBlueColor() { return QColor(10, 132, 255); }
QColor systemRedColor() { return QColor(255, 69, 58); }
QColor systemGreenColor() { return QColor(50, 215, 75); }

QColor popoverGray() { return QColor::fromRgbF(0.275f, 0.275f, 0.275f, 1); }
QColor popoverFrameGray() { return QColor::fromRgbF(0.275f, 0.275f, 0.275f, 1); }

QColor accentPurple() { return QColor::fromHsvF(0.7514f, 0.3450f, 171 / 255.0f, 1); }
// Has channel values of its own, so a change to accentPurple() does not carry over.
QColor accentPurpleTranslucent() { return QColor::fromRgbF(169 / 255.0f, 145 / 255.0f, 192 / 255.0f, 0.85f); }
// Hue 12 degrees, with the lowest channel 10 below a peak of 69: about RGB 69, 61, 59.
QColor parityGradientDark() { return QColor::fromHsvF(1 / 30.0f, 10 / 69.0f, 69 / 255.0f, 1); }
QColor parityGradientLight() { return QColor::fromHsvF(1 / 24.0f, 4 / 37.0f, 111 / 255.0f, 1); }

namespace {

struct Hsb {
    float hue, saturation, brightness;
};

// Row order is the lookup key: row 25 is group 2, shade 3. Missing rows would be filled with
// zeros, which is black, without a compile error. Values must lie in 0 to 1, or fromHsvF() gives
// an invalid colour.
constexpr std::array<Hsb, paletteGroupCount * paletteGroupSize> kPalette{{
    // group 0 (purple), shades 0-10
    {0.7253, 1.0000, 0.2118},
    {0.7500, 0.8421, 0.2235},
    {0.7515, 0.7600, 0.2941},
    {0.7500, 0.7234, 0.3686},
    {0.7511, 0.6875, 0.4392},
    {0.7510, 0.6641, 0.5137},
    {0.7511, 0.4834, 0.5922},
    {0.7514, 0.3450, 0.6706},
    {0.7518, 0.2448, 0.7529},
    {0.7525, 0.1557, 0.8314},
    {0.7544, 0.0819, 0.9098},
    // group 1 (lime), shades 0-10
    {0.2059, 1.0000, 0.2000},
    {0.2042, 1.0000, 0.2784},
    {0.2051, 1.0000, 0.3569},
    {0.2057, 0.9911, 0.4392},
    {0.2061, 0.9924, 0.5176},
    {0.2053, 0.9934, 0.5961},
    {0.2060, 0.7560, 0.6588},
    {0.2039, 0.5628, 0.7176},
    {0.2046, 0.3970, 0.7804},
    {0.2061, 0.2558, 0.8431},
    {0.2043, 0.1348, 0.9020},
    // group 2 (cyan), shades 0-10
    {0.5417, 1.0000, 0.2510},
    {0.5411, 0.8750, 0.3451},
    {0.5412, 0.8018, 0.4353},
    {0.5413, 0.7481, 0.5294},
    {0.5413, 0.7152, 0.6196},
    {0.5410, 0.6923, 0.7137},
    {0.5405, 0.5573, 0.7529},
    {0.5417, 0.4335, 0.7961},
    {0.5411, 0.3239, 0.8353},
    {0.5408, 0.2197, 0.8745},
    {0.5430, 0.1325, 0.9176},
    // group 3 (orange), shades 0-10
    {0.0833, 1.0000, 0.3294},
    {0.0833, 0.9320, 0.4039},
    {0.0833, 0.8852, 0.4784},
    {0.0819, 0.8511, 0.5529},
    {0.0821, 0.8250, 0.6275},
    {0.0822, 0.8045, 0.7020},
    {0.0820, 0.6387, 0.7490},
    {0.0809, 0.4975, 0.7961},
    {0.0792, 0.3704, 0.8471},
    {0.0776, 0.2544, 0.8941},
    {0.0766, 0.1542, 0.9412},
    // group 4 (yellow), shades 0-10
    {0.1510, 1.0000, 0.2510},
    {0.1512, 0.9149, 0.3686},
    {0.1512, 0.8710, 0.4863},
    {0.1526, 0.8497, 0.6000},
    {0.1524, 0.8306, 0.7176},
    {0.1523, 0.8169, 0.8353},
    {0.1519, 0.6682, 0.8627},
    {0.1514, 0.5310, 0.8863},
    {0.1505, 0.3991, 0.9137},
    {0.1465, 0.2750, 0.9412},
    {0.1417, 0.1619, 0.9686},
    // group 5 (pink), shades 0-10
    {0.9293, 1.0000, 0.2588},
    {0.9297, 0.9432, 0.3451},
    {0.9293, 0.9083, 0.4275},
    {0.9274, 0.8931, 0.5137},
    {0.9273, 0.8750, 0.5961},
    {0.9278, 0.8621, 0.6824},
    {0.9280, 0.6649, 0.7373},
    {0.9300, 0.4950, 0.7922},
    {0.9302, 0.3442, 0.8431},
    {0.9320, 0.2140, 0.8980},
    {0.9444, 0.0988, 0.9529},
}};

// Both shades must be 0 to 10: shade 11 would land in the next group or, from the last group, past
// the end of the table.
std::vector<QColor> pair(std::size_t base, std::size_t first, std::size_t second)
{
    const auto& palette = containerPalette();
    return {palette[base + first], palette[base + second]};
}

}  // namespace

const std::vector<QColor>& containerPalette()
{
    static const std::vector<QColor> palette = [] {
        std::vector<QColor> colors;
        for (const Hsb& c : kPalette)
            colors.push_back(QColor::fromHsvF(c.hue, c.saturation, c.brightness, 1));
        // The purple group's shade 7 is the accent colour itself.
        colors[7] = accentPurple();
        return colors;
    }();
    return palette;
}

std::vector<QColor> deviceGradient(std::size_t position)
{
    // Position 8 gives group 2, which starts at entry 22, so the colours are entries 25 and 29.
    return pair(position % paletteGroupCount * paletteGroupSize, 3, 7);
}

std::vector<QColor> containerGradient(std::size_t position, bool allDevices)
{
    if (allDevices)
        return deviceGradient(position);
    const std::size_t base = position % paletteGroupCount * paletteGroupSize;
    // Reducing by 24 first keeps the variant in 0 to 3. Position 15 is group 3 (base 33) and
    // variant 2, offset -2: shades 1 and 5, entries 34 and 38. Position 24 starts over.
    const std::size_t variant = position % (paletteVariantCount * paletteGroupCount) / paletteGroupCount;
    // Odd variants move up by themselves, even ones down: 0, +1, -2, +3. Shade 3 - 2 and 7 + 3
    // stay inside the group.
    const std::ptrdiff_t offset = variant % 2 == 1 ? std::ptrdiff_t(variant) : -std::ptrdiff_t(variant);
    // Added while still signed, so the conversion to an index sees a sum that is not negative.
    return pair(base, std::size_t(3 + offset), std::size_t(7 + offset));
}

}  // namespace quiven::kit
