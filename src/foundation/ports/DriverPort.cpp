/*
 * Reads a port's registry values and turns missing or unusable ones into fixed defaults, so
 * callers get no errors to handle. The constructor reads the identifying values once and keeps
 * them, while state and hasPortError search the registry again on each call. The fault check
 * builds on hasPortError and so reflects the registry at the time it runs.
 */
#include "foundation/ports/DriverPort.h"

#include "faults/FaultEventName.h"
#include "platform/oslog/Immortal.h"

#include "foundation/iokit/IOKitHelpers.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quiven {

namespace {

// A registry number as an unsigned value of the given width; nothing when it is not a number,
// is negative, fractional or too large.
template <class T>
std::optional<T> unsignedProperty(const std::optional<platform::iokit::Property>& v)
{
    if (!v || !v->is_number())
        return std::nullopt;
    if (v->is_number_unsigned()) {
        auto n = v->get<uint64_t>();
        if (n > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(n);
    }
    // The library also counts unsigned values as integers, so the unsigned case has to come first.
    // The sign is tested before the cast, which would turn -1 into a huge number.
    if (v->is_number_integer()) {
        auto n = v->get<int64_t>();
        if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(n);
    }
    double d = v->get<double>();
    // The negated comparison also turns away NaN. 3.0 passes as 3, while 3.5 gives nothing.
    if (!(d >= 0) || d != std::floor(d) || d > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(d);
}

}  // namespace

DriverPort::DriverPort(std::optional<Handle> service, std::string fguid) : fguid_(std::move(fguid)), service_(service)
{
    if (!service_)
        return;
    if (auto bdf = searchIORegistryProperty(*service_, "bdf"); bdf && bdf->is_string())
        bdf_ = bdf->get<std::string>();
    // An oversized value reads as 0 and is not cut to its low bits: 70000 gives 0, not 4464.
    cntlid_ = unsignedProperty<uint16_t>(searchIORegistryProperty(*service_, "cntlid")).value_or(0);
    mdts_ = unsignedProperty<uint64_t>(searchIORegistryProperty(*service_, "mdts")).value_or(0);
}

PortState DriverPort::state() const
{
    if (!service_)
        return PortState::INVALID;
    auto raw = unsignedProperty<uint8_t>(searchIORegistryProperty(*service_, "state"));
    // Two range checks apply: 300 does not fit uint8_t and 5 is above the last state, so both end
    // as INVALID, while 4 gives PS_QRUN.
    return raw ? portStateFromRawValue(*raw).value_or(PortState::INVALID) : PortState::INVALID;
}

bool DriverPort::hasPortError() const
{
    if (!service_)
        return false;
    auto v = searchIORegistryProperty(*service_, "quivenPortError");
    return v && v->is_boolean() && v->get<bool>();
}

std::vector<FaultCheck<DriverPort>>& DriverPort::checks()
{
    // Built on the first call and returned by reference, so a caller's change applies to later
    // checks of every port.
    static platform::oslog::Immortal<std::vector<FaultCheck<DriverPort>>> list(std::vector<FaultCheck<DriverPort>>{
        [](const DriverPort& port) -> std::optional<FaultInfo> {
            if (!port.hasPortError())
                return std::nullopt;
            return hostFault(FaultEventName::host_port_init, FaultPriority::medium);
        }});
    return *list;
}

}  // namespace quiven

// Mixes in the same seven fields that operator== compares, so equal ports hash alike; a new field
// must not enter the hash without entering the comparison. The setters change the hash, so they
// must not be called on a port used as a key in a hashed container.
size_t std::hash<quiven::DriverPort>::operator()(const quiven::DriverPort& p) const noexcept
{
    size_t h = std::hash<std::string>{}(p.bdf());
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(p.cntlid());
    mix(std::hash<uint64_t>{}(p.mdts()));
    mix(std::hash<quiven::VendorVersion>{}(p.vendorVer()));
    mix(std::hash<std::string>{}(p.fguid()));
    mix(p.notification());
    // Adding 1 keeps a handle of 0 distinct from no service, which mixes in 0.
    mix(p.service() ? *p.service() + 1u : 0u);
    return h;
}
