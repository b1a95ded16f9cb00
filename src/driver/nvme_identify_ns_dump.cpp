/*
 * Prints the Identify Namespace data as "ns." lines on standard output, from a local copy of the
 * structure. The active LBA format is resolved first, because its block size turns the three block
 * counts into bytes. Most other fields are printed as stored or split into bits, and the table of
 * supported formats comes last as data size+metadata size, for example 512+8.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/dump_util.h"
#include "driver/guid.h"
#include "driver/nvme_dump.h"
#include "driver/nvme_identify.h"
#include "driver/u128.h"

using quiven::detail::bits;
using quiven::detail::load;
using quiven::detail::shl;

namespace {

void num(const char* key, uintmax_t v) { printf("ns.%s=%ju\n", key, v); }
void flag(const char* key, unsigned v, unsigned bit) { num(key, (v >> bit) & 1u); }

}  // namespace

int nvme_identify_ns_dump(const void*, const void* data, size_t size)
{
    if (!data || size < NVME_IDENTIFY_SIZE) {
        fputs("truncated identify data\n", stderr);
        return EBADMSG;
    }
    nvme_identify_ns ns;
    std::memcpy(&ns, data, sizeof ns);
    // The mask keeps the index within the 16 formats of the table, whatever the device reports.
    uint32_t format = ns.lbaf[ns.flbas & 15];
    // A data size of 64 or more cannot be a block size: it reads as 0.
    uint64_t block = shl(1, bits(format, 16, 23));
    // Counts are in logical blocks: 1000 blocks with a data size exponent of 9 print as 512000.
    num("nsze", ns.nsze * block);
    num("ncap", ns.ncap * block);
    num("nuse", ns.nuse * block);
    flag("nsfeat.tp", ns.nsfeat, 0);
    flag("nsfeat.nawun", ns.nsfeat, 1);
    flag("nsfeat.duerr", ns.nsfeat, 2);
    flag("nsfeat.guid", ns.nsfeat, 3);
    // Zero-based, so a stored 0 means one format; flbas is a plain index and gets no + 1.
    num("nlbaf", ns.nlbaf + 1u);
    num("flbas", ns.flbas & 15u);
    printf("ns.flbas.blksize=%zu\n", size_t(block));
    flag("flbas.mdlba", ns.flbas, 4);
    flag("mc.lba", ns.mc, 0);
    flag("mc.buf", ns.mc, 1);
    flag("dpc.pit1", ns.dpc, 0);
    flag("dpc.pit2", ns.dpc, 1);
    flag("dpc.pit3", ns.dpc, 2);
    flag("dpc.first8", ns.dpc, 3);
    flag("dpc.last8", ns.dpc, 4);
    num("dps.type", ns.dps & 7u);
    flag("dps.first8", ns.dps, 3);
    flag("nmic.mp", ns.nmic, 0);
    printf("ns.rescap=%02x\n", ns.rescap);
    // Bit 7 says whether the progress indicator is supported, and the low seven bits are the
    // percentage: 0x99 gives ind 1 and pct 25.
    flag("fpi.ind", ns.fpi, 7);
    num("fpi.pct", ns.fpi & 0x7Fu);
    num("dlfeat.dbr", ns.dlfeat & 7u);
    flag("dlfeat.wzd", ns.dlfeat, 3);
    flag("dlfeat.gi", ns.dlfeat, 4);
    // These atomic and boundary values are printed as stored, without the + 1 that the controller
    // dump applies to awun.
    num("nawun", ns.nawun);
    num("nawupf", ns.nawupf);
    num("nacwu", ns.nacwu);
    num("nabsn", ns.nabsn);
    num("nabo", ns.nabo);
    num("nabspf", ns.nabspf);
    num("noiob", ns.noiob);
    // The capacity is a 128-bit count already in bytes, so it is not multiplied by the block size.
    fputs("ns.nvmcap=", stdout);
    u128_print(stdout, 0, u128_from_bytes(ns.nvmcap), 10);
    putchar('\n');
    uint8_t guid[16];
    char text[GUID_TEXT_SIZE];
    // The NGUID is reordered from device order before formatting, while the EUI-64 below is
    // printed in its stored order.
    guid_swap(ns.nguid, guid);
    guid_unparse(guid, text, sizeof text);
    printf("ns.nguid=\"%s\"\n", text);
    const uint8_t* e = ns.eui64;
    printf("ns.eui64=\"%02X%02X%02X-%02X%02X%02X%02X%02X\"\n", e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
    // NLBAF can count up to 256 formats; the structure holds 16.
    for (unsigned i = 0; i < ns.nlbaf + 1u && i < NVME_LBAF_COUNT; ++i)
        printf("ns.lbaf[%u]=%u+%u\n", i, unsigned(shl(1, bits(ns.lbaf[i], 16, 23))), unsigned(bits(ns.lbaf[i], 0, 15)));
    fflush(stdout);
    return 0;
}
