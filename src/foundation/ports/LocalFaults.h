// Interim: the fault record and checks as the port check needs them, until the fault
// management library joins this tree; then this header goes and DriverPort uses that one's.
#pragma once

#include "security/JSONValue.h"
#include "security/Rfc3339.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quiven::local_faults {

enum class FaultPriority { low, medium, high };

enum class FaultEventName { host_port_init };
constexpr const char* rawValue(FaultEventName) { return "host.port_init"; }

struct FaultInfo {
    std::optional<std::string> event;
    std::optional<std::string> mguid;
    std::optional<std::string> fguid;
    std::optional<Date> ts;
    std::optional<bool> inject;
    std::optional<bool> visible;
    std::optional<FaultPriority> prio;
    std::optional<std::string> fru;
    std::optional<std::string> pn;
    std::optional<std::string> sn;
    std::optional<JSONValue> data;
    bool operator==(const FaultInfo&) const = default;
};

template <class T>
using FaultCheck = std::function<std::optional<FaultInfo>(const T&)>;

template <class T>
std::optional<std::vector<FaultInfo>> checkForFaults(const T& value)
{
    std::vector<FaultInfo> faults;
    for (const auto& check : T::checks())
        if (auto fault = check(value))
            faults.push_back(std::move(*fault));
    if (faults.empty())
        return std::nullopt;
    return faults;
}

}  // namespace quiven::local_faults
