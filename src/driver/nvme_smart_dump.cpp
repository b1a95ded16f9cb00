/*
 * Prints the warning flags, temperatures, spare levels and wear from a SMART page to stdout as
 * key=value lines.
 */
#include <cerrno>
#include <cstring>

#include "driver/nvme_log_dump.h"

int nvme_smart_dump(const void*, const void* page, size_t size)
{
    if (!page || size < sizeof(nvme_smart_log)) {
        fputs("truncated SMART data\n", stderr);
        return EBADMSG;
    }
    nvme_smart_log s;
    std::memcpy(&s, page, sizeof s);
    // The value sits at odd offset 1, so it is joined from bytes, low one first: 0x2C, 0x01 gives
    // 300 kelvin.
    uint16_t ctemp = uint16_t(s.composite_temp[0] | s.composite_temp[1] << 8);
    printf("critw=0x%02x\n", s.critical_warning);
    printf("ctemp=%.2fC\n", kelvin_to_celsius(ctemp));
    printf("spare=%u\n", s.avail_spare);
    printf("spthresh=%u\n", s.spare_thresh);
    printf("used=%u\n", s.percent_used);
    for (int i = 0; i < 8; ++i)
        printf("temp[%d]=%.2fC\n", i, kelvin_to_celsius(s.temp_sensor[i]));
    fflush(stdout);
    return 0;
}
