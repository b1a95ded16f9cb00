/*
 * Does arithmetic, comparison, iteration and text conversion on flash addresses packed into 64-bit
 * words. Nearly everything rests on field and with, which read and replace one field using the
 * layout in kFields, so no carry passes between fields unless a function makes it, as pa_next
 * does. Positions, steps, limits and geometries share the same packing, which lets them be
 * combined field by field.
 */
#include "driver/pa.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "driver/report.h"

namespace {

struct Field {
    unsigned width;
    unsigned shift;
    const char* name;
};

// Indexed by the PA_ constants, so the order must match them. Each shift is the sum of the widths
// before it, for example 17 + 15 = 32 for block.
constexpr Field kFields[PA_FIELDS] = {
    {17, 0, "byte"}, {15, 17, "page"}, {15, 32, "block"}, {4, 47, "plane"},
    {4, 51, "lun"},  {4, 55, "ce"},    {5, 59, "channel"},
};

constexpr uint64_t mask(int f) { return (uint64_t(1) << kFields[f].width) - 1; }
constexpr uint64_t field(uint64_t pa, int f) { return (pa >> kFields[f].shift) & mask(f); }
constexpr uint64_t with(uint64_t pa, int f, uint64_t v)
{
    // The value is masked before it is shifted, so an oversized one wraps within its field and
    // leaves the neighbours alone. pa_add and pa_sub depend on this.
    return (pa & ~(mask(f) << kFields[f].shift)) | ((v & mask(f)) << kFields[f].shift);
}

static_assert(kFields[PA_CHANNEL].shift + kFields[PA_CHANNEL].width == 64);

template <typename Op>
uint64_t fieldwise(uint64_t a, uint64_t b, Op op)
{
    uint64_t out = 0;
    for (int f = 0; f < PA_FIELDS; ++f)
        out = with(out, f, op(field(a, f), field(b, f)));
    return out;
}

template <typename Pred>
bool anyField(uint64_t a, uint64_t b, Pred pred)
{
    for (int f = 0; f < PA_FIELDS; ++f)
        if (pred(field(a, f), field(b, f)))
            return true;
    return false;
}

// Compares from channel down to the field stop.
int compareDownTo(uint64_t a, uint64_t b, int stop)
{
    // The highest differing field decides; fields below stop are ignored.
    for (int f = PA_CHANNEL; f >= stop; --f) {
        uint64_t x = field(a, f), y = field(b, f);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

const char* const kFlagNames[16] = {"FBB", "EOL", "CIO", "DIO", "URE", "UWE", "UEE", "UDC",
                                    "CRE", "CWE", "CEE", "CDC", "NVL", nullptr, nullptr, nullptr};

}  // namespace

unsigned pa_field_width(int f) { return kFields[f].width; }
unsigned pa_field_shift(int f) { return kFields[f].shift; }
const char* pa_field_name(int f) { return kFields[f].name; }
uint64_t pa_field_max(int f) { return mask(f); }

uint64_t pa_get(const uint64_t* pa, int f) { return field(*pa, f); }

uint64_t pa_set(uint64_t* pa, int f, uint64_t value)
{
    *pa = with(*pa, f, value);
    return *pa;
}

uint64_t pa_add(uint64_t pa, uint64_t n)
{
    // n goes into every field separately: adding 1 to a byte field of 0x1FFFF makes it 0 without
    // moving on the page beyond its own +1.
    return fieldwise(pa, 0, [n](uint64_t x, uint64_t) { return x + n; });
}

uint64_t pa_sub(uint64_t pa, uint64_t n)
{
    return fieldwise(pa, 0, [n](uint64_t x, uint64_t) { return x - n; });
}

uint64_t pa_min(uint64_t a, uint64_t b)
{
    return fieldwise(a, b, [](uint64_t x, uint64_t y) { return x < y ? x : y; });
}

uint64_t pa_max(uint64_t a, uint64_t b)
{
    return fieldwise(a, b, [](uint64_t x, uint64_t y) { return x > y ? x : y; });
}

void pa_min_fields(uint64_t* pa, uint64_t b, int first, int last)
{
    for (int f = first; f <= last && f < PA_FIELDS; ++f)
        if (field(b, f) < field(*pa, f))
            *pa = with(*pa, f, field(b, f));
}

void pa_max_fields(uint64_t* pa, uint64_t b, int first, int last)
{
    for (int f = first; f <= last && f < PA_FIELDS; ++f)
        if (field(b, f) > field(*pa, f))
            *pa = with(*pa, f, field(b, f));
}

int pa_format(uint64_t pa, char* buf, size_t size)
{
    return snprintf(buf, size, "%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRIu64 ":%" PRIu64,
                    field(pa, PA_CHANNEL), field(pa, PA_CE), field(pa, PA_LUN), field(pa, PA_PLANE),
                    field(pa, PA_BLOCK), field(pa, PA_PAGE), field(pa, PA_BYTE));
}

int pa_parse(uint64_t* out, const uint64_t* limit, const char* text)
{
    *out = 0;
    if (!text)
        return errmsg_int(EINVAL, "invalid pa_%s: %s", kFields[PA_CHANNEL].name, "");
    const char* p = text;
    uint64_t pa = 0;
    for (int f = PA_CHANNEL; f >= PA_BYTE; --f) {
        char* end = nullptr;
        // An empty field converts to 0 without advancing, so "3:1" leaves the remaining fields 0
        // and "::5" sets only the lun.
        uintmax_t value = strtoumax(p, &end, 0);
        if (*end == ':')
            ++end;
        else if (*end != '\0')
            return errmsg_int(EINVAL, "invalid pa_%s: %s", kFields[f].name, end);
        uint64_t lim = limit ? field(*limit, f) : mask(f);
        // A negative number also ends up here, since strtoumax turns -1 into a huge unsigned
        // value.
        if (value >= lim)
            return errmsg_int(EOVERFLOW, "pa_%s overflow: %ju >= %ju", kFields[f].name, value, uintmax_t(lim));
        // Fields arrive highest first, each shifting the earlier ones up. The addition does not
        // mask, so it relies on the range check above.
        pa = (pa << kFields[f].width) + value;
        p = end;
    }
    // After seven fields, whatever is left would be an eighth.
    if (*p != '\0')
        return errmsg_int(EINVAL, "too many PA fields: %s", p);
    *out = pa;
    return 0;
}

uint64_t pa_count(uint64_t pa)
{
    // One zero field makes the whole product 0.
    uint64_t n = 1;
    for (int f = 0; f < PA_FIELDS; ++f)
        n *= field(pa, f);
    return n;
}

bool pa_any_below(uint64_t pos, uint64_t step, uint64_t limit)
{
    for (int f = 0; f < PA_FIELDS; ++f)
        if (field(step, f) != 0 && field(pos, f) < field(limit, f))
            return true;
    return false;
}

uint64_t pa_steps(uint64_t pos, uint64_t step, uint64_t limit)
{
    uint64_t n = 1;
    bool any = false;
    for (int f = 0; f < PA_FIELDS; ++f) {
        uint64_t s = field(step, f), p = field(pos, f), l = field(limit, f);
        // A field that does not move or is already at its limit counts as a factor of one. The
        // test also prevents a division by zero and an unsigned wrap in l - p.
        if (s == 0 || p >= l)
            continue;
        any = true;
        // Rounds up, as a partial last step still has a position: from 1 to limit 10 by 4 gives (9
        // + 3) / 4 = 3, namely 1, 5 and 9.
        n *= (l - p + s - 1) / s;
    }
    return any ? n : 0;
}

int pa_next(uint64_t* pos, uint64_t step, uint64_t limit)
{
    uint64_t p = *pos;
    for (int f = 0; f < PA_FIELDS; ++f) {
        uint64_t s = field(step, f);
        if (s == 0)
            continue;
        // The sum is deliberately not cut to the field's width: 0x1FFFF + 1 in the byte field must
        // reach the limit and carry, not wrap to 0.
        uint64_t v = field(p, f) + s;
        if (v < field(limit, f)) {
            *pos = with(p, f, v);
            return 0;
        }
        // Carry: the field restarts at 0, not at its initial value, and the next moving field
        // steps. With byte step 4096 and limit 16384, byte 12288 of page 0 leads to byte 0 of page
        // 1 when the page step is 1 and its limit is 2.
        p = with(p, f, 0);
    }
    *pos = limit;
    return 1;
}

bool pa_any_gt(uint64_t a, uint64_t b)
{
    return anyField(a, b, [](uint64_t x, uint64_t y) { return x > y; });
}

bool pa_any_ge(uint64_t a, uint64_t b)
{
    return anyField(a, b, [](uint64_t x, uint64_t y) { return x >= y; });
}

bool pa_all_lt(uint64_t a, uint64_t b) { return !pa_any_ge(a, b); }
// This order is partial, unlike pa_compare: between byte 5 of page 1 and byte 3 of page 2 it holds
// in neither direction.
bool pa_all_le(uint64_t a, uint64_t b) { return !pa_any_gt(a, b); }

int pa_compare(uint64_t a, uint64_t b) { return compareDownTo(a, b, PA_BYTE); }
int pa_compare_block(uint64_t a, uint64_t b) { return compareDownTo(a, b, PA_BLOCK); }
int pa_compare_lun(uint64_t a, uint64_t b) { return compareDownTo(a, b, PA_LUN); }

int pa_diff_bit(uint64_t a, uint64_t b, int first, int last)
{
    if (first < 0 || last >= PA_FIELDS || first > last)
        return 0;
    unsigned lo = kFields[first].shift;
    unsigned hi = kFields[last].shift + kFields[last].width;  // one past the top bit
    // Shifting a 64-bit value by 64 is undefined, so a range that includes the channel takes all
    // ones instead.
    uint64_t range = (hi == 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1) & ~((uint64_t(1) << lo) - 1);
    uint64_t diff = (a ^ b) & range;
    if (diff == 0)
        return 0;
    // __builtin_clzll is undefined for 0, hence the return above. Comparing page 1 with page 2,
    // bits 17 and 18 differ and b holds the higher, giving -18.
    int bit = 63 - __builtin_clzll(diff);
    return (a >> bit) & 1 ? bit : -bit;
}

uint64_t pa_lun_index(uint64_t pa, uint64_t g)
{
    return (field(pa, PA_CHANNEL) * field(g, PA_CE) + field(pa, PA_CE)) * field(g, PA_LUN) + field(pa, PA_LUN);
}

uint64_t pa_from_lun_index(uint64_t index, uint64_t g)
{
    uint64_t ces = field(g, PA_CE), luns = field(g, PA_LUN);
    if (ces == 0 || luns == 0) {
        errmsg(EINVAL, "invalid pa geometry: %ju ce, %ju lun", uintmax_t(ces), uintmax_t(luns));
        return 0;
    }
    // Undoes pa_lun_index: with 4 ce and 2 lun, index 13 gives lun 1, ce 2, channel 1, and (1 * 4
    // + 2) * 2 + 1 is 13 again.
    uint64_t pa = with(0, PA_LUN, index % luns);
    pa = with(pa, PA_CE, (index / luns) % ces);
    return with(pa, PA_CHANNEL, (index / luns) / ces);
}

uint64_t pa_offset(uint64_t pa) { return pa & PA_OFFSET_MASK; }

uint64_t pa_with_offset(uint64_t lun, uint64_t offset)
{
    return (lun & ~PA_OFFSET_MASK) | (offset & PA_OFFSET_MASK);
}

const char* media_flags_format(uint16_t flags, char* buf, size_t size)
{
    if (!buf || size == 0) {
        // __builtin_ctz is undefined for 0, so the empty set is handled first.
        if (flags == 0)
            return nullptr;
        return kFlagNames[__builtin_ctz(flags)];
    }
    size_t w = 0;
    buf[0] = '\0';
    for (int bit = 0; bit < 16 && w + 1 < size; ++bit) {
        unsigned value = 1u << bit;
        if (!(flags & value))
            continue;
        // snprintf returns the length it wanted, so w can pass size when text is cut; the loop
        // condition then stops before size - w could wrap.
        int n = kFlagNames[bit] ? snprintf(buf + w, size - w, ",%s", kFlagNames[bit])
                                : snprintf(buf + w, size - w, ",%04x", value);
        w += size_t(n);
    }
    if (w >= size)
        buf[size - 1] = '\0';
    // Each name was written with a leading comma, and the first is skipped here. Callers must use
    // the returned pointer, not buf: flags 0x2001 return "FBB,2000" starting at buf + 1.
    return buf[0] == ',' ? buf + 1 : buf;
}
