/*
 * Checks how a status word is split and turned into text, and how a submission queue entry gets
 * its opcode name. The helper word puts the code at bit 1 and the type at bit 9, the reverse of
 * what nvme_status_sct and nvme_status_sc take apart. A lookup that finds no entry yields the text
 * "unknown" for a status but a null pointer for an opcode.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "driver/nvme_status.h"

// A status word from its type and code.
constexpr uint16_t word(int sct, int sc) { return uint16_t(sct << 9 | sc << 1); }

TEST(NvmeStatus, StatusWordsReadAsTheirTexts)
{
    struct Case {
        uint16_t status;
        const char* text;
    } cases[] = {
        {0x0000, "command succeeded"},
        {0x0e0a, "generic application error"},
        {0x0230, "namespace already attached"},
        {0x0e12, "incorrect password"},
        {word(7, 0x0A), "project is locked"},
        {word(7, 0x00), "injected error"},
        {word(7, 0x08), "power management busy detected"},
        {word(2, 0x87), "deallocated or unwritten block"},
        {word(1, 0x91) | 0xF001, "authentication required"},  // bit 0 and bits 12-15 take no part
        {word(0, 0x84), "format in progress"},
        {word(3, 0x00), "unknown"},
        {word(6, 0x01), "unknown"},
        {word(0, 0x0A), "unknown"},
        {word(7, 0x0B), "unknown"},
    };
    // 7 << 9 | 5 << 1 is 0x0E0A, the generic application error in the table above.
    static_assert(word(7, 5) == NVME_STATUS_APP_ERROR);
    for (const Case& c : cases) {
        uint16_t s = c.status;
        EXPECT_STREQ(nvme_status_strerror(nvme_status_sct(s), nvme_status_sc(s)), c.text) << std::hex << s;
    }
    // The type field has three bits, so no status word yields 8 or 255; called directly with them,
    // the lookup must still stay inside its table.
    EXPECT_STREQ(nvme_status_strerror(8, 0), "unknown");
    EXPECT_STREQ(nvme_status_strerror(255, 0), "unknown");
    for (int sct = 3; sct <= 6; ++sct)
        EXPECT_EQ(nvme_sct[sct], nullptr);
    EXPECT_EQ(nvme_sct[7], nvme_sct_VENDOR);
}

TEST(NvmeStatus, ErrorMeansNonzeroCodeOrType)
{
    EXPECT_FALSE(nvme_status_is_error(0x0000));
    // 0xF001 sets none of the type and code bits; below, 0x0002 is code 1 of type 0 and 0x0200 is
    // code 0 of type 1.
    EXPECT_FALSE(nvme_status_is_error(0xF001));
    EXPECT_TRUE(nvme_status_is_error(0x0002));
    EXPECT_TRUE(nvme_status_is_error(0x0200));
    EXPECT_TRUE(nvme_status_is_error(NVME_STATUS_APP_ERROR));
}

TEST(NvmeOpcode, EntriesAreNamedFromTheirTable)
{
    struct Case {
        bool io;
        uint8_t opcode;
        uint8_t fctype;
        const char* name;  // null: unnamed
    } cases[] = {
        {false, 0x7F, 0x01, "CONNECT"},  // fabrics table, never "FABRIC"
        {false, 0x7F, 0x04, "GETP"},
        {false, 0x7F, 0x02, nullptr},
        {false, 0x06, 0x00, "IDENTIFY"},
        {false, 0xF5, 0x00, "PROJECT"},
        {false, 0xDD, 0x00, "SETF"},
        {false, 0x03, 0x00, nullptr},
        {true, 0x02, 0x00, "READ"},
        {true, 0x84, 0x00, "CROP"},
        {true, 0x06, 0x00, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t sqe[64] = {};
        sqe[0] = c.opcode;
        // Byte 4 decides the name for opcode 0x7F, where 0x01 and 0x04 give different names.
        sqe[4] = c.fctype;
        const char* name = nvme_opcode_name(c.io, sqe);
        if (c.name)
            EXPECT_STREQ(name, c.name) << int(c.opcode);
        else
            EXPECT_EQ(name, nullptr) << int(c.opcode);
    }
    EXPECT_EQ(nvme_opcode_name(false, nullptr), nullptr);
}
