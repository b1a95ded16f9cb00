/*
 * Builds an NVMe SMART log page from plain values. The caller's buffer is zeroed, the page is
 * assembled in a local struct, by field and by byte offset for the 128-bit counters, and then
 * copied out whole.
 */
#include <algorithm>
#include <cstring>

#include "driver/nvme_log_records.h"
#include "sim/pages/pages.h"

namespace sim::pages {

namespace {

// A 128-bit counter of the page (least significant first) from a 64-bit value.
void putCounter(uint8_t* page, size_t offset, uint64_t value)
{
    std::memset(page + offset, 0, 16);
    std::memcpy(page + offset, &value, 8);
}

}  // namespace

size_t fillSmartPage(std::span<uint8_t> out, const SmartValues& v)
{
    // Zeroing comes before the size check, so a buffer that is too short comes back as zeros with
    // a length of 0.
    std::memset(out.data(), 0, out.size());
    if (out.size() < sizeof(nvme_smart_log))
        return 0;
    nvme_smart_log s{};
    s.critical_warning = v.criticalWarning;
    // Low byte first: 300 K is 0x012C, stored as 0x2C then 0x01.
    s.composite_temp[0] = uint8_t(v.compositeKelvin);
    s.composite_temp[1] = uint8_t(v.compositeKelvin >> 8);
    s.avail_spare = v.availableSpare;
    s.spare_thresh = v.spareThreshold;
    s.percent_used = v.percentUsed;
    static const int kOffsets[8] = {0, 2, -1, 3, 1, -2, 4, 0};
    for (size_t i = 0; i < 8; ++i) {
        // Without sensor values, all eight are spread around the composite: 300 gives 300, 302,
        // 299 and so on.
        if (v.sensorKelvin.empty())
            s.temp_sensor[i] = uint16_t(std::max(0, v.compositeKelvin + kOffsets[i]));
        else if (i < v.sensorKelvin.size())
            s.temp_sensor[i] = v.sensorKelvin[i];
    }
    auto* page = reinterpret_cast<uint8_t*>(&s);
    putCounter(page, 32, v.dataUnitsRead);
    putCounter(page, 48, v.dataUnitsWritten);
    putCounter(page, 64, v.hostReads);
    putCounter(page, 80, v.hostWrites);
    putCounter(page, 160, v.mediaErrors);
    putCounter(page, 176, v.errorEntries);
    putCounter(page, 112, v.powerCycles);
    putCounter(page, 128, v.powerOnHours);
    std::memcpy(out.data(), &s, sizeof s);
    return sizeof s;
}

}  // namespace sim::pages
