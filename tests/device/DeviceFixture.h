// Device clients against the in-process stand-in: a scenario of the test's own, the recording
// driver client, clients attached and detached on its queue, the services the stand-in
// publishes and what the clients log.
#pragma once

#include "device/DeviceClient.h"
#include "device/RecordingDriverClient.h"
#include "platform/iokit/IOKit.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeviceFixture : public ::testing::Test {
protected:
    using Client = std::shared_ptr<quiven::DeviceClient>;
    using Handle = platform::iokit::io_object_t;

    static constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
    static constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

    // The shipped scenario, changed by the edit.
    static nlohmann::json scenario(const std::function<void(nlohmann::json&)>& edit = {})
    {
        auto s = sim::loadScenario(sim::scenarioPath());
        if (edit)
            edit(s);
        return s;
    }

    // With toolSocket the stand-in's disk tool reaches it too (the format and icon scripts).
    void start(nlohmann::json scenario = DeviceFixture::scenario(), bool toolSocket = false)
    {
        platform::oslog::setStoreDirectory("");
        sim::Harness::Options o;
        o.scenario = std::move(scenario);
        o.toolSocket = toolSocket;
        harness = sim::Harness::start(o);
        ASSERT_TRUE(harness);
        driver = std::make_shared<RecordingDriverClient>();
    }

    void TearDown() override
    {
        for (auto& [fguid, client] : attached)
            detach(client);
        attached.clear();
        for (Handle h : held)
            platform::iokit::IOObjectRelease(h);
        driver.reset();
        harness.reset();
    }

    // Every published service of the class, each held by the test until the end.
    std::vector<Handle> services(const char* cls)
    {
        namespace iok = platform::iokit;
        std::vector<Handle> list;
        iok::io_iterator_t it = 0;
        if (iok::IOServiceGetMatchingServices(iok::kIOMainPortDefault, iok::IOServiceMatching(cls), &it) == 0) {
            while (Handle s = iok::IOIteratorNext(it))
                list.push_back(s);
            iok::IOObjectRelease(it);
        }
        held.insert(held.end(), list.begin(), list.end());
        return list;
    }
    // The device's service, looked up once.
    Handle deviceService(const std::string& fguid)
    {
        if (!devices.count(fguid))
            for (Handle s : services("quivenDevice"))
                if (auto g = platform::iokit::IORegistryEntryCreateCFProperty(s, "fguid"); g && g->is_string())
                    devices[g->get<std::string>()] = s;
        return devices.count(fguid) ? devices[fguid] : 0;
    }

    // A client for the device, made and attached on the queue; detached at the end unless the
    // test takes care of that.
    Client attach(const std::string& fguid, bool detachAtEnd = true)
    {
        Handle service = deviceService(fguid);
        EXPECT_NE(service, 0u) << fguid;
        auto client = driver->onQueue([&] {
            auto c = std::make_shared<quiven::DeviceClient>(driver, fguid);
            c->attach(service);
            return c;
        });
        if (detachAtEnd)
            attached[fguid] = client;
        return client;
    }
    void detach(const Client& client)
    {
        driver->onQueue([&] { client->detach(client->deviceService()); });
    }

    // What was logged since the start of the test.
    bool logged(const std::string& text) const { return log.contains(text); }
    size_t loggedCount(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& r : log.records())
            n += r.message.rfind(prefix, 0) == 0;
        return n;
    }

    platform::oslog::ScopedCapture log;
    std::unique_ptr<sim::Harness> harness;
    std::shared_ptr<RecordingDriverClient> driver;
    std::map<std::string, Client> attached;
    std::vector<Handle> held;
    std::map<std::string, Handle> devices;
};
