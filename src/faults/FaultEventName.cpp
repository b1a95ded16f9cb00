/*
 * Maps fault events to their texts and back by scanning one table, so the two directions agree as
 * long as each event and each text stands there once.
 */
#include "faults/FaultEventName.h"

#include "platform/oslog/Immortal.h"

#include <array>
#include <utility>

namespace quiven {
namespace {

// The size must equal the number of rows. An enumerator added without a row still compiles and
// gets an empty text; a size above the row count would add pairs of ns_faulty and empty text, and
// a fault with no event, looked up as "", would then pass for ns_faulty.
constexpr std::array<std::pair<FaultEventName, std::string_view>, 10> kNames{{
    {FaultEventName::ns_faulty, "ns.faulty"},
    {FaultEventName::ns_unseal, "ns.unseal"},
    {FaultEventName::ssd_orphan, "ssd.orphan"},
    {FaultEventName::host_bad_cabling, "host.bad_cabling"},
    {FaultEventName::host_port_init, "host.port_init"},
    {FaultEventName::host_port_tbt, "host.port_tbt"},
    {FaultEventName::host_port_training, "host.port_training"},
    {FaultEventName::host_mac_driver, "host.mac_driver"},
    {FaultEventName::host_mac_driver_legacy, "host.mac_driver_legacy"},
    {FaultEventName::host_register_device, "host.register_device"},
}};

}  // namespace

std::string_view rawValue(FaultEventName event)
{
    for (const auto& [e, name] : kNames)
        if (e == event)
            return name;
    return {};
}

std::optional<FaultEventName> faultEventNameFromRawValue(std::string_view text)
{
    for (const auto& [e, name] : kNames)
        if (name == text)
            return e;
    return std::nullopt;
}

const std::vector<FaultEventName>& hostPortEvents()
{
    static const platform::oslog::Immortal<std::vector<FaultEventName>> events(std::vector<FaultEventName>{
        FaultEventName::host_port_tbt,
        FaultEventName::host_port_init,
        FaultEventName::host_bad_cabling,
        FaultEventName::host_port_training,
    });
    return *events;
}

}  // namespace quiven
