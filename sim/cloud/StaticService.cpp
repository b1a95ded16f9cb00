/*
 * Serves project cover pictures that are drawn on request instead of read from disk. The route
 * handler takes the project id and the picture form from the file name, looks the project up in
 * the shared state and answers 404 when there is none. One number derived from the id colours the
 * SVG and shifts the stripes of the small PNG. The PNG is put together here from its chunks, with
 * Qt used only for the compression.
 */
#include "sim/cloud/StaticService.h"

#include "sim/cloud/State.h"

#include <QtCore/QByteArray>

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace sim::cloud {

namespace {

// The CRC that PNG asks for, a byte at a time through a table built on the first call. For the
// four bytes "IEND" it gives 0xAE426082.
uint32_t crc32(const QByteArray& bytes)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes)
        c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// High byte first, as PNG stores its numbers: 128 becomes 00 00 00 80.
void put32(QByteArray& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, but the checksum covers the type and the data, hence the
// joined copy. The type must have four characters.
void chunk(QByteArray& out, const char* type, const QByteArray& data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    QByteArray typed(type, 4);
    typed.append(data);
    out.append(typed);
    put32(out, crc32(typed));
}

// A grey-scale PNG of the size: 8-bit diagonal stripes, or, for a large picture, 1-bit ones (its
// data stays small, its header names its full size).
std::string png(uint32_t width, uint32_t height, unsigned seed)
{
    // 128 × 128 is 16384 pixels and gets 8 bits; 5000 × 5000 is 25 million, above 1048576, and
    // gets 1 bit.
    const int depth = width * height > 1u << 20 ? 1 : 8;
    QByteArray raw;
    // Rows are padded to whole bytes: 5000 pixels at 1 bit take 625 bytes, plus the filter byte in
    // front of each row.
    const uint32_t rowBytes = depth == 8 ? width : (width + 7) / 8;
    raw.reserve(static_cast<qsizetype>((rowBytes + 1) * height));
    for (uint32_t y = 0; y < height; ++y) {
        raw.append('\0');  // no filter
        // At 8 bits the shade changes every 16 steps of x + y + seed. At 1 bit x plays no part:
        // each byte is four dark and four light pixels, and the two halves swap every 64 rows.
        for (uint32_t x = 0; x < rowBytes; ++x)
            raw.append(depth == 8 ? static_cast<char>(((x + y + seed) / 16 % 2) ? 0x50 : 0xC0)
                                  : static_cast<char>((y / 64 + seed) % 2 ? 0xF0 : 0x0F));
    }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    put32(header, width);
    put32(header, height);
    header.append(static_cast<char>(depth));
    header.append('\0');  // grey
    header.append('\0');  // deflate
    header.append('\0');  // adaptive filters
    header.append('\0');  // no interlace
    chunk(out, "IHDR", header);
    // qCompress gives a zlib stream after four bytes of length.
    chunk(out, "IDAT", qCompress(raw, 9).mid(4));
    chunk(out, "IEND", QByteArray());
    return out.toStdString();
}

// The text must be longer than the suffix, so a file called just ".png" yields no id and ends in
// the 404 below.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void StaticService::install(Router& router)
{
    router.add("GET", "/static/cover/{file}", Router::Access::Open, [this](const Call& c) {
        const std::string& file = c.param("file");
        // <id>.svg, <id>.png (128 × 128) and <id>-large.png (5000 × 5000) of a known project.
        std::string id;
        enum class Kind { svg, png, large } kind = Kind::svg;
        // Tested before ".png", which it also ends with; otherwise "abc-large.png" would be looked
        // up as project "abc-large".
        if (endsWith(file, "-large.png")) {
            id = file.substr(0, file.size() - 10);
            kind = Kind::large;
        } else if (endsWith(file, ".png")) {
            id = file.substr(0, file.size() - 4);
            kind = Kind::png;
        } else if (endsWith(file, ".svg")) {
            id = file.substr(0, file.size() - 4);
        }
        // A name with none of the three endings leaves the id empty and is refused here too.
        if (id.empty() || !ctx_.state.project(id))
            return Reply::detail(404, "Not Found");
        // Hashes the same text for all three forms, so a project's pictures share one number from
        // 0 to 359.
        unsigned hue = static_cast<unsigned>(std::hash<std::string>{}(id + ".svg") % 360);
        Reply r;
        if (kind != Kind::svg) {
            r.contentType = "image/png";
            r.body = kind == Kind::png ? png(128, 128, hue) : png(5000, 5000, hue);
            return r;
        }
        r.contentType = "image/svg+xml";
        r.body = fmt::format(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">"
            "<rect width=\"128\" height=\"128\" fill=\"hsl({},55%,45%)\"/>"
            "<circle cx=\"64\" cy=\"64\" r=\"36\" fill=\"hsl({},70%,75%)\"/></svg>",
            hue, (hue + 180) % 360);
        return r;
    });
}

}  // namespace sim::cloud
