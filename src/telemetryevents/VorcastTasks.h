// The applications' link to the telemetry agent: one connection per process to the agent's
// service, opened on first use and kept for the life of the process, and proxies of the agent's
// event queue on it. A message that cannot be delivered is logged by the proxy's error handler
// and is then lost for the sender; a sender never waits.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/xpc/Xpc.h"
#include "telemetryevents/VorcastTaskInterface.h"

namespace quiven {

struct VorcastTasks {
    platform::xpc::Interface vorcastInterface;
    std::shared_ptr<platform::xpc::Connection> serviceConn;

    // The app-group identifier followed by ".VorcastService", computed once per process; the
    // agent listens on the same name.
    static const std::string& machServiceName();
    static constexpr const char* localServiceName = "com.quiven.VorcastService";
    // The process's one link, made on first use and never released.
    static VorcastTasks& global();

    VorcastTasks();
    // A proxy of the agent's queue whose error handler logs "Error connecting to Vorcast service: ..."
    // through the telemetry log.
    std::optional<std::shared_ptr<VorcastTaskInterface>> taskHandler() const;
};

}  // namespace quiven
