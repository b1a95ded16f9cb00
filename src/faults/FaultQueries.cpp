/*
 * Answers yes-or-no and list questions about a fault dictionary by running one small test per
 * question over its entries. The helpers anyVisible and visibleWhere check visibility before they
 * call the test, so a test need not ask again. The lists hold copies, so they stay valid when the
 * dictionary changes.
 */
#include "faults/FaultQueries.h"

#include <algorithm>
#include <functional>

namespace quiven {
namespace {

// An absent event is looked up as the empty text, which no row of the name table has, so it gives
// none just as an unknown name does.
std::optional<FaultEventName> eventOf(const FaultInfo& f)
{
    return faultEventNameFromRawValue(f.event.value_or(""));
}

bool anyVisible(const FaultDictionary& faults, const std::function<bool(const FaultInfo&)>& test)
{
    // The flag is optional: comparing it with true drops a fault whose flag is absent as well as
    // one whose flag is false.
    return std::any_of(faults.begin(), faults.end(),
                       [&](const auto& entry) { return entry.second.visible == true && test(entry.second); });
}

std::optional<std::vector<FaultInfo>> visibleWhere(const FaultDictionary& faults,
                                                   const std::function<bool(const FaultInfo&)>& test)
{
    std::vector<FaultInfo> out;
    for (const auto& [key, fault] : faults)
        if (fault.visible == true && test(fault))
            out.push_back(fault);
    if (out.empty())
        return std::nullopt;
    return out;
}

}  // namespace

bool containsVisibleFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo&) { return true; });
}

bool containsDeviceFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo& f) { return f.isDeviceFault(); });
}

bool containsFRUFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo& f) { return f.fru.has_value(); });
}

bool containsHostPortFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo& f) {
        const auto event = eventOf(f);
        const auto& host = hostPortEvents();
        // The event is tested before it is dereferenced, since an unknown name leaves it empty.
        return event && std::find(host.begin(), host.end(), *event) != host.end();
    });
}

bool containsNamespaceFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo& f) {
        const auto event = eventOf(f);
        return event == FaultEventName::ns_faulty || event == FaultEventName::ns_unseal;
    });
}

bool containsContainerFault(const FaultDictionary& faults)
{
    return anyVisible(faults, [](const FaultInfo& f) {
        const auto event = eventOf(f);
        // An "ns.faulty" fault that names a unit counts in containsNamespaceFault but not here.
        return !f.fru && (event == FaultEventName::ns_faulty || event == FaultEventName::ns_unseal ||
                          event == FaultEventName::host_port_training);
    });
}

std::optional<std::vector<FaultInfo>> faultsForFRU(const FaultDictionary& faults, std::string_view fru)
{
    // An absent optional equals no plain value, so a fault without a unit is not matched even by
    // an empty name.
    return visibleWhere(faults, [&](const FaultInfo& f) { return f.fru == fru; });
}

std::optional<std::vector<FaultInfo>> faultsForEvent(const FaultDictionary& faults, FaultEventName event)
{
    return visibleWhere(faults, [&](const FaultInfo& f) { return eventOf(f) == event; });
}

std::optional<std::vector<FaultInfo>> faultsForPort(const FaultDictionary& faults, int64_t slot)
{
    // By value, exactly: the integer 2 and the number 2.0 are slot 2.
    const JSONValue::Number wanted(slot);
    return visibleWhere(faults, [&](const FaultInfo& f) {
        // The event is not looked at: a visible fault of another kind whose data is this number
        // matches too.
        const JSONValue::Number* n = f.data ? f.data->asNumber() : nullptr;
        return n && *n == wanted;
    });
}

}  // namespace quiven
