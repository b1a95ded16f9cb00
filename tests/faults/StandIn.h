// The in-process stand-in with both device models on this host's port 1, and a device's log
// page read the way the device client reads it: through the driver library, into a zeroed
// buffer, the JSON text ending at its first NUL.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/cmd_harness.h"
#include "sim/server/Harness.h"

namespace faulttest {

class StandIn : public ::testing::Test {
protected:
    void TearDown() override
    {
        harness.reset();
        if (previous)
            driver_da_set(previous);
    }

    // Starts the stand-in; `adjust` changes the default scenario's devices (0 the desktop
    // model, 1 the portable one) first.
    void start(const std::function<void(nlohmann::json& devices)>& adjust = {})
    {
        previous = driver_da_set(cmdtest::idleDiskArbitration());
        auto scenario = sim::loadScenario(sim::scenarioPath());
        for (auto& d : scenario["devices"])
            d.erase("jobs");
        if (adjust)
            adjust(scenario["devices"]);
        harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario});
        dorvex = harness->deviceGuid("quiven-dorvex");
        tessuk = harness->deviceGuid("quiven-tessuk");
    }

    // The page's text; none when the device refused it.
    std::optional<std::string> readPage(const std::string& fguid, uint8_t lid)
    {
        auto con = cmdtest::openDevice(fguid);
        EXPECT_NE(con, 0u) << fguid;
        std::vector<char> buf(64 * 1024, 0);
        cmdtest::Result r;
        driver_cmd_get_log_page({3, con}, {0, 1}, lid, 0, cmdtest::Result::cb, {buf.data(), buf.size() - 1}, &r);
        EXPECT_TRUE(r.wait());
        platform::iokit::IOServiceClose(con);
        if (r.status != 0)
            return std::nullopt;
        return std::string(buf.data());
    }

    // Runs one command on the device's user client and returns its NVMe status.
    uint16_t run(const std::string& fguid, const std::function<void(uint32_t con, cmdtest::Result*)>& command)
    {
        auto con = cmdtest::openDevice(fguid);
        EXPECT_NE(con, 0u) << fguid;
        cmdtest::Result r;
        command(con, &r);
        EXPECT_TRUE(r.wait());
        platform::iokit::IOServiceClose(con);
        return r.status;
    }

    nlohmann::json inject(const std::string& fguid, nlohmann::json request)
    {
        request["op"] = "inject";
        request["type"] = "fault";
        request["device"] = fguid;
        return harness->control(request);
    }

    std::unique_ptr<sim::Harness> harness;
    std::string dorvex, tessuk;
    const driver_da_ops* previous = nullptr;
};

}  // namespace faulttest
