// One device client attached to the first device of the stand-in over the socket transport,
// with the recording driver client: what the device-client benchmarks run against.
#pragma once

#include "BenchFolders.h"
#include "device/DeviceClient.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"
#include "tests/device/RecordingDriverClient.h"

#include <cstdlib>
#include <memory>

namespace bench {

struct DeviceRoad {
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<RecordingDriverClient> driver;
    std::shared_ptr<quiven::DeviceClient> client;
    uint16_t cntlid = 0;

    void start()
    {
        ::setenv("QUIVEN_LOG_DIR", quiven::bench::logFolder().c_str(), 0);
        harness = sim::Harness::start({platform::iokit::TransportKind::Socket, std::nullopt});
        driver = std::make_shared<RecordingDriverClient>();
        platform::iokit::io_service_t device =
            platform::iokit::IOServiceGetMatchingService(platform::iokit::kIOMainPortDefault, platform::iokit::IOServiceMatching("quivenDevice"));
        // The device's own registry entry supplies the GUID; without that property the client gets
        // an empty one.
        auto fguid = platform::iokit::IORegistryEntryCreateCFProperty(device, "fguid");
        client = driver->onQueue([&] {
            auto c = std::make_shared<quiven::DeviceClient>(driver, fguid ? fguid->get<std::string>() : "");
            c->attach(device);
            return c;
        });
        // The lookup handed over a reference, given back only once attach() has used the device.
        platform::iokit::IOObjectRelease(device);
        // Needs the port that attaching provides; kept here so that a benchmark can pass the id
        // without asking the client.
        cntlid = driver->onQueue([&] { return client->runningPort()->cntlid(); });
    }
    void stop()
    {
        driver->onQueue([&] { client->detach(client->deviceService()); });
        client.reset();
        driver.reset();
        harness.reset();
    }
};

}  // namespace bench
