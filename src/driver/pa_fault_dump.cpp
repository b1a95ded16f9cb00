/*
 * Prints raw buffers as text, reading each value from its byte offset. Fault entries become a
 * table of address and flag names, and 16-bit values become rows of sixteen.
 */
#include <cerrno>

#include "driver/dump_util.h"
#include "driver/nvme_log_dump.h"
#include "driver/pa.h"

using quiven::detail::load;

int pa_fault_dump(FILE* out, const void* entries, size_t size)
{
    fprintf(out, "%24s %5s\n", "PA64", "FAULT");
    for (size_t o = 0; o < size; o += 8) {
        if (size - o < 8) {
            fputs("truncated pa64\n", stderr);
            return EBADMSG;
        }
        uint64_t entry = load<uint64_t>(entries, o);
        uint64_t pa = entry & PA_FAULT_PA_MASK;
        uint16_t flags = uint16_t(entry & PA_FAULT_FLAGS_MASK);
        // An all-zero entry ends the list, so whatever follows it is not printed.
        if (pa == 0 && flags == 0)
            break;
        char paText[40];
        char flagText[96];
        pa_format(pa, paText, sizeof paText);
        fprintf(out, "%24s %s\n", paText, media_flags_format(flags, flagText, sizeof flagText));
    }
    return 0;
}

int u16_rows_dump(FILE* out, const void* values, size_t size)
{
    constexpr size_t kRow = 32;
    // The size test keeps size - kRow from wrapping below zero. Of 70 bytes, rows start at 0 and
    // 32; the last 6 are dropped.
    for (size_t o = 0; size >= kRow && o <= size - kRow; o += kRow) {
        for (size_t i = 0; i < kRow; i += 2)
            fprintf(out, ",%u", unsigned(load<uint16_t>(values, o + i)));
        fputc('\n', out);
    }
    return 0;
}
