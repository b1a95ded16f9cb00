// Feeds arbitrary bytes to the fault page decoder, as a device could send them. A page that
// decodes must answer every query, each fault must write a text that reads back to the same
// text, a container fault's data must read (or fail) cleanly, and the capture form must decode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "faults/FaultDataNSFault.h"
#include "faults/FaultQueries.h"
#include "faults/LogFaultManagement.h"

using namespace quiven;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto page = json::decode<LogFaultManagement>(text);
    if (!page)
        return 0;
    const FaultDictionary& faults = page->faults;
    (void)containsVisibleFault(faults);
    (void)containsDeviceFault(faults);
    (void)containsFRUFault(faults);
    (void)containsHostPortFault(faults);
    if (auto found = faultsForEvent(faults, FaultEventName::ns_faulty))
        for (const auto& f : *found)
            if (f.data)
                (void)decodeAs<FaultDataNSFault>(*f.data);
    for (const auto& [key, f] : faults) {
        if (f.fru && !faultsForFRU(faults, *f.fru) && f.visible == true)
            std::abort();
        const std::string once = json::encode(f);
        auto again = json::decode<FaultInfo>(once);
        if (!again || json::encode(*again) != once)
            std::abort();
    }
    (void)faultsForPort(faults, 2);
    if (!json::decode<LogFaultManagement>(json::encode(*page)))
        std::abort();
    return 0;
}
