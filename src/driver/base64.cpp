/*
 * Converts between bytes and base64 text in two alphabets, the standard one with "=" padding and
 * the URL one without it. The four public functions only pick an alphabet or table and a padding
 * rule; one encoder and one decoder do the work. Both check the output size before writing and
 * return 0 or an errno value, not the length produced. The decoder also checks the whole text
 * first, so a failed call leaves the output untouched.
 */
#include "driver/base64.h"

#include <array>
#include <cerrno>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int8_t kBad = -1;

// Value of every byte, kBad outside the alphabet. "=" reads as 0 in the standard alphabet.
constexpr std::array<int8_t, 256> decodeTable(const char* alphabet, bool padding)
{
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = kBad;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    // Lets padding pass the character check and add zero bits. In the URL table "=" stays bad, so
    // padded URL text is refused.
    if (padding)
        table['='] = 0;
    return table;
}

constexpr auto kStandardDecode = decodeTable(kStandard, true);
constexpr auto kUrlDecode = decodeTable(kUrl, false);

int encode(const char* alphabet, bool pad, const void* bytes, size_t count, char* out, size_t size)
{
    // Four characters for each started group of three bytes: 1 byte needs 4, 4 bytes need 8. The
    // URL form must offer this room too, although it may write less.
    size_t full = (count + 2) / 3 * 4;
    if (size < full)
        return EOVERFLOW;
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t w = 0;
    for (size_t i = 0; i < count; i += 3) {
        size_t left = count - i;
        uint32_t bits = uint32_t(in[i]) << 16;
        if (left > 1)
            bits |= uint32_t(in[i + 1]) << 8;
        if (left > 2)
            bits |= in[i + 2];
        out[w++] = alphabet[(bits >> 18) & 63];
        out[w++] = alphabet[(bits >> 12) & 63];
        // A group of one byte yields two characters, a group of two yields three. The byte 0x4D
        // becomes "TQ==" in the standard form and "TQ" in the URL form.
        if (left > 1)
            out[w++] = alphabet[(bits >> 6) & 63];
        else if (pad)
            out[w++] = '=';
        if (left > 2)
            out[w++] = alphabet[bits & 63];
        else if (pad)
            out[w++] = '=';
    }
    // The terminator is written only if there is room; a buffer of exactly the padded size gets
    // none when the text fills it.
    if (w < size)
        out[w] = '\0';
    return 0;
}

int decode(const std::array<int8_t, 256>& table, bool standard, const char* text, size_t length, void* outp,
           size_t size)
{
    // Trailing line feeds carry nothing; leaving them out keeps the padding at the text's end.
    while (length > 0 && text[length - 1] == '\n')
        --length;
    size_t count = 0;
    for (size_t i = 0; i < length; ++i)
        count += text[i] != '\n';
    size_t padding = 0;
    if (standard) {
        for (size_t i = length >= 2 ? length - 2 : 0; i < length; ++i)
            padding += text[i] == '=';
    } else {
        // Works out the padding that the URL text leaves off: "TWE" has 3 characters, so 1 is
        // added and the count becomes 4. The outer % 4 turns 4 into 0 for complete groups.
        padding = (4 - count % 4) % 4;
        count += padding;
    }
    // Full groups give three bytes, and the padded one gives two or one: "TWE=" has (4 - 1) / 4 *
    // 3 + 2 = 2 bytes, "TQ==" has 1.
    size_t outLength = (count - padding) / 4 * 3 + (padding == 1 ? 2 : padding >= 2 ? 1 : 0);
    if (size < outLength)
        return EOVERFLOW;

    // Check every character before writing anything: a line feed only at the start of a group
    // (one line feed, as the walk below skips).
    for (size_t i = 0, inGroup = 0; i < length; ++i) {
        if (text[i] == '\n' && inGroup == 0 && (i == 0 || text[i - 1] != '\n'))
            continue;
        // A line feed not skipped above ends up here and is refused, since neither alphabet
        // contains it.
        if (table[static_cast<unsigned char>(text[i])] == kBad)
            return EINVAL;
        inGroup = (inGroup + 1) % 4;
    }

    auto* out = static_cast<uint8_t*>(outp);
    size_t r = 0, w = 0;
    while (w < outLength) {
        if (r < length && text[r] == '\n')
            ++r;
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t v = 0;
            // Past the end of the text, missing characters count as zero bits, which completes a
            // short last URL group.
            if (r < length)
                v = static_cast<uint32_t>(table[static_cast<unsigned char>(text[r++])]);
            bits = (bits << 6) | v;
        }
        // Stops at outLength so that bytes made of padding are not written: "TQ" gives the bits
        // 0x4D0000, of which only 0x4D is stored.
        for (int k = 0; k < 3 && w < outLength; ++k)
            out[w++] = static_cast<uint8_t>(bits >> (16 - 8 * k));
    }
    // A convenience terminator where room remains; it is not part of the decoded data.
    if (w < size)
        out[w] = 0;
    return 0;
}

}  // namespace

int base64_encode(const void* bytes, size_t count, char* out, size_t size)
{
    return encode(kStandard, true, bytes, count, out, size);
}

int base64url_encode(const void* bytes, size_t count, char* out, size_t size)
{
    return encode(kUrl, false, bytes, count, out, size);
}

int base64_decode(const char* text, size_t length, void* out, size_t size)
{
    return decode(kStandardDecode, true, text, length, out, size);
}

int base64url_decode(const char* text, size_t length, void* out, size_t size)
{
    return decode(kUrlDecode, false, text, length, out, size);
}
