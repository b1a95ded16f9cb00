// The driver commands against the in-process stand-in: a harness on the default scenario, the
// user client of one device opened as this host, a DiskArbitration table that does nothing
// (these commands start no disk work), and a way to wait for a command's one callback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "driver/DriverInterface.h"
#include "driver/driver_da.h"
#include "support/LogCapture.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

namespace cmdtest {

namespace iok = platform::iokit;

inline driver_da_session* fakeSession()
{
    static int token;
    return reinterpret_cast<driver_da_session*>(&token);
}

inline const driver_da_ops* idleDiskArbitration()
{
    static const driver_da_ops ops = {
        [] { return fakeSession(); },
        [](driver_da_session*, const platform::dispatch::Queue*) {},
        [](driver_da_session*) {},
        [](driver_da_session*, const nlohmann::json&, driver_da_peek_fn, void*) {},
        [](driver_da_session*, driver_da_peek_fn, void*) {},
        [](driver_da_disk*) -> iok::io_service_t { return 0; },
        [](driver_da_disk*, nlohmann::json*) { return false; },
        [](driver_da_disk*, driver_da_claim_fn, void*) {},
    };
    return &ops;
}

// One command's callback.
struct Result {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    uint32_t cdw0 = 0;
    uint16_t status = 0xFFFF;
    static void cb(void* ctx, uint32_t cdw0, uint16_t status)
    {
        auto* r = static_cast<Result*>(ctx);
        std::lock_guard l(r->m);
        ++r->calls;
        r->cdw0 = cdw0;
        r->status = status;
        r->cv.notify_all();
    }
    bool wait()
    {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return calls > 0; });
    }
};

// The user client of a device as the host of the main port; 0 when it cannot be opened.
inline iok::io_connect_t openDevice(const std::string& fguid, iok::mach_port_t main = iok::kIOMainPortDefault)
{
    iok::io_iterator_t it = 0;
    iok::IOServiceGetMatchingServices(main, iok::IOServiceMatching("quivenDevice"), &it);
    iok::io_connect_t c = 0;
    while (iok::io_object_t s = iok::IOIteratorNext(it)) {
        if (!c && iok::IORegistryEntryCreateCFProperty(s, "fguid") == nlohmann::json(fguid))
            iok::IOServiceOpen(s, iok::mach_task_self(), 0, &c);
        iok::IOObjectRelease(s);
    }
    iok::IOObjectRelease(it);
    if (c && iok::IOConnectCallScalarMethod(c, 0, nullptr, 0, nullptr, nullptr) != iok::kIOReturnSuccess) {
        iok::IOServiceClose(c);
        c = 0;
    }
    return c;
}

class DeviceCommands : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        previous = driver_da_set(idleDiskArbitration());
        // Without the scenario's jobs: the tests start their own.
        auto scenario = sim::loadScenario(sim::scenarioPath());
        for (auto& d : scenario["devices"])
            d.erase("jobs");
        harness = sim::Harness::start({platform::iokit::TransportKind::InProcess, scenario});
        dorvex = harness->deviceGuid("quiven-dorvex");
        tessuk = harness->deviceGuid("quiven-tessuk");
        con = openDevice(dorvex);
        ASSERT_NE(con, 0u);
    }
    void TearDown() override
    {
        if (con)
            iok::IOServiceClose(con);
        harness.reset();
        driver_da_set(previous);
    }
    bool logged(const std::string& text) const
    {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<sim::Harness> harness;
    std::string dorvex, tessuk;
    iok::io_connect_t con = 0;
    const driver_da_ops* previous = nullptr;
};

}  // namespace cmdtest
