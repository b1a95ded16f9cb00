/*
 * Prints a controller register block as text: first a two-column table of raw values, then the
 * fields decoded from selected registers. nvme_regs_dump copies the caller's bytes into a zeroed
 * nvme_regs, and both parts read that copy. The caller's size, not the size of the copy, decides
 * which registers appear, so a short block still yields everything it holds before the error is
 * returned.
 */
#include "driver/nvme_dump.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "driver/dump_util.h"
#include "driver/nvme_regs.h"
#include "driver/u128.h"

using quiven::detail::bits;

namespace {

struct Reg {
    const char* name;
    size_t offset;
    size_t size;
};

// Offsets and sizes must match nvme_regs, since the table is read by offset while the decoded part
// uses the struct's members. Reserved words are left out.
constexpr Reg kRegs[] = {
    {"CAP", 0x00, 8},    {"VS", 0x08, 4},     {"INTMS", 0x0c, 4},  {"INTMC", 0x10, 4},
    {"CC", 0x14, 4},     {"CSTS", 0x1c, 4},   {"NSSR", 0x20, 4},   {"AQA", 0x24, 4},
    {"ASQ", 0x28, 8},    {"ACQ", 0x30, 8},    {"CMBLOC", 0x38, 4}, {"CMBSZ", 0x3c, 4},
    {"BPINFO", 0x40, 4}, {"BPRSEL", 0x44, 4}, {"BPMBL", 0x48, 8},  {"VV", 0x88, 4},
};

// A register counts only when all its bytes were supplied. With 80 bytes BPMBL just fits (72 + 8),
// while VV would need 140.
bool present(const Reg& r, size_t size) { return r.offset + r.size <= size; }

void printTable(const uint8_t* block, size_t size, FILE* out)
{
    int column = 0;
    for (const Reg& r : kRegs) {
        if (!present(r, size))
            continue;
        char value[32];
        if (r.size == 4)
            snprintf(value, sizeof value, "%08jX", uintmax_t(quiven::detail::load<uint32_t>(block, r.offset)));
        else if (r.size == 8) {
            uint64_t v = quiven::detail::load<uint64_t>(block, r.offset);
            // Split into high and low halves, so the text is 17 characters, the width the column
            // below reserves.
            snprintf(value, sizeof value, "%08X.%08X", unsigned(v >> 32), unsigned(v));
        } else
            snprintf(value, sizeof value, "<size=%zu>", r.size);
        fprintf(out, "%s%%%-6s = %-17s", column ? "    " : "", r.name, value);
        if (++column == 2) {
            fputc('\n', out);
            column = 0;
        }
    }
    // Closes a half-filled row. An 80-byte block has 15 registers, so its last row holds one.
    if (column)
        fputc('\n', out);
}

void printVersion(FILE* out, const char* name, uint32_t v)
{
    // For example, 0x00010300 prints as 1.3.0.
    fprintf(out, "%%%s = %u.%u.%u\n", name, unsigned(bits(v, 16, 31)), unsigned(bits(v, 8, 15)),
            unsigned(bits(v, 0, 7)));
}

void printCap(FILE* out, uint64_t cap)
{
    // The field is zero-based: a stored 1023 means 1024 entries.
    fprintf(out, "%%CAP.MQES = %u\n", unsigned(bits(cap, 0, 15) + 1));
    fprintf(out, "%%CAP.CQR = %u\n", unsigned(bits(cap, 16, 16)));
    fprintf(out, "%%CAP.AMS = %01x\n", unsigned(bits(cap, 17, 18)));
    // The timeout is held in units of 500 ms, so 20 prints as 10000ms.
    fprintf(out, "%%CAP.TO = %jums\n", uintmax_t(bits(cap, 24, 31) * 500));
    // A power of two starting at 4 bytes: 0 gives 4 and 1 gives 8.
    fprintf(out, "%%CAP.DSTRD = %u\n", 1u << (bits(cap, 32, 35) + 2));
    fprintf(out, "%%CAP.NSSRS = %u\n", unsigned(bits(cap, 36, 36)));
    fprintf(out, "%%CAP.CSS = %02x\n", unsigned(bits(cap, 37, 44)));
    fprintf(out, "%%CAP.BPS = %u\n", unsigned(bits(cap, 45, 45)));
    // Page sizes are powers of two starting at 4096: 0 gives 4096 and 4 gives 65536.
    fprintf(out, "%%CAP.MPSMIN = %u\n", 1u << (bits(cap, 48, 51) + 12));
    fprintf(out, "%%CAP.MPSMAX = %u\n", 1u << (bits(cap, 52, 55) + 12));
}

void printCc(FILE* out, uint32_t cc)
{
    // The table has an entry for each value of the 3-bit field, so the lookup needs no range
    // check; kShn does the same for 2 bits.
    static const char* const kAms[8] = {"RR", "WRRUP", "unknown", "unknown", "unknown", "unknown", "unknown", "unknown"};
    static const char* const kShn[4] = {"none", "start", "abrupt", "unknown"};
    unsigned css = unsigned(bits(cc, 4, 6));
    fprintf(out, "%%CC.EN = %u\n", unsigned(bits(cc, 0, 0)));
    fprintf(out, "%%CC.CSS = %u (%s)\n", css, css == 0 ? "NVM" : "unknown");
    fprintf(out, "%%CC.MPS = %u\n", 1u << (bits(cc, 7, 10) + 12));
    fprintf(out, "%%CC.AMS = %u (%s)\n", unsigned(bits(cc, 11, 13)), kAms[bits(cc, 11, 13)]);
    fprintf(out, "%%CC.SHN = %u (%s)\n", unsigned(bits(cc, 14, 15)), kShn[bits(cc, 14, 15)]);
    // Entry sizes are plain exponents, without an offset: 6 gives 64B and 4 gives 16B.
    fprintf(out, "%%CC.IOSQES = %uB\n", 1u << bits(cc, 16, 19));
    fprintf(out, "%%CC.IOCQES = %uB\n", 1u << bits(cc, 20, 23));
}

void printCsts(FILE* out, uint32_t csts)
{
    static const char* const kShst[4] = {"normal", "start", "done", "unknown"};
    fprintf(out, "%%CSTS.RDY = %u\n", unsigned(bits(csts, 0, 0)));
    fprintf(out, "%%CSTS.CFS = %u\n", unsigned(bits(csts, 1, 1)));
    fprintf(out, "%%CSTS.SHST = %u (%s)\n", unsigned(bits(csts, 2, 3)), kShst[bits(csts, 2, 3)]);
    fprintf(out, "%%CSTS.NSSRO = %u\n", unsigned(bits(csts, 4, 4)));
    fprintf(out, "%%CSTS.PP = %u\n", unsigned(bits(csts, 5, 5)));
}

void printCmbsz(FILE* out, uint32_t cmbsz)
{
    static const char* const kUnits[7] = {"4K", "64K", "1M", "16M", "256M", "4G", "64G"};
    unsigned szu = unsigned(bits(cmbsz, 8, 11));
    // The unit field has 4 bits but only seven names, hence the check. The size below is still
    // computed for an unnamed unit.
    fprintf(out, "%%CMBSZ.SZU = %s\n", szu < 7 ? kUnits[szu] : "unknown");
    // Units beyond 64G can exceed 64 bits: print the exact 128-bit product.
    unsigned __int128 sz = (unsigned __int128)bits(cmbsz, 12, 31) * 4096 << (4 * szu);
    fputs("%CMBSZ.SZ = ", out);
    // Each unit step multiplies by 16: SZ 16 with SZU 2 is 16 * 4096 << 8 = 16777216 bytes. The
    // largest product needs 92 bits, and u128 takes the low half first.
    u128_print(out, 0, u128{uint64_t(sz), uint64_t(sz >> 64)}, 10);
    fputc('\n', out);
}

}  // namespace

int nvme_regs_dump(const void* regs, size_t size, FILE* out)
{
    if (!regs)
        return EINVAL;
    // Work on a zeroed copy of what was given; only registers inside size are read from it.
    nvme_regs r{};
    std::memcpy(&r, regs, size < sizeof r ? size : sizeof r);
    const auto* block = reinterpret_cast<const uint8_t*>(&r);
    // Registers beyond size are zero in the copy and would decode to plausible values, such as
    // MQES = 1, so each block below checks that its register was really supplied.
    auto has = [&](size_t offset, size_t n) { return offset + n <= size; };

    fputc('\n', out);
    printTable(block, size, out);
    fputc('\n', out);
    if (has(0x00, 8))
        printCap(out, r.nvme_reg_cap);
    if (has(0x08, 4))
        printVersion(out, "VS", r.nvme_reg_vs);
    if (has(0x14, 4))
        printCc(out, r.nvme_reg_cc);
    if (has(0x1c, 4))
        printCsts(out, r.nvme_reg_csts);
    if (has(0x24, 4)) {
        // Both queue sizes are zero-based, so a stored 31 prints as 32.
        fprintf(out, "%%AQA.ASQS = %u\n", unsigned(bits(r.nvme_reg_aqa, 0, 11) + 1));
        fprintf(out, "%%AQA.ACQS = %u\n", unsigned(bits(r.nvme_reg_aqa, 16, 27) + 1));
    }
    if (has(0x38, 4)) {
        fprintf(out, "%%CMBLOC.OFST = %u\n", unsigned(bits(r.nvme_reg_cmbloc, 12, 31)));
        fprintf(out, "%%CMBLOC.BIR = %u\n", unsigned(bits(r.nvme_reg_cmbloc, 0, 2)));
    }
    if (has(0x3c, 4))
        printCmbsz(out, r.nvme_reg_cmbsz);
    if (has(0x88, 4))
        printVersion(out, "VV", r.nvme_reg_vv);
    fputc('\n', out);
    // A short block is reported only after its contents are printed, so output and EBADMSG can
    // come together.
    return size < sizeof r ? EBADMSG : 0;
}
