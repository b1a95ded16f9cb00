/*
 * Prints the NVMe error log as a table, one row per entry, stopping at the first unused entry or
 * at the end of the buffer. Rows before a truncated entry have already been written when the error
 * is returned.
 */
#include <cerrno>
#include <cstring>

#include "driver/dump_util.h"
#include "driver/nvme_log_dump.h"

int nvme_error_log_dump(FILE* out, const void* entries, size_t size)
{
    fprintf(out, "%4s %4s %4s %4s %8s %4s %10s %s\n", "SEQ", "QID", "CID", "NSID", "LBA", "PEL", "CMD", "ERR");
    const auto* base = static_cast<const uint8_t*>(entries);
    for (size_t o = 0; o < size; o += sizeof(nvme_error_log_entry)) {
        if (size - o < sizeof(nvme_error_log_entry)) {
            fputs("truncated err\n", stderr);
            return EBADMSG;
        }
        nvme_error_log_entry e;
        std::memcpy(&e, base + o, sizeof e);
        // An error count of 0 marks an unused entry, so nothing after it is read.
        if (e.error_count == 0)
            break;
        uint8_t sct = nvme_status_sct(e.status), sc = nvme_status_sc(e.status);
        // PEL prints as byte:bit, so param_loc 0x0328 becomes 40:3.
        fprintf(out, "%04ju %4x %4x %4x %8jx %02d:%1d %10s %1x.%02x %s\n", uintmax_t(e.error_count), e.sqid, e.cid,
                e.nsid, uintmax_t(e.lba), e.param_loc & 0xFF, (e.param_loc >> 8) & 7,
                quiven::detail::opcodeName(e.opcode, e.sqid), sct, sc, nvme_status_strerror(sct, sc));
    }
    return 0;
}
