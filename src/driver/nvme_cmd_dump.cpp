/*
 * Prints one NVMe command with its completion status for debugging. The 64-byte submission entry
 * is decoded as little 32-bit words through dw, with the data pointer shown as PRPs or as an SGL
 * descriptor depending on PSDT, and is then repeated as a raw hex table.
 */
#include "driver/dump_util.h"
#include "driver/nvme_log_dump.h"

using quiven::detail::load;

namespace {

uint32_t dw(const uint8_t* sqe, size_t index) { return load<uint32_t>(sqe, index * 4); }

void printSgl(const uint8_t* sqe)
{
    static const char* const kTypes[] = {"dblk", "bb", "seg", "lastseg", "kblk"};
    // The SGL descriptor fills bytes 24-39, and its last byte holds the type in the high nibble
    // and the subtype in the low one: 0x40 prints as kblk.addr.
    uint8_t id = sqe[39];
    unsigned type = id >> 4, subtype = id & 15u;
    printf("  sgl: %08x.%08x  type: ", dw(sqe, 7), dw(sqe, 6));
    if (type < 5)
        fputs(kTypes[type], stdout);
    else
        printf("%u", type);
    if (subtype == 0)
        fputs(".addr", stdout);
    else if (subtype == 1)
        fputs(".offt", stdout);
    else
        printf(".%u", subtype);
    putchar('\n');
    // The key starts at byte 35, right after the 3-byte length, so it straddles two words and
    // cannot be read with dw.
    if (type == 4)  // keyed data block: 3-byte length, 4-byte key
        printf("  key: %08x           size: %08x\n", load<uint32_t>(sqe, 35), dw(sqe, 8) & 0xFFFFFFu);
    else
        printf(" resv: %08x           size: %08x\n", dw(sqe, 9) & 0xFFFFFFu, dw(sqe, 8));
}

}  // namespace

void nvme_cmd_dump(const nvme_cmd_record* cmd)
{
    if (!cmd)
        return;
    const uint8_t* sqe = cmd->sqe;
    // A record without a queue is shown as queue 0, which also affects the opcode name, since
    // admin and I/O queues give the same opcode different meanings.
    unsigned qid = cmd->queue ? cmd->queue->qid : 0;
    const char* owner = cmd->queue && cmd->queue->owner && cmd->queue->owner->name ? cmd->queue->owner->name : "";
    uint16_t status = load<uint16_t>(cmd->cqe, 14);
    uint8_t sct = nvme_status_sct(status), sc = nvme_status_sc(status);
    // Byte 1 packs fuse in bits 0-1, reserved bits 2-5 and PSDT in bits 6-7, so 0x40 means psdt 1,
    // an SGL.
    unsigned flags = sqe[1], psdt = flags >> 6;

    putchar('\n');
    printf("  cmd: %s on %s[%u]\n", quiven::detail::opcodeName(sqe[0], qid), owner, qid);
    printf("  err: %1x.%02x (%s)\n", sct, sc, nvme_status_strerror(sct, sc));
    printf("  opc: %02x      fuse: %1x    rsv1: %1x\n", sqe[0], flags & 3u, (flags >> 2) & 15u);
    printf("  cid: %04x    nsid: %-3u  psdt: ", unsigned(load<uint16_t>(sqe, 2)), dw(sqe, 1));
    if (psdt == 0)
        puts("prp");
    else if (psdt == 1)
        puts("sgl");
    else
        printf("%u\n", psdt);
    putchar('\n');
    printf(" rsv2: %08x.%08x  mptr: %08x.%08x\n", dw(sqe, 3), dw(sqe, 2), dw(sqe, 5), dw(sqe, 4));
    // For PSDT 2 and 3 no pointer line appears; those words still show in the raw table.
    if (psdt == 0)
        printf(" prp1: %08x.%08x  prp2: %08x.%08x\n", dw(sqe, 7), dw(sqe, 6), dw(sqe, 9), dw(sqe, 8));
    else if (psdt == 1)
        printSgl(sqe);
    putchar('\n');
    printf(" cdw[%zu-%zu]:   %08x %08x %08x\n", size_t(10), size_t(12), dw(sqe, 10), dw(sqe, 11), dw(sqe, 12));
    printf(" cdw[%zu-%zu]:   %08x %08x %08x\n", size_t(13), size_t(15), dw(sqe, 13), dw(sqe, 14), dw(sqe, 15));
    putchar('\n');
    for (size_t row = 0; row < 4; ++row)
        printf(" %02zx = %08x %08x %08x %08x\n", row * 16, dw(sqe, row * 4), dw(sqe, row * 4 + 1), dw(sqe, row * 4 + 2),
               dw(sqe, row * 4 + 3));
    putchar('\n');
    fflush(stdout);
}
