// QR symbols of label texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "labelengine/epd_qr.h"

// "HELLO" fits the smallest symbol, version 1, whose 21 modules a side make 0 to 20 the valid
// coordinates.
TEST(Qr, EncodesAndAnswersSizeAndModules)
{
    std::vector<uint8_t> qr(QR_BUFFER_LEN);
    ASSERT_EQ(qr_encode_text("HELLO", qr.data()), 0);
    EXPECT_EQ(qr_get_size(qr.data()), 21);
    // The finder pattern's corner is dark; outside the symbol everything is light.
    EXPECT_TRUE(qr_get_module(qr.data(), 0, 0));
    // The finder pattern fills columns 0 to 6, so column 7 is its light separator.
    EXPECT_FALSE(qr_get_module(qr.data(), 7, 0));
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {21, 0}, {0, 21}})
        EXPECT_FALSE(qr_get_module(qr.data(), x, y));
    EXPECT_EQ(qr_get_size(nullptr), 0);
    EXPECT_FALSE(qr_get_module(nullptr, 0, 0));
}

TEST(Qr, TextsBeyondVersion40InByteModeOverflow)
{
    std::vector<uint8_t> qr(QR_BUFFER_LEN);
    // 2953 bytes is the most that version 40 holds in byte mode, at the lowest error correction.
    // Its side is 21 + 39 * 4 = 177 modules.
    std::string text(2953, 'a');  // lower case: byte mode
    ASSERT_EQ(qr_encode_text(text.c_str(), qr.data()), 0);
    EXPECT_EQ(qr_get_size(qr.data()), 177);
    text += 'a';
    EXPECT_EQ(qr_encode_text(text.c_str(), qr.data()), EOVERFLOW);
    // The failed call must not leave the earlier 177-module symbol readable in the same buffer.
    EXPECT_EQ(qr_get_size(qr.data()), 0);
    EXPECT_FALSE(qr_get_module(qr.data(), 0, 0));
}

TEST(Qr, PrintsToAFileWithoutEscapes)
{
    std::vector<uint8_t> qr(QR_BUFFER_LEN);
    ASSERT_EQ(qr_encode_text("HELLO", qr.data()), 0);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    qr_print(f, qr.data(), 4);
    std::rewind(f);
    std::vector<std::string> lines;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        lines.emplace_back(buf);
    std::fclose(f);
    // 21 modules plus a margin of 4 on both sides make 29 lines of 29 characters and a line feed.
    ASSERT_EQ(lines.size(), 29u);
    for (size_t y = 0; y < lines.size(); ++y) {
        ASSERT_EQ(lines[y].size(), 30u) << y;
        EXPECT_EQ(lines[y].back(), '\n');
        EXPECT_EQ(lines[y].find_first_not_of("# \n"), std::string::npos) << y;
        for (int x = 0; x < 29; ++x) {
            // Margin positions map to coordinates outside the symbol, which answer light and so
            // expect '#'.
            bool dark = qr_get_module(qr.data(), x - 4, int(y) - 4);
            EXPECT_EQ(lines[y][size_t(x)], dark ? ' ' : '#') << x << "," << y;
        }
    }
    EXPECT_EQ(lines[0], std::string(29, '#') + "\n");  // the quiet zone
}
