// Container commands against the in-process stand-in: the desktop model with the test's own
// containers, its client attached with every volume seen and the container page read, and what
// the device received. Containers are named by the scenario's names.
#pragma once

#include "deviceapi/DriverError.h"
#include "device/RoadFixture.h"
#include "platform/diskarbitration/DiskArbitration.h"

#include <algorithm>
#include <cctype>

class ContainerFixture : public RoadFixture {
protected:
    using Error = std::optional<quiven::LocalizedError>;
    using Text = std::optional<std::string>;
    using Json = nlohmann::json;

    // The containers as the scenario's "namespaces"; `volumes` is how many volumes this host
    // sees in all once attached.
    void startContainers(Json namespaces, size_t volumes, const std::function<void(Json&)>& edit = {},
                         bool toolSocket = false)
    {
        start(scenario([&](Json& s) {
                  s["devices"].erase(1);
                  Json& d = s["devices"][0];
                  d["lbaFormats"] = {{{"lbads", 12}}};
                  d["namespaces"] = namespaces;
                  if (edit)
                      edit(s);
              }),
              toolSocket);
        const Json state = harness->sim().state();
        for (const auto& n : state["devices"][0]["namespaces"])
            guids[n["name"]] = n["nguid"];
        client = attach(kDorvex);
        ASSERT_TRUE(driver->waitForCount(quiven::DriverChange::volumeAdded, volumes));
        ASSERT_FALSE(refreshPage());
        disks = platform::diskarbitration::DASessionCreate(nullptr);
        platform::diskarbitration::DASessionSetDispatchQueue(disks, platform::dispatch::Queue("test.disks"));
        harness->requests().clear();
    }

    Error refreshPage()
    {
        auto heard = caller<bool>();
        driver->onQueue([&] { client->refreshNSInfo(heard.completion<Error>()); });
        return heard.wait().error;
    }
    std::shared_ptr<quiven::StorageDevice> device(const std::string& name)
    {
        return driver->onQueue([&] { return client->storageDevices().at(guids.at(name)); });
    }
    // One container command, started on the queue, and what its caller heard.
    Heard<Text> command(const std::function<void(const quiven::DeviceClient::TextCompletion&)>& start)
    {
        auto heard = caller<Text>();
        driver->onQueue([&] { start(heard.completion<Text, Error>()); });
        return heard.wait();
    }
    Heard<bool> errorCommand(const std::function<void(const quiven::ErrorCompletion&)>& start)
    {
        auto heard = caller<bool>();
        driver->onQueue([&] { start(heard.completion<Error>()); });
        return heard.wait();
    }

    // The stand-in's view of the container and of this host's disks and mounts.
    Json container(const std::string& name)
    {
        const Json state = harness->sim().state();
        for (const auto& n : state["devices"][0]["namespaces"])
            if (n["name"] == name || (guids.count(name) && n["nguid"] == guids.at(name)))
                return n;
        return nullptr;
    }
    bool hasDisk(const std::string& bsd)
    {
        const Json state = harness->sim().state();
        for (const auto& d : state["disks"])
            if (d["bsd"] == bsd)
                return true;
        return false;
    }
    bool mounted(const std::string& volumeUUID)
    {
        auto upper = [](std::string t) {
            std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
            return t;
        };
        const Json state = harness->sim().state();
        for (const auto& v : state["volumes"])
            if (upper(v["uuid"]) == upper(volumeUUID))
                return true;
        return false;
    }
    // The requests of one kind the device received since the start.
    std::vector<sim::RequestRecord> sent(const std::function<bool(const sim::RequestRecord&)>& kind)
    {
        std::vector<sim::RequestRecord> out;
        for (auto& r : harness->requests().all())
            if (kind(r))
                out.push_back(r);
        return out;
    }
    static std::function<bool(const sim::RequestRecord&)> feature(uint8_t id)
    {
        return [id](const sim::RequestRecord& r) { return r.opcode == 0x09 && (r.cdw[0] & 0xFF) == id; };
    }
    static std::function<bool(const sim::RequestRecord&)> selector(uint32_t n)
    {
        return [n](const sim::RequestRecord& r) { return r.selector == n; };
    }
    uint32_t nsid(const std::string& name) { return container(name)["nsid"].get<uint32_t>(); }
    // A disk of this host by BSD name, in the test's own session.
    platform::diskarbitration::DADiskRef disk(const std::string& bsd)
    {
        return platform::diskarbitration::DADiskCreateFromBSDName(nullptr, disks, bsd.c_str());
    }
    void inject(Json request)
    {
        request["op"] = "inject";
        request["device"] = kDorvex;
        ASSERT_EQ(harness->control(request).value("result", -1), 0) << request.dump();
    }

    std::map<std::string, std::string> guids;  // by container name
    platform::diskarbitration::DASessionRef disks;
};
