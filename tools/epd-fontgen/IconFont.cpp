#include "IconFont.h"

#include <cmath>
#include <functional>

#include "FontBlob.h"

namespace fontgen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWhite = 255, kTrack = 170, kInk = 0;

// A shape gives the grey value at a point (pixel i spans [i, i + 1)).
using Shape = std::function<double(double x, double y)>;

// Each pixel is the mean of 4 x 4 samples, rounded to the nearest colour.
Glyph draw(uint16_t code, unsigned width, unsigned height, const Shape& shape)
{
    Glyph g;
    g.code = code;
    g.width = uint16_t(width);
    g.height = uint16_t(height);
    g.colours.resize(size_t(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    sum += shape(x + (i + 0.5) / 4, y + (j + 0.5) / 4);
            g.colours[size_t(y) * width + x] = colourOfGrey(sum / 16);
        }
    }
    return g;
}

// One quarter of the ring. The ring's centre lies 2 pixels beyond the quarter's inner corner;
// quarter q (0 top right, then clockwise) covers the angles q x 90 to (q + 1) x 90 degrees,
// counted clockwise from the top. fill: 0 empty, 1 the first half of the quarter, 2 all of it.
Glyph ringQuarter(uint16_t code, int quarter, int fill)
{
    const double q = kRingQuarter;
    const double cx = (quarter == 0 || quarter == 1) ? -2 : q + 2;
    const double cy = (quarter == 1 || quarter == 2) ? -2 : q + 2;
    const double outer = q + 1, inner = q - 5;
    const double from = quarter * 90.0, upTo = from + (fill == 0 ? 0 : fill == 1 ? 45 : 90);
    return draw(code, kRingQuarter, kRingQuarter, [=](double x, double y) {
        double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy);
        if (r < inner || r > outer)
            return kWhite;
        double angle = std::atan2(dx, -dy) * 180 / kPi;
        if (angle < 0)
            angle += 360;
        return angle < upTo ? kInk : kTrack;
    });
}

bool inRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double radius)
{
    if (x < x0 || x > x1 || y < y0 || y > y1)
        return false;
    double nx = x < x0 + radius ? x0 + radius : x > x1 - radius ? x1 - radius : x;
    double ny = y < y0 + radius ? y0 + radius : y > y1 - radius ? y1 - radius : y;
    return std::hypot(x - nx, y - ny) <= radius;
}

// A padlock: read-only.
Glyph readOnly()
{
    return draw(5353, 16, 20, [](double x, double y) {
        double dx = x - 8, dy = y - 8, r = std::hypot(dx, dy);
        bool shackle = (y <= 8 && r >= 3.5 && r <= 6) || (y > 8 && y <= 10 && std::fabs(std::fabs(dx) - 4.75) <= 1.25);
        bool body = inRoundedRect(x, y, 1, 9, 15, 20, 1.5);
        bool keyhole = std::hypot(x - 8, y - 13.5) <= 1.8 || (std::fabs(x - 8) <= 0.8 && y >= 13.5 && y <= 17);
        return (shackle || (body && !keyhole)) ? kInk : kWhite;
    });
}

// A USB-C plug face: a stadium outline around its tongue.
Glyph usbC()
{
    return draw(5354, 24, 12, [](double x, double y) {
        bool outline = inRoundedRect(x, y, 0.5, 0.5, 23.5, 11.5, 5.5) && !inRoundedRect(x, y, 2.5, 2.5, 21.5, 9.5, 3.5);
        bool tongue = x >= 6 && x <= 18 && y >= 5 && y <= 7;
        return (outline || tongue) ? kInk : kWhite;
    });
}

// A warning triangle with an exclamation mark.
Glyph alert()
{
    return draw(5355, 20, 18, [](double x, double y) {
        // Inside the triangle (10, 0.5), (19.5, 17.5), (0.5, 17.5).
        double halfWidth = (y - 0.5) / 17 * 9.5;
        bool triangle = y >= 0.5 && y <= 17.5 && std::fabs(x - 10) <= halfWidth;
        bool mark = (std::fabs(x - 10) <= 1 && y >= 6 && y <= 12) || std::hypot(x - 10, y - 14.5) <= 1.2;
        return (triangle && !mark) ? kInk : kWhite;
    });
}

}  // namespace

std::vector<uint8_t> renderIconFont()
{
    FontInfo info;
    info.pts = uint8_t(kRingQuarter);
    info.line = uint16_t(kRingQuarter);
    info.base = uint16_t(kRingQuarter);
    std::vector<uint8_t> blob;
    // A blank space, so that text set in this font advances over codes it lacks.
    Glyph space;
    space.code = ' ';
    space.width = 6;
    appendGlyph(blob, info, space);
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int fill = 0; fill < 3; ++fill)
            appendGlyph(blob, info, ringQuarter(uint16_t(5301 + quarter * 3 + fill), quarter, fill));
    for (const Glyph& g : {readOnly(), usbC(), alert()})
        appendGlyph(blob, info, g);
    return blob;
}

}  // namespace fontgen
