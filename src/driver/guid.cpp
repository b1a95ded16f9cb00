/*
 * Converts 16-byte identifiers between text and bytes. One parser and one formatter serve both
 * forms, driven by tables of group sizes and separators, while byte order is changed separately by
 * reversing runs. The UUID functions include that swap and so take and give device order; the GUID
 * functions work in text order and leave guid_swap to the caller.
 */
#include "driver/guid.h"

#include <cerrno>
#include <cstring>

#include "driver/report.h"
#include "maker/hexdigit/hexdigit.h"

namespace {

constexpr int kMaxBytes = 32;
constexpr uint8_t kGuidSizes[] = {8, 3, 5};
// The closing NUL makes the parser insist that the text ends after the last group.
constexpr char kGuidSeparators[] = {'-', '-', '\0'};
constexpr uint8_t kUuidSizes[] = {4, 2, 2, 2, 6};
constexpr char kUuidSeparators[] = {'-', '-', '-', '-', '\0'};

// Reverses the byte runs [start, start + length) of in into out, for each run given.
void reverseRuns(const uint8_t* in, uint8_t* out, const uint8_t (*runs)[2], int count)
{
    // Working in a copy lets in and out be the same array, and bytes outside the runs pass through
    // unchanged.
    uint8_t tmp[16];
    std::memcpy(tmp, in, 16);
    // For the run {8, 3}, bytes 8, 9 and 10 are taken from 10, 9 and 8.
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < runs[r][1]; ++i)
            tmp[runs[r][0] + i] = in[runs[r][0] + runs[r][1] - 1 - i];
    std::memcpy(out, tmp, 16);
}

}  // namespace

int hex_groups_parse(const char* text, uint8_t* out, const char* name, int groups, const uint8_t* sizes,
                     const char* separators)
{
    uint8_t bytes[kMaxBytes];
    int n = 0;
    const char* p = text;
    bool ok = text != nullptr;
    for (int g = 0; ok && g < groups; ++g) {
        for (int i = 0; ok && i < sizes[g]; ++i) {
            int hi = hex_digit(p[0]);
            // The second character is read only after a valid first one, so the scan never passes
            // the text's NUL.
            int lo = hi < 0 ? -1 : hex_digit(p[1]);
            if (lo < 0 || n == kMaxBytes) {
                ok = false;
                break;
            }
            bytes[n++] = static_cast<uint8_t>(hi << 4 | lo);
            p += 2;
        }
        if (ok && *p != separators[g])
            ok = false;
        // The final NUL is checked but not stepped over.
        if (ok && separators[g] != '\0')
            ++p;
    }
    if (!ok)
        return errmsg_int(EINVAL, "invalid %s: %s", name, text ? text : "");
    // Digits were gathered in a local array so that bad text leaves out untouched.
    std::memcpy(out, bytes, size_t(n));
    return 0;
}

int hex_groups_format(const uint8_t* bytes, char* out, size_t size, const char* name, int groups,
                      const uint8_t* sizes, const char* separators)
{
    static const char digits[] = "0123456789ABCDEF";
    // Two digits per byte and at most one separator per byte, which holds as long as no group is
    // empty.
    char text[kMaxBytes * 3 + 1];
    int total = 0;
    for (int g = 0; g < groups; ++g)
        total += sizes[g];
    if (total > kMaxBytes)
        return errmsg_int(EINVAL, "invalid %s: %d bytes", name, total);
    size_t w = 0;
    int b = 0;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < sizes[g]; ++i, ++b) {
            text[w++] = digits[bytes[b] >> 4];
            text[w++] = digits[bytes[b] & 15];
        }
        text[w++] = separators[g];
    }
    // The last separator is the NUL: w counts it.
    std::memcpy(out, text, size < w ? size : w);
    // A GUID writes 32 digits, two hyphens and the NUL, so w is 35 and the result 34.
    return int(w) - 1;
}

int guid_parse(uint8_t* out, const char* text)
{
    return hex_groups_parse(text, out, "guid", 3, kGuidSizes, kGuidSeparators);
}

void guid_unparse(const uint8_t* bytes, char* out, size_t size)
{
    hex_groups_format(bytes, out, size, "guid", 3, kGuidSizes, kGuidSeparators);
}

void guid_swap(const uint8_t* in, uint8_t* out)
{
    static const uint8_t runs[][2] = {{0, 8}, {8, 3}, {11, 5}};
    reverseRuns(in, out, runs, 3);
}

int guid_equal(const uint8_t* a, const uint8_t* b)
{
    // Follows memcmp's sense, so a caller must test for 0 to find a match.
    return std::memcmp(a, b, 16) != 0;
}

void guid_clear(uint8_t* guid)
{
    std::memset(guid, 0, 16);
}

void guid_fill(uint8_t* guid)
{
    std::memset(guid, 0xFF, 16);
}

int uuid_parse(uint8_t* out, const char* text)
{
    uint8_t bytes[16];
    // The parsed bytes are in text order and still need the swap below to become device order.
    if (hex_groups_parse(text, bytes, "uuid", 5, kUuidSizes, kUuidSeparators) != 0)
        return -1;
    uuid_swap(bytes, out);
    return 0;
}

void uuid_unparse(const uint8_t* bytes, char* out, size_t size)
{
    uint8_t text[16];
    uuid_swap(bytes, text);
    hex_groups_format(text, out, size, "uuid", 5, kUuidSizes, kUuidSeparators);
}

void uuid_swap(const uint8_t* in, uint8_t* out)
{
    // Bytes 8 and 9, the fourth group, are in no run because the device already keeps them in text
    // order.
    static const uint8_t runs[][2] = {{0, 4}, {4, 2}, {6, 2}, {10, 6}};
    reverseRuns(in, out, runs, 4);
}

int uuid_equal(const uint8_t* a, const uint8_t* b)
{
    return guid_equal(a, b);
}

void uuid_clear(uint8_t* uuid)
{
    guid_clear(uuid);
}

void uuid_fill(uint8_t* uuid)
{
    guid_fill(uuid);
}
