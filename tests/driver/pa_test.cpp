/*
 * Checks the arithmetic on a 64-bit PA value that packs seven fields, from the byte in the lowest
 * bits up to the channel in the highest, and the naming of media flag bits. Inputs are built field
 * by field with make(), and text() turns most results into channel:ce:lun:plane:block:page:byte
 * for comparison. Tests on the Pa fixture also compare the captured log lines, because parsing and
 * geometry errors are reported there; the others use no fixture.
 */
#include <cerrno>
#include <string>
#include <vector>

#include "driver/pa.h"
#include "support/LogCapture.h"

namespace {

std::string text(uint64_t pa)
{
    char buf[64];
    pa_format(pa, buf, sizeof buf);
    return buf;
}

uint64_t make(std::initializer_list<std::pair<int, uint64_t>> fields)
{
    // Starting from zero makes the fields a caller leaves out read as zero, since pa_set changes
    // one field in place.
    uint64_t pa = 0;
    for (auto [f, v] : fields)
        pa_set(&pa, f, v);
    return pa;
}

}  // namespace

using Pa = LogCapture;

TEST_F(Pa, TextRoundTripsAndMissingFieldsReadAsZero)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"3:1:0:2:1200:17:0", "3:1:0:2:1200:17:0"},
        {"3:1", "3:1:0:0:0:0:0"},
        {"0x1e:0xe:016:14:32766:32766:131070", "30:14:14:14:32766:32766:131070"},  // hex, octal, each max - 1
        {"", "0:0:0:0:0:0:0"},
        {"1::2", "1:0:2:0:0:0:0"},
    };
    for (const auto& c : cases) {
        // Starts nonzero so that the empty string, which must give zeros, shows that the parser
        // overwrites the old value.
        uint64_t pa = 1;
        ASSERT_EQ(pa_parse(&pa, nullptr, c.in), 0) << c.in;
        EXPECT_EQ(text(pa), c.out) << c.in;
        uint64_t again = 0;
        ASSERT_EQ(pa_parse(&again, nullptr, text(pa).c_str()), 0);
        EXPECT_EQ(again, pa);
    }
    EXPECT_TRUE(lines().empty());
    uint64_t pa = 0;
    ASSERT_EQ(pa_parse(&pa, nullptr, "3:1:0:2:1200:17:0"), 0);
    EXPECT_EQ(pa, make({{PA_CHANNEL, 3}, {PA_CE, 1}, {PA_PLANE, 2}, {PA_BLOCK, 1200}, {PA_PAGE, 17}}));
}

TEST_F(Pa, ParseFailuresNameTheFieldAndLeaveZero)
{
    // 32 does not fit the five channel bits and has to be compared before it is stored; cut to
    // five bits it would become 0 and pass. -1 wraps to 2^64 - 1 in the unsigned conversion and is
    // caught by the same comparison.
    struct Case {
        const char* in;
        const char* message;
    } cases[] = {
        {"32", "pa_channel overflow: 32 >= 31"},
        {"31", "pa_channel overflow: 31 >= 31"},  // a field's largest value is its default limit
        {"0:0:0:0:0:0:131071", "pa_byte overflow: 131071 >= 131071"},
        {"0:0:0:0:32767", "pa_block overflow: 32767 >= 32767"},
        {"1:2:3:4:5:6:7:8", "too many PA fields: 8"},
        {"1;2", "invalid pa_channel: ;2"},
        {"1:2:x", "invalid pa_lun: x"},
        {"-1", "pa_channel overflow: 18446744073709551615 >= 31"},
    };
    for (const auto& c : cases) {
        uint64_t pa = 77;
        EXPECT_EQ(pa_parse(&pa, nullptr, c.in), -1) << c.in;
        EXPECT_EQ(pa, 0u) << c.in;
    }
    std::vector<std::string> want;
    for (const auto& c : cases)
        want.push_back(c.message);
    EXPECT_EQ(lines(), want);
}

TEST_F(Pa, ALimitAddressSetsEachFieldsBound)
{
    // Bounds are exclusive: channel 4 admits 0 to 3. The first address below sits one under the
    // bound in all seven fields.
    uint64_t limit = make({{PA_CHANNEL, 4}, {PA_CE, 15}, {PA_LUN, 2}, {PA_PLANE, 15}, {PA_BLOCK, 32767},
                           {PA_PAGE, 32767}, {PA_BYTE, 131071}});
    uint64_t pa = 0;
    EXPECT_EQ(pa_parse(&pa, &limit, "3:14:1:14:32766:32766:131070"), 0);
    EXPECT_EQ(pa_parse(&pa, &limit, "4"), -1);
    EXPECT_EQ(pa_parse(&pa, &limit, "0:0:2"), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"pa_channel overflow: 4 >= 4", "pa_lun overflow: 2 >= 2"}));
}

TEST(PaArithmetic, FieldsWrapWithinTheirWidth)
{
    uint64_t pa = make({{PA_BYTE, 131071}, {PA_PAGE, 5}, {PA_CHANNEL, 31}});
    // The 1 is added to each field by itself with no carry: byte 131071 becomes 0 without raising
    // page, which goes from 5 to 6 by its own increment, and channel 31 becomes 0.
    EXPECT_EQ(text(pa_add(pa, 1)), "0:1:1:1:1:6:0");
    EXPECT_EQ(text(pa_sub(0, 1)), "31:15:15:15:32767:32767:131071");
    uint64_t a = make({{PA_CHANNEL, 1}, {PA_BLOCK, 9}}), b = make({{PA_CE, 2}, {PA_BLOCK, 3}});
    EXPECT_EQ(text(pa_min(a, b)), "0:0:0:0:3:0:0");
    EXPECT_EQ(text(pa_max(a, b)), "1:2:0:0:9:0:0");
    uint64_t c = a;
    pa_min_fields(&c, b, PA_BYTE, PA_BLOCK);  // only the low fields take part
    EXPECT_EQ(text(c), "1:0:0:0:3:0:0");
    c = a;
    pa_max_fields(&c, b, PA_LUN, PA_CHANNEL);
    EXPECT_EQ(text(c), "1:2:0:0:9:0:0");
    // The count is the product 2 * 3 * 1 * 1 * 4 * 5 * 1 = 120, so a field left at zero makes it
    // 0.
    EXPECT_EQ(pa_count(make({{PA_CHANNEL, 2}, {PA_CE, 3}, {PA_LUN, 1}, {PA_PLANE, 1}, {PA_BLOCK, 4}, {PA_PAGE, 5},
                             {PA_BYTE, 1}})),
              120u);
    EXPECT_EQ(pa_count(make({{PA_CHANNEL, 2}})), 0u);
}

TEST(PaArithmetic, ComparisonsStopAtTheirLastField)
{
    uint64_t a = make({{PA_CHANNEL, 1}, {PA_BLOCK, 7}, {PA_PAGE, 9}});
    uint64_t b = make({{PA_CHANNEL, 1}, {PA_BLOCK, 7}, {PA_PAGE, 2}});
    EXPECT_EQ(pa_compare(a, b), 1);
    EXPECT_EQ(pa_compare(b, a), -1);
    // The two differ in page alone, which lies below block, so a comparison that stops at block
    // finds them equal.
    EXPECT_EQ(pa_compare_block(a, b), 0);
    EXPECT_EQ(pa_compare_lun(a, make({{PA_CHANNEL, 1}})), 0);
    EXPECT_EQ(pa_compare_lun(a, make({{PA_CHANNEL, 1}, {PA_LUN, 1}})), -1);
    EXPECT_TRUE(pa_any_gt(a, b));
    EXPECT_FALSE(pa_any_gt(b, a));
    EXPECT_TRUE(pa_any_ge(b, a));  // equal fields count
    EXPECT_TRUE(pa_all_le(b, a));
    EXPECT_FALSE(pa_all_lt(b, a));
    EXPECT_TRUE(pa_all_lt(0, pa_sub(0, 1)));
}

TEST(PaArithmetic, DiffBitIsSignedByWhoHasIt)
{
    uint64_t a = make({{PA_PAGE, 4}}), b = make({{PA_PAGE, 1}, {PA_CHANNEL, 1}});
    // Page starts at bit 17, and 4 and 1 differ in its bits 0 and 2. The higher one, bit 19 of the
    // whole value, is set in a, so the sign is plus. Over the full range, channel bit 59, set in
    // b, wins instead.
    EXPECT_EQ(pa_diff_bit(a, b, PA_BYTE, PA_BLOCK), 17 + 2);
    EXPECT_EQ(pa_diff_bit(b, a, PA_BYTE, PA_BLOCK), -(17 + 2));
    EXPECT_EQ(pa_diff_bit(a, b, PA_BYTE, PA_CHANNEL), -59);
    EXPECT_EQ(pa_diff_bit(a, a, PA_BYTE, PA_CHANNEL), 0);
    EXPECT_EQ(pa_diff_bit(a, b, PA_BLOCK, PA_CE), 0);  // the difference lies outside
}

TEST(PaIteration, OdometerVisitsEveryPositionThenStopsAtTheLimit)
{
    uint64_t step = make({{PA_BYTE, 4096}, {PA_PAGE, 1}});
    uint64_t limit = make({{PA_BYTE, 16384}, {PA_PAGE, 2}});
    EXPECT_EQ(pa_steps(0, step, limit), 8u);
    std::vector<std::string> seen;
    uint64_t pos = 0;
    // The position is recorded before stepping, so the start counts as a visit. Byte runs 0, 4096,
    // 8192, 12288, then resets while page goes up by one.
    do
        seen.push_back(text(pos));
    while (pa_next(&pos, step, limit) == 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"0:0:0:0:0:0:0", "0:0:0:0:0:0:4096", "0:0:0:0:0:0:8192",
                                              "0:0:0:0:0:0:12288", "0:0:0:0:0:1:0", "0:0:0:0:0:1:4096",
                                              "0:0:0:0:0:1:8192", "0:0:0:0:0:1:12288"}));
    EXPECT_EQ(pos, limit);
    EXPECT_FALSE(pa_any_below(pos, step, limit));
    EXPECT_TRUE(pa_any_below(0, step, limit));

    // A zero step leaves its field out, so the page bound of 2 does not double the count: 16384 /
    // 4096 = 4.
    uint64_t bytesOnly = make({{PA_BYTE, 4096}});
    EXPECT_EQ(pa_steps(0, bytesOnly, limit), 4u);
    pos = 0;
    int visits = 1;
    while (pa_next(&pos, bytesOnly, limit) == 0)
        ++visits;
    EXPECT_EQ(visits, 4);
    EXPECT_EQ(pa_steps(0, 0, limit), 0u);
    EXPECT_EQ(pa_steps(0, make({{PA_BYTE, 3}}), make({{PA_BYTE, 10}})), 4u);  // rounded up
}

TEST_F(Pa, LunNumbersRoundTripOverAGeometry)
{
    uint64_t g = make({{PA_CE, 4}, {PA_LUN, 2}});
    for (uint64_t i = 0; i < 64; ++i) {
        uint64_t pa = pa_from_lun_index(i, g);
        EXPECT_EQ(pa_offset(pa), 0u);
        EXPECT_EQ(pa_lun_index(pa, g), i);
    }
    // The lun runs fastest, then ce, then channel: 13 = (1 * 4 + 2) * 2 + 1 gives channel 1, ce 2,
    // lun 1.
    EXPECT_EQ(text(pa_from_lun_index(13, g)), "1:2:1:0:0:0:0");
    EXPECT_EQ(pa_from_lun_index(3, make({{PA_CE, 4}})), 0u);
    EXPECT_EQ(lines(), std::vector<std::string>{"invalid pa geometry: 4 ce, 0 lun"});
    uint64_t lun = make({{PA_CHANNEL, 3}, {PA_LUN, 1}, {PA_BYTE, 9}});
    uint64_t off = make({{PA_CHANNEL, 7}, {PA_BLOCK, 5}, {PA_PLANE, 15}});
    // Channel, ce and lun come from the first argument and the lower four fields from the second,
    // so byte 9 and channel 7 both drop out.
    EXPECT_EQ(text(pa_with_offset(lun, off)), "3:0:1:15:5:0:0");
    EXPECT_EQ(text(pa_offset(off)), "0:0:0:15:5:0:0");
}

TEST(MediaFlags, NamesJoinedByCommas)
{
    struct Case {
        uint16_t flags;
        const char* text;
        const char* lowest;
    } cases[] = {
        {0x0000, "", nullptr},
        {0x0001, "FBB", "FBB"},
        {0x0011, "FBB,URE", "FBB"},
        {0x2001, "FBB,2000", "FBB"},
        {0x1000, "NVL", "NVL"},
        {0x8000, "8000", nullptr},
        {0xFFFF, "FBB,EOL,CIO,DIO,URE,UWE,UEE,UDC,CRE,CWE,CEE,CDC,NVL,2000,4000,8000", "FBB"},
    };
    for (const auto& c : cases) {
        char buf[96];
        EXPECT_STREQ(media_flags_format(c.flags, buf, sizeof buf), c.text) << c.flags;
        // With no buffer the call returns the name of the lowest named bit instead of a list;
        // 0x8000 has no name, so it gives null.
        const char* lowest = media_flags_format(c.flags, nullptr, 0);
        if (c.lowest)
            EXPECT_STREQ(lowest, c.lowest);
        else
            EXPECT_EQ(lowest, nullptr);
    }
    char small[6];
    EXPECT_STREQ(media_flags_format(0x0013, small, sizeof small), "FBB,");  // cut, NUL in the last byte
    char one[1];
    EXPECT_STREQ(media_flags_format(0x0013, one, sizeof one), "");
}
