// The device events and device-wide operations that act on containers, against the stand-in:
// the pool close, the termination of faulted containers (once per fault), the import and eject
// of every container, and the application's own fault checks.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "device/StorageError.h"
#include "foundation/DisplayNames.h"

using quiven::DeviceClient;
using quiven::DriverError;
using quiven::StorageError;
using Error = std::optional<quiven::LocalizedError>;
using nlohmann::json;

namespace {

class ContainerEvents : public RoadFixture {
protected:
    void startWith(const std::function<void(json&)>& edit = {})
    {
        startRoad([&](json& s) {
            s["devices"][0]["jobs"] = json::array();
            if (edit)
                edit(s["devices"][0]);
        });
        ASSERT_TRUE(driver->waitFor([&] { return client->jobs().has_value(); }));
        // The container page names the storage devices' containers.
        ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.refreshNSInfo(done); }));
    }
    void inject(json request)
    {
        request["op"] = "inject";
        request["device"] = kDorvex;
        ASSERT_EQ(harness->control(request).value("result", -1), 0) << request.dump();
    }
    size_t processed() { return driver->onQueue([&] { return driver->refreshesProcessed; }); }
    // A fault event and the fault refresh it asks for, processed.
    bool faultEvent(uint16_t code)
    {
        const size_t before = processed();
        inject({{"type", "event"}, {"code", code}, {"lid", 0xDE}});
        return driver->waitFor([&] { return driver->refreshesProcessed > before; });
    }
    // Requests of the user client's terminate (selector 7) since the log was cleared, by the
    // container they name.
    std::vector<std::string> terminated()
    {
        std::vector<std::string> out;
        for (const auto& r : harness->requests().all())
            if (r.selector == 7)
                out.push_back(r.text());
        return out;
    }
    std::vector<std::string> attachedGUIDs()
    {
        return driver->onQueue([&] {
            std::vector<std::string> out;
            for (const auto& [guid, device] : client->storageDevices())
                if (device->isAttached())
                    out.push_back(guid);
            return out;
        });
    }
    std::string nsid(const std::string& name)
    {
        return driver->onQueue([&] {
            for (const auto& [guid, device] : client->storageDevices())
                if (device->nsInfo().name == name)
                    return std::to_string(device->nsInfo().nsid.value_or(0));
            return std::string();
        });
    }
    std::string guidOf(const std::string& name)
    {
        return driver->onQueue([&] {
            for (const auto& [guid, device] : client->storageDevices())
                if (device->nsInfo().name == name)
                    return guid;
            return std::string();
        });
    }
    static std::string terminatedLine(const std::string& guid, const std::string& error)
    {
        return "ns fault: container " + guid + " terminated: error: " + error;
    }
};

TEST_F(ContainerEvents, APoolCloseTerminatesEveryContainerThenRefreshes)
{
    startWith();
    const auto attached = attachedGUIDs();
    ASSERT_EQ(attached.size(), 2u);
    harness->requests().clear();
    const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });
    inject({{"type", "event"}, {"code", 0x710}});
    // The terminations ask for refreshes of their own; the pool close's comes after them.
    ASSERT_TRUE(driver->waitFor([&] { return terminated().size() == 2 && driver->refreshes.size() > refreshes + 2; }));
    // Every attached container was terminated before the refresh was asked for.
    auto sent = terminated();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, attached);
    EXPECT_FALSE(logged("POOL_CLOSE failed"));
    EXPECT_TRUE(attachedGUIDs().empty());

    // With no container left attached the termination reports no error, and the refresh follows.
    const size_t later = driver->onQueue([&] { return driver->refreshes.size(); });
    inject({{"type", "event"}, {"code", 0x710}});
    ASSERT_TRUE(driver->waitFor([&] { return driver->refreshes.size() == later + 1; }));
    EXPECT_FALSE(logged("POOL_CLOSE failed"));
}

TEST_F(ContainerEvents, AnEraseClosesThePoolBeforeItsContainersGo)
{
    startWith();
    const auto attached = attachedGUIDs();
    harness->requests().clear();
    const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.eraseDevice("", done); }));
    // The pool close reached the client while its containers were still attached: it tried to
    // terminate each, which the erased device refuses, and the refresh follows all the same.
    ASSERT_TRUE(driver->waitFor([&] { return logged("aerCallback: POOL_CLOSE failed to terminate containers: "); }));
    auto sent = terminated();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, attached);
    // The erase's own refresh and the pool close's.
    EXPECT_TRUE(driver->waitFor([&] { return driver->refreshes.size() == refreshes + 2; }));
}

TEST_F(ContainerEvents, AFaultedContainerIsTerminatedOncePerFault)
{
    startWith();
    const std::string guid = guidOf("Projects");
    ASSERT_FALSE(guid.empty());
    // The device takes the container's disk away and reports the fault.
    inject({{"type", "fault"}, {"nsid", std::stoul(nsid("Projects"))}});
    ASSERT_TRUE(driver->waitFor([&] { return !client->storageDevices().at(guid)->isAttached(); }));
    auto readFaults = [&] { ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.refreshFaults(done); })); };
    readFaults();
    ASSERT_TRUE(faultEvent(0x70D));
    ASSERT_TRUE(driver->waitFor([&] { return logged(terminatedLine(guid, "none")); }));
    // Further refreshes find the same fault and leave the container alone.
    ASSERT_TRUE(faultEvent(0x70D));
    ASSERT_TRUE(faultEvent(0x70C));
    EXPECT_EQ(loggedCount("ns fault: container "), 1u);
    // Once the device has dropped the fault, a new one acts again.
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.resetFaults(done); }));
    readFaults();
    ASSERT_TRUE(faultEvent(0x70D));
    inject({{"type", "fault"}, {"nsid", std::stoul(nsid("Projects"))}});
    readFaults();
    ASSERT_TRUE(faultEvent(0x70D));
    ASSERT_TRUE(driver->waitFor([&] { return loggedCount("ns fault: container ") == 2; }));
}

TEST_F(ContainerEvents, FaultsWithoutAContainerOfThisHost)
{
    startWith();
    const std::string unknown = "FFFFFFFF00000000-000000-0000000042";
    for (const json& fault : {json{{"event", "ns.faulty"}}, json{{"event", "ns.faulty"}, {"data", {{"nsid", 3}}}},
                              json{{"event", "ns.faulty"}, {"data", {{"guid", unknown}}}},
                              json{{"event", "ns.faulty"}, {"data", "not a record"}}})
        inject({{"type", "fault"}, {"fault", fault}});
    ASSERT_FALSE(run([](DeviceClient& c, auto done) { c.refreshFaults(done); }));
    ASSERT_TRUE(faultEvent(0x70D));
    ASSERT_TRUE(driver->waitFor([&] { return logged("ns fault: container " + unknown + " terminated: error: "); }));
    EXPECT_FALSE(logged(terminatedLine(unknown, "none")));
    // No data, and data that is no such record: one line each, at the error type.
    EXPECT_EQ(loggedCount("ns fault decode failed: "), 2u);
    for (const auto& r : log.records())
        if (r.message.rfind("ns fault decode failed: ", 0) == 0) {
            EXPECT_EQ(r.type, platform::oslog::Type::Error);
        }
    EXPECT_EQ(loggedCount("ns fault: container "), 1u);
}

TEST_F(ContainerEvents, WithoutContainersImportAndEjectCompleteAtOnce)
{
    startWith([](json& d) { d["namespaces"] = json::array(); });
    harness->requests().clear();
    for (auto op : {&DeviceClient::importAll, &DeviceClient::ejectAll})
        EXPECT_FALSE(run([&](DeviceClient& c, auto done) { (c.*op)(done); }));
    EXPECT_TRUE(harness->requests().all().empty());
}

TEST_F(ContainerEvents, TwoFailedImportsNameTheLaterAndAreBothLogged)
{
    // Two containers, both attached, whose imports the device refuses.
    startWith([](json& d) {
        json kept = json::array();
        for (auto& n : d["namespaces"])
            if (!n["attached"].empty())
                kept.push_back(n);
        d["namespaces"] = kept;
    });
    for (int i = 0; i < 2; ++i)
        inject({{"type", "fail"}, {"selector", 6}});
    Error error = run([](DeviceClient& c, auto done) { c.importAll(done); });
    ASSERT_TRUE(error);
    const StorageError* storage = error->as<StorageError>();
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->kind(), StorageError::Case::importFailed);
    EXPECT_TRUE(storage->name() == "Projects" || storage->name() == "Archive") << storage->name();
    EXPECT_EQ(loggedCount("importAll() importContainer failed: "), 2u);
}

}  // namespace
