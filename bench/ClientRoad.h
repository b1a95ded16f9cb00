// What the driver-client benchmarks share: the stand-in daemon on its socket with a scenario
// (none: the default one) and a driver client over it without notifications, so that only the
// benchmark's own requests read pages; a state pass to wait for, and an orderly end.
#pragma once

#include "BenchFolders.h"
#include "driverclient/DriverClient.h"
#include "platform/defaults/Defaults.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include "StandIn.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace bench {

struct ClientRoad {
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<quiven::DriverClient> client;

    void start(std::optional<nlohmann::json> scenario = std::nullopt)
    {
        ::setenv("QUIVEN_LOG_DIR", quiven::bench::logFolder().c_str(), 0);
        platform::defaults::Defaults::setDirectory(quiven::bench::defaultsFolder());
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, std::move(scenario)});
        client = quiven::DriverClient::create("bench", nullptr, false);
    }
    // A fast state pass of every device, waited for.
    void pass()
    {
        Done done;
        client->refresh(std::nullopt, true, false, [&done](std::optional<quiven::LocalizedError>) { done.signal(); });
        done.wait();
    }
    // The client's queue drained before the stand-in goes.
    void stop()
    {
        auto queue = client->notificationQueue();
        client.reset();
        queue.sync([] {});
        harness.reset();
    }
};

}  // namespace bench
