// A small stand-in device for the query, setting and key commands: the in-process stand-in with
// a scenario of its own, the device's user client opened, a DiskArbitration table that these
// commands never use, and a wait for the completion of one command.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "driver/DriverInterface.h"
#include "driver/driver_da.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

namespace simdev {

// One command's completion.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool called = false;
    int calls = 0;
    uint32_t cdw0 = 0;
    uint16_t status = 0xFFFF;

    static void cb(void* ctx, uint32_t cdw0, uint16_t status)
    {
        auto* d = static_cast<Done*>(ctx ? ctx : &global());
        std::lock_guard l(d->m);
        d->called = true;
        ++d->calls;
        d->cdw0 = cdw0;
        d->status = status;
        d->cv.notify_all();
    }
    // The completion of the commands that take no context.
    static Done& global()
    {
        static Done d;
        return d;
    }
    bool wait()
    {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return called; });
    }
    void reset()
    {
        std::lock_guard l(m);
        called = false;
        calls = 0;
        status = 0xFFFF;
    }
};

// Sessions without disks: enough for commands that claim nothing.
inline const driver_da_ops* noDisks()
{
    static const driver_da_ops ops = {
        [] { return reinterpret_cast<driver_da_session*>(new int(0)); },
        [](driver_da_session*, const platform::dispatch::Queue*) {},
        [](driver_da_session* s) { delete reinterpret_cast<int*>(s); },
        [](driver_da_session*, const nlohmann::json&, driver_da_peek_fn, void*) {},
        [](driver_da_session*, driver_da_peek_fn, void*) {},
        [](driver_da_disk*) -> platform::iokit::io_service_t { return 0; },
        [](driver_da_disk*, nlohmann::json*) { return false; },
        [](driver_da_disk*, driver_da_claim_fn, void*) {},
    };
    return &ops;
}

inline constexpr const char* kContainerPassword = "alpha-Secret-17";
inline constexpr const char* kDevicePassword = "device-Secret-29";

// A portable device on port 1 of this host: transfers of 8192 bytes, a 20000-byte core image,
// a protected container (nsid 1) and an open one (nsid 2).
inline nlohmann::json scenario()
{
    return nlohmann::json::parse(R"({
      "hosts": [{"self": true}],
      "devices": [{
        "platform": "quiven-tessuk", "name": "Tessuk", "mdts": 1, "ports": 1, "capacity": 4000000000000,
        "password": "device-Secret-29", "settings": {"core": 20000},
        "connections": [{"host": "self", "port": 1}],
        "namespaces": [
          {"name": "Vault", "size": 1000000000000, "pwd": 1, "password": "alpha-Secret-17", "attached": ["self"]},
          {"name": "Open", "size": 1000000000000, "pwd": 0, "attached": ["self"]}
        ]}]})");
}

class Device : public ::testing::Test {
protected:
    static constexpr uint16_t kCntlid = 1;

    void SetUp() override
    {
        previous = driver_da_set(noDisks());
        harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario()});
        fguid = harness->deviceGuid("quiven-tessuk");
        using namespace platform::iokit;
        io_iterator_t it = 0;
        ASSERT_EQ(IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("quivenDevice"), &it),
                  kIOReturnSuccess);
        while (io_object_t s = IOIteratorNext(it)) {
            if (IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid)) {
                EXPECT_EQ(IOServiceOpen(s, mach_task_self(), 0, &con), kIOReturnSuccess);
            }
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        ASSERT_NE(con, 0u);
        ASSERT_EQ(IOConnectCallScalarMethod(con, 0, nullptr, 0, nullptr, nullptr), kIOReturnSuccess);
        harness->requests().clear();
    }
    void TearDown() override
    {
        if (con)
            platform::iokit::IOServiceClose(con);
        harness.reset();
        driver_da_set(previous);
    }

    // Runs one command and returns its status; the command gets the completion and its context.
    uint16_t run(const std::function<void(driver_cb, void*)>& command)
    {
        Done d;
        command(Done::cb, &d);
        EXPECT_TRUE(d.wait());
        EXPECT_EQ(d.calls, 1);
        return d.status;
    }
    // The device's part of the stand-in's state.
    nlohmann::json device() { return harness->sim().state()["devices"][0]; }
    nlohmann::json container(uint32_t nsid)
    {
        nlohmann::json dev = device();
        for (const auto& n : dev["namespaces"])
            if (n["nsid"] == nsid)
                return n;
        return {};
    }
    // What reached this device's controller, oldest first.
    std::vector<sim::RequestRecord> requests()
    {
        auto all = harness->requests().all();
        std::erase_if(all, [&](const sim::RequestRecord& r) { return r.fguid != fguid || r.cntlid != kCntlid; });
        return all;
    }

    std::unique_ptr<sim::Harness> harness;
    std::string fguid;
    platform::iokit::io_connect_t con = 0;
    const driver_da_ops* previous = nullptr;
};

}  // namespace simdev
