/*
 * Checks the text that nvme_status_strerror gives for a status code type and a status code. One
 * test compares chosen pairs with their exact text, the other walks through the full range of both
 * bytes to show that a string comes back even where no text is defined.
 */
#include <gtest/gtest.h>

#include <string>

#include "libdrel/drel.h"

namespace {

// The codes are held as int so that a failure prints them as numbers; a uint8_t would be streamed
// as a character.
struct Row {
    int sct;
    int sc;
    const char* text;
};

TEST(NvmeStatusText, RowsEmptySlotsAndTypesWithoutTable)
{
    const Row rows[] = {
        {0, 0x00, "command succeeded"},
        {0, 0x84, "format in progress"},
        {1, 0x01, "invalid queue identifier"},
        {1, 0x91, "authentication required"},
        {2, 0x80, "write fault"},
        {2, 0x87, "deallocated or unwritten block"},
        {7, 0x00, "injected error"},
        {7, 0x09, "incorrect password"},
        {7, 0x0a, "unknown"},  // unlike the driver library's table
        {3, 0x00, "unknown"},
        {6, 0x80, "unknown"},
        {8, 0x00, "unknown"},
        {255, 0x00, "unknown"},
        {0, 0x09, "unknown"},
        {0, 0xff, "unknown"},
        {2, 0x00, "unknown"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(std::string(nvme_status_strerror(static_cast<uint8_t>(r.sct), static_cast<uint8_t>(r.sc))), r.text)
            << r.sct << "/" << r.sc;
}

TEST(NvmeStatusText, NeverNull)
{
    // The counters are int because a uint8_t wraps from 255 to 0 and the loops would not end.
    for (int sct = 0; sct < 256; ++sct)
        for (int sc = 0; sc < 256; ++sc)
            ASSERT_NE(nvme_status_strerror(static_cast<uint8_t>(sct), static_cast<uint8_t>(sc)), nullptr);
}

}  // namespace
