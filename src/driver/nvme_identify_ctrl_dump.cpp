/*
 * Prints the Identify Controller data as "ctlr." lines on standard output. After one size check,
 * the fields are read straight from the raw bytes by offset through Printer, which pairs small
 * readers with one print method per value style. Raw values are converted on the way: zero-based
 * counts get 1 added, exponents become sizes, and unit counts become bytes or milliseconds. The
 * power state descriptors come last, each handled by printPowerState.
 */
#include <cerrno>
#include <cstdio>

#include "driver/dump_util.h"
#include "driver/guid.h"
#include "driver/nvme_dump.h"
#include "driver/nvme_identify.h"
#include "driver/u128.h"

using quiven::detail::bits;
using quiven::detail::load;
using quiven::detail::shl;
using quiven::detail::trimmedAreaText;

namespace {

// Identify Controller offsets.
enum : size_t {
    // Byte offsets into the 4096-byte structure, kept as plain size_t values so they can be added
    // to pointers and to each other.
    VID = 0, SSVID = 2, SN = 4, MN = 24, FR = 64, RAB = 72, IEEE = 73, CMIC = 76, MDTS = 77, CNTLID = 78,
    VER = 80, RTD3R = 84, RTD3E = 88, OAES = 92, CTRATT = 96, FGUID = 112, OACS = 256, ACL = 258, AERL = 259,
    FRMW = 260, LPA = 261, ELPE = 262, NPSS = 263, AVSCC = 264, APSTA = 265, WCTEMP = 266, CCTEMP = 268,
    MTFA = 270, HMPRE = 272, HMMIN = 276, TNVMCAP = 280, UNVMCAP = 296, RPMBS = 312, EDSTT = 316, DSTO = 318,
    FWUG = 319, KAS = 320, HCTMA = 322, MNTMT = 324, MXTMT = 326, SANICAP = 328, SQES = 512, MAXCMD = 514,
    NN = 516, ONCS = 520, FUSES = 522, FNA = 524, VWC = 525, AWUN = 526, AWUPF = 528, NVSCC = 530, ACWU = 532,
    SGLS = 536, SUBNQN = 768, PSD = 2048,
};
constexpr size_t kPsdSize = 32;

// A view over the caller's buffer: it neither owns nor bounds-checks d, so the full size must be
// verified before one is built.
struct Printer {
    const uint8_t* d;
    unsigned u8(size_t o) const { return d[o]; }
    unsigned u16(size_t o) const { return load<uint16_t>(d, o); }
    uint32_t u32(size_t o) const { return load<uint32_t>(d, o); }

    void num(const char* key, uintmax_t v, const char* unit = "") const { printf("ctlr.%s=%ju%s\n", key, v, unit); }
    // fmt must consume exactly one unsigned argument, since it goes to printf as it is.
    void hex(const char* key, const char* fmt, unsigned v) const
    {
        printf("ctlr.%s=", key);
        printf(fmt, v);
        putchar('\n');
    }
    // The length is passed along because these fields are fixed-width and need not end in a NUL.
    void text(const char* key, size_t o, size_t n) const { printf("ctlr.%s=\"%s\"\n", key, trimmedAreaText(d + o, n).c_str()); }
    void flag(const char* key, uint64_t v, unsigned bit) const { num(key, bits(v, bit, bit)); }
    // Reads 16 bytes at o, for capacities that do not fit the 64 bits num can print.
    void big(const char* key, size_t o) const
    {
        printf("ctlr.%s=", key);
        fflush(stdout);
        u128_print(stdout, 0, u128_from_bytes(d + o), 10);
        putchar('\n');
    }
};

// Idle and active power: 0.0001 W units for scale 1, 0.01 W for scale 2, else 0.
double scaledWatts(unsigned value, unsigned scale)
{
    // For example, 250 with scale 2 is 2.5 W.
    return scale == 1 ? value * 0.0001 : scale == 2 ? value * 0.01 : 0.0;
}

// psd must point at a whole 32-byte descriptor; i is used only for the key.
void printPowerState(const uint8_t* psd, unsigned i)
{
    unsigned mp = load<uint16_t>(psd, 0);
    unsigned flags = psd[3];
    // Bit 0 of the flags picks the finer unit: a raw 900 is 9.0000W with the bit clear and 0.0900W
    // with it set.
    double maxp = (flags & 1) ? mp * 0.0001 : mp * 0.01;
    printf("ctlr.psd%u.maxp=%.4fW\n", i, maxp);
    // The scale sits in the top two bits of the byte that follows the 16-bit power value.
    printf("ctlr.psd%u.idlp=%.4fW\n", i, scaledWatts(load<uint16_t>(psd, 16), psd[18] >> 6));
    printf("ctlr.psd%u.actp=%.4fW\n", i, scaledWatts(load<uint16_t>(psd, 20), psd[22] >> 6));
    // Byte 22 is shared: the workload in bits 0-2, the active power scale in bits 6-7.
    printf("ctlr.psd%u.apw=%u\n", i, psd[22] & 7u);
    printf("ctlr.psd%u.nops=%u\n", i, (flags >> 1) & 1u);
    printf("ctlr.psd%u.enlat=%uus\n", i, unsigned(load<uint32_t>(psd, 4)));
    printf("ctlr.psd%u.exlat=%uus\n", i, unsigned(load<uint32_t>(psd, 8)));
    printf("ctlr.psd%u.rrt=%u\n", i, psd[12] & 31u);
    printf("ctlr.psd%u.rrl=%u\n", i, psd[13] & 31u);
    printf("ctlr.psd%u.rwt=%u\n", i, psd[14] & 31u);
    printf("ctlr.psd%u.rwl=%u\n", i, psd[15] & 31u);
}

}  // namespace

int nvme_identify_ctrl_dump(const void*, const void* data, size_t size, uint64_t page_size)
{
    // This one check covers every offset used below; the last power descriptor ends at 2048 + 32 *
    // 32 = 3072.
    if (!data || size < NVME_IDENTIFY_SIZE) {
        fputs("truncated identify data\n", stderr);
        return EBADMSG;
    }
    Printer p{static_cast<const uint8_t*>(data)};
    p.hex("vid", "%04X", p.u16(VID));
    p.hex("ssvid", "%04X", p.u16(SSVID));
    p.text("sn", SN, 20);
    p.text("mn", MN, 40);
    p.text("fr", FR, 8);
    // The stored burst is an exponent, so 3 prints as 8 commands.
    p.num("rab", shl(1, p.u8(RAB)));
    // The identifier is stored least significant byte first: bytes 01 02 03 print as 030201.
    p.hex("ieee", "%06X", p.u8(IEEE) | p.u8(IEEE + 1) << 8 | p.u8(IEEE + 2) << 16);
    p.hex("cmic", "%02X", p.u8(CMIC));
    // MDTS is a power of two in units of the memory page: 5 with 4096-byte pages gives 131072. A
    // stored 0 means no limit and must stay 0 instead of turning into one page.
    p.num("mdts", p.u8(MDTS) ? shl(page_size, p.u8(MDTS)) : 0);
    p.hex("cntlid", "%04X", p.u16(CNTLID));
    uint32_t ver = p.u32(VER);
    // Major, minor and tertiary numbers: 0x00010300 prints as "1.3.0".
    printf("ctlr.ver=\"%u.%u.%u\"\n", unsigned(bits(ver, 16, 31)), unsigned(bits(ver, 8, 15)), unsigned(bits(ver, 0, 7)));
    p.num("rtd3r", p.u32(RTD3R));
    p.num("rtd3e", p.u32(RTD3E));
    p.flag("oaes.nan", p.u32(OAES), 4);
    p.flag("oaes.fan", p.u32(OAES), 5);
    p.hex("ctratt", "%04X", p.u32(CTRATT));
    uint8_t guid[16];
    char guidText[GUID_TEXT_SIZE];
    guid_swap(p.d + FGUID, guid);
    guid_unparse(guid, guidText, sizeof guidText);
    printf("ctlr.fguid=\"%s\"\n", guidText);
    static const char* const kOacs[] = {"oacs.sec", "oacs.fmt", "oacs.fwc", "oacs.nsm", "oacs.dst",
                                        "oacs.dir", "oacs.mi",  "oacs.vm",  "oacs.dbc"};
    // The position in kOacs is the bit number, so the names must stay in bit order; the same holds
    // for kLpa and kOncs.
    for (unsigned b = 0; b < 9; ++b)
        p.flag(kOacs[b], p.u16(OACS), b);
    // Zero-based count; u8 returns unsigned, so a stored 255 gives 256 and does not wrap.
    p.num("acl", p.u8(ACL) + 1);
    p.num("aerl", p.u8(AERL) + 1);
    p.flag("frmw.1ro", p.u8(FRMW), 0);
    p.num("frmw.slots", bits(p.u8(FRMW), 1, 3));
    p.flag("frmw.hot", p.u8(FRMW), 4);
    static const char* const kLpa[] = {"lpa.spns", "lpa.cse", "lpa.ext", "lpa.tel"};
    for (unsigned b = 0; b < 4; ++b)
        p.flag(kLpa[b], p.u8(LPA), b);
    p.num("elpe", p.u8(ELPE) + 1);
    p.num("npss", p.u8(NPSS) + 1);
    p.hex("avscc", "%x", p.u8(AVSCC));
    p.hex("apsta.apst", "%x", p.u8(APSTA) & 1u);
    p.num("wctemp", p.u16(WCTEMP));
    p.num("cctemp", p.u16(CCTEMP));
    // Stored in units of 100 ms, so 15 prints as 1500ms.
    p.num("mtfa", uintmax_t(p.u16(MTFA)) * 100, "ms");
    // Host memory sizes count 4 KiB units; widening before the shift keeps the upper bits of large
    // 32-bit counts.
    p.num("hmpre", uintmax_t(p.u32(HMPRE)) << 12);
    p.num("hmmin", uintmax_t(p.u32(HMMIN)) << 12);
    p.big("tnvmcap", TNVMCAP);
    p.big("unvmcap", UNVMCAP);
    uint32_t rpmbs = p.u32(RPMBS);
    p.num("rpmbs.units", bits(rpmbs, 0, 2));
    p.num("rpmbs.authm", bits(rpmbs, 3, 5));
    // Zero-based in 128 KiB units, so a stored 0 means 131072 bytes; the access size below works
    // alike with 512-byte units.
    p.num("rpmbs.tsize", (bits(rpmbs, 16, 23) + 1) * 131072);
    p.num("rpmbs.asize", (bits(rpmbs, 24, 31) + 1) * 512);
    p.num("edstt", p.u16(EDSTT), "min");
    p.hex("dsto", "%x", p.u8(DSTO));
    p.num("fwug", uintmax_t(p.u8(FWUG)) << 12);
    p.num("kas", uintmax_t(p.u16(KAS)) * 100, "ms");
    p.hex("hctma", "%x", p.u16(HCTMA));
    p.num("mntmt", p.u16(MNTMT), "degK");
    p.num("mxtmt", p.u16(MXTMT), "degK");
    p.flag("sanicap.ce", p.u32(SANICAP), 0);
    p.flag("sanicap.be", p.u32(SANICAP), 1);
    p.flag("sanicap.ow", p.u32(SANICAP), 2);
    unsigned sqes = p.u8(SQES), cqes = p.u8(SQES + 1);
    // Each nibble is an exponent, the low one for the minimum and the high one for the maximum:
    // 0x66 gives 64 for both.
    p.num("sqes.min", 1u << (sqes & 15));
    p.num("sqes.max", 1u << (sqes >> 4));
    p.num("cqes.min", 1u << (cqes & 15));
    p.num("cqes.max", 1u << (cqes >> 4));
    p.num("maxcmd", p.u16(MAXCMD));
    p.num("nn", p.u32(NN));
    static const char* const kOncs[] = {"oncs.cmp", "oncs.wu", "oncs.dm", "oncs.wz", "oncs.sav", "oncs.rsv", "oncs.ts"};
    for (unsigned b = 0; b < 7; ++b)
        p.flag(kOncs[b], p.u16(ONCS), b);
    p.hex("fuses", "%x", p.u16(FUSES));
    p.flag("fna.fall", p.u8(FNA), 0);
    p.flag("fna.eall", p.u8(FNA), 1);
    p.flag("fna.ce", p.u8(FNA), 2);
    p.hex("vwc", "%x", p.u8(VWC));
    // The atomic write sizes are zero-based block counts, so a stored 0 prints as 1.
    p.num("awun", p.u16(AWUN) + 1);
    p.num("awupf", p.u16(AWUPF) + 1);
    p.hex("nvscc", "%x", p.u8(NVSCC));
    p.num("acwu", p.u16(ACWU) + 1);
    // These bits are not contiguous, so each key carries its own bit number.
    static const struct {
        const char* key;
        unsigned bit;
    } kSgls[] = {{"sgls.ua", 0},   {"sgls.da", 1}, {"sgls.kdb", 2}, {"sgls.bb", 16},
                 {"sgls.uacm", 17}, {"sgls.gt", 18}, {"sgls.mps", 19}, {"sgls.off", 20}};
    for (const auto& s : kSgls)
        p.flag(s.key, p.u32(SGLS), s.bit);
    p.text("subnqn", SUBNQN, 256);
    // NPSS can name 256 states; the structure holds 32 descriptors.
    unsigned states = p.u8(NPSS) + 1u;
    // NPSS is zero-based: a stored 4 prints psd0 to psd4, the last one from byte 2048 + 4 * 32 =
    // 2176.
    for (unsigned i = 0; i < states && i < 32; ++i)
        printPowerState(p.d + PSD + i * kPsdSize, i);
    fflush(stdout);
    return 0;
}
