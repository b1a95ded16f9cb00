// The first power-on report from end to end: the stand-in's firmware and hardware pages and the
// host's versions reach the mock cloud as two log-data events and the "hw.1pod" event under one
// correlation id; the check against the cloud's record runs the report only until the cloud
// knows the time; a page without an mguid, a time never set and a failing page read.
#include "SendersFixture.h"

#include "logpages/LogHost.h"
#include "security/KeychainItem.h"

#include <map>
#include <mutex>

#include <regex>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

using nlohmann::json;
using quiven::Vorcast;

namespace {

constexpr int64_t kPowerOn = 1714557600;  // seconds since 1970

// The end of one run, and whether it reported.
class RunEnd {
public:
    std::function<void(bool)> done()
    {
        return [state = state_](bool reported) {
            std::lock_guard lock(state->mutex);
            ++state->calls;
            state->reported = reported;
        };
    }
    bool wait() const
    {
        return quiven::test::processEventsUntil([this] { return calls() > 0; }, std::chrono::seconds(60));
    }
    int calls() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    bool reported() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->reported;
    }

private:
    struct State {
        std::mutex mutex;
        int calls = 0;
        bool reported = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class PowerOnFixture : public SendersFixture {
protected:
    void SetUp() override
    {
        SendersFixture::SetUp();
        // The attach refreshes read both pages first; a test's injection must meet its own read.
        ASSERT_TRUE(quiven::test::processEventsUntil([&] {
            for (const char* fguid : {kDorvex, kTessuk})
                if (!client->getFWInfoForDevice(fguid) || !client->getHWConfForDevice(fguid))
                    return false;
            return true;
        }));
    }

    // The events of the device that the mock received, by their metadata key or device event name.
    std::map<std::string, json> eventsByName(const std::string& fguid) const
    {
        std::map<std::string, json> out;
        for (const auto& e : submittedEvents(fguid)) {
            const json& data = e["evt_data"];
            if (data.value("evt_type", "") == "DEVICE_EVENT")
                out[data.value("event", "")] = e;
            else
                for (const auto& [key, value] : data["metadata"].items())
                    out[key] = e;
        }
        return out;
    }
    json mockDevice(const std::string& fguid) const
    {
        const json state = mock().control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d.value("fguid", "") == fguid)
                return d;
        return nullptr;
    }
};

// Dorvex has a first power-on time and an mguid; Tessuk's hardware page names no mguid.
class PowerOnReportTest : public PowerOnFixture {
protected:
    nlohmann::json testScenario() const override
    {
        return scenario([](json& s) {
            for (auto& d : s["devices"]) {
                d["settings"]["firstPowerOnMs"] = kPowerOn * 1000 + 250;
                if (d["fguid"] == kTessuk)
                    d["settings"]["mguid"] = nullptr;
            }
        });
    }
};

// The default devices, whose first power-on time was never set.
class PowerOnNeverSetTest : public PowerOnFixture {};

TEST_F(PowerOnReportTest, PagesAndTheEventReachTheCloudUnderOneID)
{
    RunEnd end;
    Vorcast{nullptr}.sendDevice1Pod(kDorvex, client, end.done());
    ASSERT_TRUE(end.wait());
    EXPECT_TRUE(end.reported());

    const auto events = eventsByName(kDorvex);
    ASSERT_EQ(events.size(), 3u) << json(submittedEvents(kDorvex)).dump();
    ASSERT_TRUE(events.contains("qvn.log.fwinfo"));
    ASSERT_TRUE(events.contains("qvn.log.hwconf"));
    ASSERT_TRUE(events.contains("hw.1pod"));
    const std::string id = events.at("hw.1pod")["correlation_id"];
    EXPECT_TRUE(std::regex_match(id, std::regex(std::string("1pod_") + kDorvex + "_[0-9]+"))) << id;
    for (const auto& [name, e] : events)
        EXPECT_EQ(e["correlation_id"], id) << name;
    EXPECT_TRUE(loggedLine("sendDevice1Pod correlation_id " + id));

    // The pages as the stand-in gave them; the event's data from them and from the host.
    const json& fw = events.at("qvn.log.fwinfo")["evt_data"]["metadata"]["qvn.log.fwinfo"];
    const json& hw = events.at("qvn.log.hwconf")["evt_data"]["metadata"]["qvn.log.hwconf"];
    EXPECT_EQ(hw["1pod"], kPowerOn);
    ASSERT_TRUE(hw.contains("mguid"));
    const json& event = events.at("hw.1pod")["evt_data"];
    EXPECT_EQ(event["event"], "hw.1pod");
    EXPECT_EQ(event["mguid"], hw["mguid"]);
    EXPECT_EQ(event["fguid"], kDorvex);
    EXPECT_EQ(event["inject"], false);
    const json& data = event["data"];
    EXPECT_EQ(data["qvn_version"], fw["qvn"]["version"]);
    const auto fwinfo = client->getFWInfoForDevice(kDorvex);
    ASSERT_TRUE(fwinfo && fwinfo->qvn);
    EXPECT_EQ(data["qvn_version"], fwinfo->qvn->version.value_or(""));
    const quiven::LogHost host = quiven::LogHost::build();
    EXPECT_EQ(data["kext_version"], host.driver_version.value_or(""));
    EXPECT_EQ(data["app_version"], host.app_version.value_or(""));
    EXPECT_EQ(data["host_hardware"], host.machine.value_or(""));
    EXPECT_EQ(data["host_software"], host.os_version.value_or(""));
    // The cloud read the first power-on time from the event.
    EXPECT_EQ(mockDevice(kDorvex)["first_poweron"], kPowerOn);

    // Every request under a token of the device's own (each send asks its own identity, so the
    // first sends of a device with nothing stored may each be authorised afresh).
    for (const auto& r : submissions(kDorvex)) {
        const std::string bearer = r["headers"].value("authorization", "");
        ASSERT_EQ(bearer.rfind("Bearer ", 0), 0u);
        EXPECT_EQ(claims(bearer.substr(7)).value("sub", ""), sub(kDorvex));
    }
    EXPECT_EQ(end.calls(), 1);
}

TEST_F(PowerOnReportTest, ConfirmReportsOnlyUntilTheCloudKnowsTheTime)
{
    ASSERT_TRUE(mockDevice(kDorvex)["first_poweron"].is_null());
    RunEnd first;
    Vorcast{nullptr}.confirmDevice1Pod(kDorvex, client, first.done());
    ASSERT_TRUE(first.wait());
    EXPECT_TRUE(first.reported());
    EXPECT_EQ(eventsByName(kDorvex).size(), 3u);
    EXPECT_EQ(mockDevice(kDorvex)["first_poweron"], kPowerOn);

    RunEnd second;
    Vorcast{nullptr}.confirmDevice1Pod(kDorvex, client, second.done());
    ASSERT_TRUE(second.wait());
    EXPECT_FALSE(second.reported());
    EXPECT_EQ(submissions(kDorvex).size(), 3u);

    // Both checks read the record with the device's token, through a client of their own.
    const auto token = stored(sub(kDorvex), quiven::KeychainItem::accessTokenAPI);
    ASSERT_TRUE(token);
    size_t reads = 0;
    for (const auto& r : requests(std::string("/devices/v2/device/") + kDorvex))
        if (r.value("method", "") == "GET" && r.value("target", "") == std::string("/devices/v2/device/") + kDorvex) {
            ++reads;
            EXPECT_EQ(r["status"], 200);
            EXPECT_EQ(r["headers"].value("authorization", ""), "Bearer " + *token);
        }
    EXPECT_EQ(reads, 2u);
}

TEST_F(PowerOnReportTest, ConfirmWithoutADeviceTokenSendsNothing)
{
    RunEnd end;
    Vorcast{nullptr}.confirmDevice1Pod(kUnknown, client, end.done());
    ASSERT_TRUE(end.wait());
    EXPECT_FALSE(end.reported());
    EXPECT_TRUE(logged("confirmDevice1Pod: no access token: "));
    EXPECT_TRUE(requests("/devices/").empty());
}

TEST_F(PowerOnReportTest, AHardwarePageWithoutAnMguidSendsThePagesOnly)
{
    RunEnd end;
    Vorcast{nullptr}.sendDevice1Pod(kTessuk, client, end.done());
    ASSERT_TRUE(end.wait());
    EXPECT_FALSE(end.reported());
    const auto events = eventsByName(kTessuk);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events.contains("qvn.log.hwconf"));
    EXPECT_TRUE(events.contains("qvn.log.fwinfo"));
    const json& hw = events.at("qvn.log.hwconf")["evt_data"]["metadata"]["qvn.log.hwconf"];
    EXPECT_FALSE(hw.contains("mguid")) << hw.dump();
    EXPECT_EQ(hw["1pod"], kPowerOn);
    for (const auto& line : lines())
        EXPECT_EQ(line.find("sendDevice1Pod failed"), std::string::npos) << line;
}

TEST_F(PowerOnReportTest, AFailingFirmwarePageStillSendsTheHardwarePage)
{
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 2}, {"lid", 0xC2}});
    RunEnd end;
    Vorcast{nullptr}.sendDevice1Pod(kDorvex, client, end.done());
    ASSERT_TRUE(end.wait());
    EXPECT_FALSE(end.reported());
    EXPECT_TRUE(logged("sendDevice1Pod failed to get fwinfo: "));
    const auto events = eventsByName(kDorvex);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events.contains("qvn.log.hwconf"));
}

TEST_F(PowerOnNeverSetTest, ATimeNeverSetSendsThePagesOnly)
{
    RunEnd end;
    Vorcast{nullptr}.sendDevice1Pod(kDorvex, client, end.done());
    ASSERT_TRUE(end.wait());
    EXPECT_FALSE(end.reported());
    const auto events = eventsByName(kDorvex);
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events.contains("qvn.log.hwconf"));
    EXPECT_EQ(events.at("qvn.log.hwconf")["evt_data"]["metadata"]["qvn.log.hwconf"]["1pod"], 0);
    for (const auto& line : lines())
        EXPECT_EQ(line.find("sendDevice1Pod failed"), std::string::npos) << line;
}

}  // namespace
