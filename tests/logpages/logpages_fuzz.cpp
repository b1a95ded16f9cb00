// Feeds arbitrary bytes to the page decoders. The first byte picks the record, the rest is the
// page text. A page that decodes must encode, and its encoded form must decode and encode again
// to the same text (the map pages' encoded form is a different page, which must still decode).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logpages/LogBLEInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogHost.h"
#include "logpages/LogOSLog.h"
#include "logpages/LogPoolStats.h"
#include "logpages/LogPortInfo.h"
#include "logpages/LogProject.h"
#include "logpages/LogSpace.h"
#include "logpages/LogTherm.h"

using namespace quiven;

namespace {

template <class T>
void stable(std::string_view text)
{
    auto r = json::decode<T>(text);
    if (!r)
        return;
    const std::string once = json::encode(*r);
    auto again = json::decode<T>(once);
    if (!again || json::encode(*again) != once)
        std::abort();
}

template <class T>
void decodesAgain(std::string_view text)
{
    auto r = json::decode<T>(text);
    if (r && !json::decode<T>(json::encode(*r)))
        std::abort();
}

void ports(std::string_view text)
{
    auto r = json::decode<LogPortInfo>(text);
    if (!r)
        return;
    for (const auto& [name, port] : r->portinfos) {
        auto faults = checkForFaults(port, PortInfo::checks());
        if (faults && (!port.slot || faults->front().data != JSONValue(static_cast<long long>(*port.slot))))
            std::abort();
        (void)r->portInfo(port.slot.value_or(0));
    }
    decodesAgain<LogPortInfo>(text);
}

void battery(std::string_view text)
{
    auto r = json::decode<LogBLEInfo>(text);
    if (r && r->battery && r->battery->charge)
        (void)batteryStateFromCharge(*r->battery->charge);
    stable<LogBLEInfo>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 12) {
    case 0: ports(text); break;
    case 1: stable<LogFWInfo>(text); break;
    case 2: stable<LogTherm>(text); break;
    case 3: battery(text); break;
    case 4: stable<LogHWConf>(text); break;
    case 5: stable<LogSpace>(text); break;
    case 6: decodesAgain<LogProject>(text); break;
    case 7: decodesAgain<LogFRU>(text); break;
    case 8: stable<LogPoolStats>(text); break;
    case 9: stable<LogOSLog>(text); break;
    case 10: stable<LogHost>(text); break;
    case 11: stable<PortInfo>(text); break;
    }
    return 0;
}
