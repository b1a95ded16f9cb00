// The host description a diagnostic capture stores as "host_info": the system's version and
// build, the hardware model, our application's version and the installed and loaded storage
// driver versions. Built fresh each time; nothing is cached.
#pragma once

#include <optional>
#include <string>

#include "security/JSONCoders.h"

namespace quiven {

struct LogHost {
    std::optional<std::string> os_version;              // "mac_" version "^" build
    std::optional<std::string> machine;                 // the model as the platform reports it
    std::optional<std::string> app_version;             // "mac_" version
    std::optional<std::string> driver_version;          // "mac_" installed driver's version
    std::optional<std::string> driver_version_running;  // "mac_" loaded driver's version

    // The prefix of every version field, which the readers of a capture expect.
    static constexpr std::string_view kVersionPrefix = "mac_";

    // From this host; never fails: a query that gives nothing leaves its field absent. Built from
    // the foundation's host queries, so it is defined with them (foundation/host/LogHostBuild.cpp)
    // and callers link the foundation.
    static LogHost build();

    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("os_version", s.os_version);
        v("machine", s.machine);
        v("app_version", s.app_version);
        v("driver_version", s.driver_version);
        v("driver_version_running", s.driver_version_running);
    }
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogHost> : quiven::json::OptionalFieldsCoder<quiven::LogHost> {};
