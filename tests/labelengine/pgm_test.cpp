// Binary PGM import and export.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "labelengine/epd_pgm.h"
#include "label_fixture.h"
#include "support/LogCapture.h"

using labeltest::rows;

namespace {

using Pgm = LogCapture;

// Passes data and size rather than a C string, so zero bytes among the pixels reach the reader.
// The caller frees the pixmap; a refused input gives null.
epd_pixmap* import(const std::string& bytes)
{
    return epd_pgm_import(vmem_heap, bytes.data(), bytes.size());
}

}  // namespace

TEST_F(Pgm, HeaderAndDataRefusals)
{
    // These byte strings are built from plain literals, which end at the first zero byte, so no
    // pixel here may be 0; cases that need one must give the length. A second newline after maxval
    // already counts as data, hence 5 bytes instead of 4.
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {"", "invalid pgm input stream"},
        {" \n\t ", "invalid pgm input stream"},
        {"P5", "missing or invalid pgm.width"},
        {"P5\n# made by hand\n2 2\n255\n\1\2\3\4", "missing or invalid pgm.width"},
        {"P5 2", "missing or invalid pgm.height"},
        {"P5 2 2", "missing or invalid pgm.maxval"},
        {"P5 2 2 255", "missing or invalid pgm.maxval"},
        {"P5 2 2 255x1234", "missing or invalid pgm.maxval"},
        {"P6 1 1 255\n\1", "invalid pgm.tag: P6"},
        {"P 1 1 255\n\1", "invalid pgm.tag: P"},
        {"P5 0 2 255\n", "invalid pgm.dim: 0 x 2"},
        {"P5 3 -1 255\n", "invalid pgm.dim: 3 x -1"},
        {"P5 65536 1 255\n", "invalid pgm.dim: 65536 x 1"},
        {"P5 1 99999999999 255\n", "invalid pgm.dim: 1 x 2147483647"},
        {"P5 1 1 0\n\1", "invalid pgm.max: 0"},
        {"P5 1 1 65536\n\1", "invalid pgm.max: 65536"},
        {"P5 1 1 256\n\1\1", "unsupported pgm.max: 256"},
        {"P5 2 2 255\n\1\2\3", "invalid pgm.data: need 4 bytes, have 3 bytes"},
        {"P5 2 2 255\n\1\2\3\4\5", "invalid pgm.data: need 4 bytes, have 5 bytes"},
        {"P5 2 2 255\n\n\1\2\3\4", "invalid pgm.data: need 4 bytes, have 5 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import(c.bytes), nullptr) << c.bytes;
        // The comparison is exact: one message per refusal, and take() empties the log for the
        // next case.
        EXPECT_EQ(take(), std::vector<std::string>{c.message}) << c.bytes;
    }
}

TEST_F(Pgm, OnlyOneWhiteSpaceCharacterEndsTheHeader)
{
    // The first pixels have the values of white space: 9 to 13 and 32.
    epd_pixmap* pm = import(std::string("P5 4 2 255\n") + "\t\n\v\f\r \xFF\x80");
    // Skipping the whole run of white space would leave 2 of the 8 pixel bytes and the import
    // would fail.
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(rows(pm), (std::vector<std::string>{"0000", "0032"}));
    epd_pixmap_free(vmem_heap, pm);
}

TEST_F(Pgm, ExportAndImportGiveThePixmapBack)
{
    epd_pixmap* pm = epd_pixmap_alloc(vmem_heap, nullptr, 4, 2, 0, nullptr);
    for (uint16_t i = 0; i < 8; ++i)
        epd_pixmap_set(pm, i % 4, i / 4, uint8_t(3 - i % 4));
    // A null buffer of size 0 only asks for the size: 11 bytes of header and 8 pixels make 19.
    size_t need = epd_pgm_export(pm, nullptr, 0);
    std::string pgm(need, '\0');
    EXPECT_EQ(epd_pgm_export(pm, pgm.data(), pgm.size()), need);
    EXPECT_EQ(pgm, std::string("P5\n4 2\n255\n\xFF\x80\x40\x00\xFF\x80\x40\x00", 19));
    epd_pixmap* back = import(pgm);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rows(back), rows(pm));

    // A short buffer gets what fits and the full size as the answer.
    std::string shortBuf(14, '*');
    // 12 bytes hold the header and one pixel. The two stars left behind show that nothing, not
    // even a terminating zero, is written past the given size.
    EXPECT_EQ(epd_pgm_export(pm, shortBuf.data(), 12), need);
    EXPECT_EQ(shortBuf, std::string("P5\n4 2\n255\n\xFF**", 14));
    epd_pixmap_free(vmem_heap, back);
    epd_pixmap_free(vmem_heap, pm);
}

TEST_F(Pgm, MaxvalBelow128ScalesEachByteTo255)
{
    // With maxval 127 the byte 0x40 becomes 64 x 255 / 127 = 128, which is colour 2. From 128 on
    // nothing is scaled, so 0x80 under maxval 128 is colour 2 and not white.
    struct Case {
        const char* what;
        std::string bytes;
        std::string colours;
    } cases[] = {
        {"maxval 1", std::string("P5 2 1 1\n\0\1", 11), "03"},
        {"maxval 3", std::string("P5 4 1 3\n\0\1\2\3", 13), "0123"},
        {"maxval 127, a value above it counts as 127", std::string("P5 4 1 127\n\x7F\x40\x00\xC8", 15), "3203"},
        {"maxval 128 reads the bytes as they are", std::string("P5 2 1 128\n\x80\x7F", 13), "21"},
    };
    for (const Case& c : cases) {
        epd_pixmap* pm = import(c.bytes);
        ASSERT_NE(pm, nullptr) << c.what;
        EXPECT_EQ(rows(pm)[0], c.colours) << c.what;
        epd_pixmap_free(vmem_heap, pm);
    }
    // Cutting a value above maxval is silent.
    EXPECT_TRUE(lines().empty());
}
