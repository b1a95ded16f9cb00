/*
 * Converts between P5 bytes and two-bit pixmaps. Import moves one bounded cursor over the header,
 * checks each value and then either hands the samples to epd_pixmap_alloc or scales them itself
 * into a black pixmap. Export formats a header and expands the packed pixels behind it, cutting
 * the output at the buffer's end but still returning the full size, so a first call without a
 * buffer tells how much to allocate.
 */
#include "labelengine/epd_pgm.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/report.h"
#include "labelengine/epd_pixel.h"

namespace {

bool isSpace(uint8_t c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// A cursor over the bytes from p up to end. Each read tests p against end first, so the input
// needs no terminator.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    // Up to two characters that are not white space.
    bool tag(char out[3])
    {
        skipSpace();
        int n = 0;
        while (p < end && n < 2 && !isSpace(*p))
            out[n++] = char(*p++);
        out[n] = '\0';
        return n > 0;
    }
    // A decimal number with an optional sign; values beyond the int range saturate.
    bool number(int* out)
    {
        skipSpace();
        // Works on a copy, so when no digit follows, p stays at the offending character and a lone
        // sign is not consumed.
        const uint8_t* q = p;
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-'))
            negative = *q++ == '-';
        if (q >= end || *q < '0' || *q > '9')
            return false;
        long long v = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            // Stops growing once past INT_MAX, so v peaks at 21474836479 and cannot overflow. The
            // remaining digits are still consumed, or they would be read as the next number.
            if (v <= INT_MAX)
                v = v * 10 + (*q - '0');
            ++q;
        }
        if (v > INT_MAX)
            v = INT_MAX;
        *out = int(negative ? -v : v);
        p = q;
        return true;
    }
};

// Indexed by how many header fields were read: 0 means that even the tag is absent, 3 that only
// maxval is.
constexpr const char* kMissing[] = {
    "missing or invalid pgm.type",
    "missing or invalid pgm.width",
    "missing or invalid pgm.height",
    "missing or invalid pgm.maxval",
};

epd_pixmap* refuse(const char* message)
{
    return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "%s", message));
}

}  // namespace

epd_pixmap* epd_pgm_import(vmem* heap, const void* bytes, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    // Null bytes give an empty range whatever count says, which ends in the stream message below.
    Reader r{in, in ? in + count : in};
    r.skipSpace();
    if (r.p == r.end)
        return refuse("invalid pgm input stream");
    char tag[3];
    int width = 0, height = 0, maxval = 0;
    int* numbers[] = {&width, &height, &maxval};
    int fields = r.tag(tag) ? 1 : 0;
    // The bound on fields is tested before the read, so the index stays within the three numbers.
    // "P5 10 x" stops with fields at 2, which selects the height message.
    while (fields > 0 && fields < 4 && r.number(numbers[fields - 1]))
        ++fields;
    // The header ends with exactly one white-space character; the pixels follow it.
    if (fields == 4 && (r.p == r.end || !isSpace(*r.p)))
        fields = 3;
    // Runs before the tag is compared, so a lone "P6" is reported as a missing width, not as a bad
    // tag.
    if (fields < 4)
        return refuse(kMissing[fields]);
    if (std::strcmp(tag, "P5") != 0)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "invalid pgm.tag: %s", tag));
    // The pixmap header holds 16-bit sides.
    if (width <= 0 || height <= 0 || width > UINT16_MAX || height > UINT16_MAX)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "invalid pgm.dim: %d x %d", width, height));
    if (maxval < 1 || maxval > 65535)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "invalid pgm.max: %d", maxval));
    if (maxval > 255)
        return static_cast<epd_pixmap*>(errmsg_null(EINVAL, "unsupported pgm.max: %d", maxval));
    // Skips just the one separator, because a first pixel byte of 10 or 32 would also pass for
    // white space.
    const uint8_t* data = r.p + 1;
    size_t need = size_t(width) * size_t(height), have = size_t(r.end - data);
    if (have != need)
        return static_cast<epd_pixmap*>(
            errmsg_null(EINVAL, "invalid pgm.data: need %zu bytes, have %zu bytes", need, have));
    if (maxval >= 128)
        return epd_pixmap_alloc(heap, data, uint16_t(width), uint16_t(height), 8, nullptr);
    // Depth 0 only reserves the black pixmap; the loop below fills it.
    epd_pixmap* pm = epd_pixmap_alloc(heap, nullptr, uint16_t(width), uint16_t(height), 0, nullptr);
    if (!pm)
        return nullptr;
    uint8_t* pixels = epd_pixmap_data(pm);
    for (size_t i = 0; i < need; ++i) {
        unsigned v = data[i] < maxval ? data[i] : unsigned(maxval);
        // Half of maxval is added so that the division rounds. With maxval 15, a byte of 7 gives
        // (1785 + 7) / 15 = 119, colour 1. The clamp above keeps the result within 255, and maxval
        // itself gives exactly 255, white.
        epd_pixel_put(pixels, i, epd_colour_of_grey(uint8_t((v * 255 + unsigned(maxval) / 2) / unsigned(maxval))));
    }
    return pm;
}

size_t epd_pgm_export(const epd_pixmap* pm, void* buffer, size_t size)
{
    // Each grey maps back to its own colour in epd_colour_of_grey, so an exported picture imports
    // unchanged.
    static constexpr uint8_t kGrey[4] = {0, 64, 128, 255};
    // The longest header, with both sides 65535, is 19 characters and a terminator.
    char header[32];
    int n = std::snprintf(header, sizeof header, "P5\n%u %u\n%u\n", unsigned(pm->pm_width), unsigned(pm->pm_height), 255u);
    size_t headerLen = size_t(n);
    size_t pixels = size_t(pm->pm_width) * pm->pm_height;
    auto* out = static_cast<uint8_t*>(buffer);
    if (out) {
        size_t h = headerLen < size ? headerLen : size;
        std::memcpy(out, header, h);
        const uint8_t* data = epd_pixmap_data(pm);
        // A buffer no longer than the header leaves no room; a plain subtraction would wrap to a
        // huge count.
        size_t room = size > headerLen ? size - headerLen : 0, count = pixels < room ? pixels : room;
        // Four pixels a byte: whole bytes through a table of their four greys, the rest one by one.
        static constexpr auto kQuads = [] {
            struct Quads {
                uint8_t grey[256][4];
            } q{};
            // Byte 0x1B holds colours 0, 1, 2, 3 and so becomes 0, 64, 128, 255.
            for (unsigned b = 0; b < 256; ++b)
                for (unsigned k = 0; k < 4; ++k)
                    q.grey[b][k] = kGrey[(b >> (6 - 2 * k)) & 3];
            return q;
        }();
        uint8_t* to = out + headerLen;
        size_t i = 0;
        // Here i is a multiple of four, so one data byte holds exactly the next four pixels.
        for (; i + 4 <= count; i += 4)
            std::memcpy(to + i, kQuads.grey[data[i >> 2]], 4);
        for (; i < count; ++i)
            to[i] = kGrey[epd_pixel_get(data, i)];
    }
    return headerLen + pixels;
}
