/*
 * Feeds hand-built NVMe register blocks and identify structures to the dump functions and compares
 * the text with golden files or with single expected lines. The sample builders return a fresh
 * input, which a test uses as it is or overwrites in a few places to reach an edge. Where the
 * length matters, the data is first copied into a block of exactly that size. Text written to a
 * FILE is collected with streamText, text on standard output and standard error with captureStd.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/nvme_dump.h"
#include "driver/nvme_identify.h"
#include "driver/nvme_regs.h"
#include "dump_capture.h"

using dumptest::captureStd;
using dumptest::exact;
using dumptest::expectGolden;
using dumptest::streamText;

namespace {

nvme_regs sampleRegs()
{
    nvme_regs r{};
    // MQES 1023, CQR, AMS 1, TO 15 s, DSTRD 0, NSSRS, CSS 1, MPSMIN 0 (4 KiB), MPSMAX 4 (64 KiB).
    r.nvme_reg_cap = 0x3FFull | 1ull << 16 | 1ull << 17 | 0x1Eull << 24 | 1ull << 36 | 1ull << 37 | 4ull << 52;
    r.nvme_reg_vs = 0x00010400;
    r.nvme_reg_cc = 1 | 6u << 16 | 4u << 20 | 3u << 14 | 1u << 11;  // SHN 3, AMS WRRUP
    r.nvme_reg_csts = 1 | 2u << 2;
    // Both queue sizes are zero-based: 0x3F is 64 submission entries and 0x1F is 32 completion
    // entries.
    r.nvme_reg_aqa = 0x001F003F;
    r.nvme_reg_asq = 0x0000000123456000ull;
    r.nvme_reg_acq = 0x0000000123457000ull;
    r.nvme_reg_cmbloc = 0x3000 | 2;
    r.nvme_reg_cmbsz = 7u << 8 | 2u << 12;  // a unit without a name
    r.nvme_reg_bpmbl = 0xAABBCCDD00112233ull;
    r.nvme_reg_vv = 0x00020103;
    return r;
}

// Copies the text without its NUL, since these fields have a fixed width; the bytes after it keep
// what was there before.
void putText(uint8_t* d, size_t offset, const char* text) { std::memcpy(d + offset, text, std::strlen(text)); }

std::vector<uint8_t> sampleCtrl()
{
    std::vector<uint8_t> d(NVME_IDENTIFY_SIZE);
    d[0] = 0x0F, d[1] = 0x1D;          // vid
    d[2] = 0x0F, d[3] = 0x1D;          // ssvid
    putText(d.data(), 4, "  QV0012345678      ");
    // The blanks go in first; written after the model text they would wipe it out.
    std::memset(d.data() + 24, ' ', 40);
    putText(d.data(), 24, "Dorvex NVMe");
    putText(d.data(), 64, "1.4.2   ");
    d[72] = 6;                          // rab
    d[73] = 0x56, d[74] = 0x34, d[75] = 0x12;
    d[76] = 0x02;
    // A power of two in units of the page size handed to the dump: with 4096 this is 4096 << 5 =
    // 131072 bytes.
    d[77] = 5;                          // mdts
    d[78] = 0x01;                       // cntlid
    d[80] = 0x00, d[81] = 0x04, d[82] = 0x01;  // ver 1.4.0
    d[92] = 0x30;                       // oaes nan, fan
    for (int i = 0; i < 16; ++i)
        d[112 + i] = uint8_t(0xA0 + i);
    d[256] = 0x0E;                      // oacs fmt, fwc, nsm
    d[258] = 3, d[259] = 3, d[260] = 0x17, d[261] = 0x0F, d[262] = 63, d[263] = 1;
    d[266] = 0x5D, d[267] = 0x01;       // wctemp 349
    d[268] = 0x62, d[269] = 0x01;       // cctemp 354
    d[270] = 10;                        // mtfa
    // Byte 8 of a 16-byte little-endian number, which makes a value too large for a 64-bit
    // integer.
    d[288] = 1;                         // tnvmcap 2^64
    d[296] = 0x00, d[297] = 0x10;       // unvmcap 4096
    d[312] = 0x09, d[314] = 1, d[315] = 3;
    d[512] = 0x66, d[513] = 0x44;
    d[516] = 32;                        // nn
    d[520] = 0x15;
    d[525] = 1;
    d[536] = 0x01, d[538] = 0x05;       // sgls ua, bb, gt
    putText(d.data(), 768, "nqn.2018-01.com.quiven:dorvex");
    // psd0: 25 W, idle 5 W at scale 2 (500), active 0.8 W at scale 1 (8000)
    uint8_t* p = d.data() + 2048;
    p[0] = 0xC4, p[1] = 0x09;
    p[3] = 0x02;
    p[4] = 5, p[8] = 7, p[12] = 1, p[13] = 2, p[14] = 3, p[15] = 4;
    p[16] = 0xF4, p[17] = 0x01, p[18] = 2 << 6;
    p[20] = 0x40, p[21] = 0x1F, p[22] = 1 << 6 | 5;
    // psd1: 0.25 W with MXPS set
    p += 32;
    // The same 2500 (0x09C4) as in psd0, but bit 0 of byte 3 changes the step from 0.01 W to
    // 0.0001 W.
    p[0] = 0xC4, p[1] = 0x09, p[3] = 0x01;
    return d;
}

// Filled in by field name and then copied out as bytes, so that a test can overwrite single
// offsets.
std::vector<uint8_t> sampleNs()
{
    nvme_identify_ns ns{};
    ns.nsze = 0x100000;
    ns.ncap = 0x100000;
    ns.nuse = 0x8000;
    ns.nsfeat = 0x09;
    ns.nlbaf = 1;
    // The low four bits choose format 1 and bit 4 puts the metadata at the end of the data block.
    ns.flbas = 0x11;
    ns.mc = 2;
    ns.dpc = 0x19;
    ns.dps = 0x09;
    ns.nmic = 1;
    ns.rescap = 0x7e;
    ns.fpi = 0x80 | 42;
    ns.dlfeat = 0x19;
    ns.nawun = 7;
    ns.noiob = 256;
    ns.nvmcap[0] = 0x00, ns.nvmcap[1] = 0x00, ns.nvmcap[2] = 0x00, ns.nvmcap[3] = 0x80;  // 2^31
    for (int i = 0; i < 16; ++i)
        ns.nguid[i] = uint8_t(i);
    const uint8_t eui[8] = {0x00, 0x25, 0x38, 0x5A, 0x91, 0xB2, 0x34, 0x01};
    std::memcpy(ns.eui64, eui, 8);
    // Bits 16 to 23 hold the block size as a power of two, the low 16 bits the metadata size: 512
    // bytes with none here, 4096 with 8 in the next entry.
    ns.lbaf[0] = 9u << 16;
    ns.lbaf[1] = 12u << 16 | 8;
    std::vector<uint8_t> d(sizeof ns);
    std::memcpy(d.data(), &ns, sizeof ns);
    return d;
}

}  // namespace

TEST(RegsDump, FullBlockMatchesGolden)
{
    nvme_regs r = sampleRegs();
    auto block = exact(&r, sizeof r, sizeof r);
    // Starts as a value other than the expected one, so a dump that did not run fails the check
    // below.
    int rc = -1;
    std::string text = streamText([&](FILE* f) { rc = nvme_regs_dump(block.data(), block.size(), f); });
    EXPECT_EQ(rc, 0);
    expectGolden("regs_full.txt", text);
}

// SANITIZE: the 80-byte block of a version-2 user client is read only as far as it goes.
TEST(RegsDump, Version2BlockEndsAfterBpmbl)
{
    nvme_regs r = sampleRegs();
    auto block = exact(&r, sizeof r, NVME_REGS_V2_SIZE);
    int rc = 0;
    std::string text = streamText([&](FILE* f) { rc = nvme_regs_dump(block.data(), block.size(), f); });
    // A short block is reported through the return value, yet the registers that fit are still
    // printed.
    EXPECT_EQ(rc, EBADMSG);
    EXPECT_EQ(text.find("VV"), std::string::npos);
    EXPECT_NE(text.find("%BPMBL  = AABBCCDD.00112233"), std::string::npos);
    expectGolden("regs_v2.txt", text);

    // CAP takes eight bytes, so six hold no complete register and three newlines are all that
    // comes out.
    auto tiny = exact(&r, sizeof r, 6);  // not even CAP
    std::string none = streamText([&](FILE* f) { nvme_regs_dump(tiny.data(), tiny.size(), f); });
    EXPECT_EQ(none, "\n\n\n");
}

// The page sizes are 2^(12 + field): 0 gives 4096 and 4 gives 65536. CAP.TO counts steps of 500
// ms, so 0x1E = 30 gives 15000 ms.
TEST(RegsDump, DecodedFieldEdges)
{
    nvme_regs r = sampleRegs();
    std::string text = streamText([&](FILE* f) { nvme_regs_dump(&r, sizeof r, f); });
    for (const char* line : {"%CAP.MPSMIN = 4096\n", "%CAP.MPSMAX = 65536\n", "%CC.SHN = 3 (unknown)\n",
                             "%CMBSZ.SZU = unknown\n", "%CC.AMS = 1 (WRRUP)\n", "%CAP.TO = 15000ms\n",
                             "%VV = 2.1.3\n", "%VS = 1.4.0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Unit 15 is 4 KiB times 16^15, or 2^72 bytes, and the count is 0xFFFFF, so the text must read
    // 1048575 * 2^72.
    r.nvme_reg_cmbsz = 15u << 8 | 0xFFFFFu << 12;  // the largest size does not fit 64 bits
    text = streamText([&](FILE* f) { nvme_regs_dump(&r, sizeof r, f); });
    EXPECT_NE(text.find("%CMBSZ.SZ = 4951755434775038229951283200\n"), std::string::npos);
}

TEST(IdentifyDump, ControllerMatchesGolden)
{
    auto d = sampleCtrl();
    auto c = captureStd([&] { EXPECT_EQ(nvme_identify_ctrl_dump(nullptr, d.data(), d.size(), 4096), 0); });
    EXPECT_EQ(c.err, "");
    expectGolden("identify_ctrl.txt", c.out);
}

// SANITIZE: text areas without NUL, states beyond the structure, short buffers.
TEST(IdentifyDump, UntrustedControllerData)
{
    auto d = sampleCtrl();
    std::memset(d.data() + 4, ' ', 20);    // all-blank serial number
    std::memset(d.data() + 64, 'F', 8);    // firmware revision filling its area, no NUL before mn...
    std::memset(d.data() + 768, 'n', 256); // ...and a subsystem NQN filling its area
    d[263] = 255;                          // 256 power states named; 32 exist
    // 2^200 has no 64-bit value, and the dump prints 0 for it.
    d[72] = 200;                           // RAB beyond 64 bits
    auto block = exact(d.data(), d.size(), d.size());
    auto c = captureStd([&] { nvme_identify_ctrl_dump(nullptr, block.data(), block.size(), 4096); });
    EXPECT_NE(c.out.find("ctlr.sn=\"\"\n"), std::string::npos);
    EXPECT_NE(c.out.find("ctlr.fr=\"FFFFFFFF\"\n"), std::string::npos);
    EXPECT_NE(c.out.find("ctlr.subnqn=\"" + std::string(256, 'n') + "\"\n"), std::string::npos);
    EXPECT_NE(c.out.find("ctlr.rab=0\n"), std::string::npos);
    EXPECT_NE(c.out.find("ctlr.psd31.rwl="), std::string::npos);
    EXPECT_EQ(c.out.find("ctlr.psd32."), std::string::npos);

    // One byte less than the full structure: unlike a short register block, it is refused before
    // anything reaches standard output.
    auto shortBlock = exact(d.data(), d.size(), 4095);
    c = captureStd([&] { EXPECT_EQ(nvme_identify_ctrl_dump(nullptr, shortBlock.data(), shortBlock.size(), 4096), EBADMSG); });
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "truncated identify data\n");
}

// The power state count is zero-based, so 0 still prints psd0. An MDTS of 0 means no limit and is
// printed as 0, not as 4096 << 0.
TEST(IdentifyDump, OnePowerStateForNpssZeroAndNoMdtsForZero)
{
    auto d = sampleCtrl();
    d[263] = 0;
    d[77] = 0;
    auto c = captureStd([&] { nvme_identify_ctrl_dump(nullptr, d.data(), d.size(), 4096); });
    EXPECT_NE(c.out.find("ctlr.psd0.maxp=25.0000W\n"), std::string::npos);
    EXPECT_EQ(c.out.find("ctlr.psd1."), std::string::npos);
    EXPECT_NE(c.out.find("ctlr.mdts=0\n"), std::string::npos);
}

TEST(IdentifyDump, NamespaceMatchesGolden)
{
    auto d = sampleNs();
    auto c = captureStd([&] { EXPECT_EQ(nvme_identify_ns_dump(nullptr, d.data(), d.size()), 0); });
    expectGolden("identify_ns.txt", c.out);
}

// SANITIZE
TEST(IdentifyDump, UntrustedNamespaceData)
{
    auto d = sampleNs();
    d[25] = 255;                           // 256 formats named; 16 exist
    // Goes into entry 1 of the format table, the one that flbas 0x11 selects, so the block size
    // line has to fall back to 0.
    uint32_t huge = 200u << 16;            // a data size that is no block size
    std::memcpy(d.data() + 128 + 4, &huge, 4);
    auto block = exact(d.data(), d.size(), d.size());
    auto c = captureStd([&] { nvme_identify_ns_dump(nullptr, block.data(), block.size()); });
    EXPECT_NE(c.out.find("ns.flbas.blksize=0\n"), std::string::npos);
    EXPECT_NE(c.out.find("ns.lbaf[15]="), std::string::npos);
    EXPECT_EQ(c.out.find("ns.lbaf[16]="), std::string::npos);
    auto shortBlock = exact(d.data(), d.size(), 100);
    c = captureStd([&] { EXPECT_EQ(nvme_identify_ns_dump(nullptr, shortBlock.data(), shortBlock.size()), EBADMSG); });
    EXPECT_EQ(c.out, "");
}

// SANITIZE: lists end at the first 0 or the last whole entry.
TEST(IdentifyDump, IdentifierLists)
{
    // The 5 after the zero must not appear, and the entry with the top bit set is printed as a
    // signed number.
    const uint32_t nsids[] = {1, 2, 0x80000000u, 0, 5};
    auto list = exact(nsids, sizeof nsids, sizeof nsids);
    auto c = captureStd([&] { nvme_nsid_list_dump(list.data(), list.size()); });
    EXPECT_EQ(c.out, "nsid=1\nnsid=2\nnsid=-2147483648\n");
    // Seven bytes hold one whole 4-byte entry; the three left over are ignored.
    auto cut = exact(nsids, sizeof nsids, 7);
    c = captureStd([&] { nvme_nsid_list_dump(cut.data(), cut.size()); });
    EXPECT_EQ(c.out, "nsid=1\n");
    // No zero ends this list, so the end of the buffer does.
    const uint16_t ids[] = {3, 65535, 7};
    auto cl = exact(ids, sizeof ids, sizeof ids);
    c = captureStd([&] { nvme_cntlid_list_dump(cl.data(), cl.size()); });
    EXPECT_EQ(c.out, "cntlid=3\ncntlid=65535\ncntlid=7\n");
}
