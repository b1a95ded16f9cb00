// A device's versions, recovery state, need of set-up, hosts, handoff display data and protection
// as the driver client reads them from the stand-in's pages.
#include "DriverClientFixture.h"

#include "foundation/host/HostInfo.h"
#include "logpages/LogFWInfo.h"

namespace versions_test {

using quiven::CtlrPortDriverPrefix;
using quiven::HandoffConfig;
using quiven::HandoffType;
using quiven::VendorVersion;
using json = nlohmann::json;

namespace {

class Versions : public DriverClientFixture {
protected:
    // The two devices with their own firmware page and settings.
    void startWith(json dorvex, json tessuk, const std::function<void(json&)>& edit = {})
    {
        start(scenario([&](json& s) {
            // update() replaces whole top-level keys and does not merge below them, so a patch
            // with {"settings", {{"mode", -1}}} leaves mode as the sole setting. A null argument
            // is no object and keeps the device as the scenario has it.
            if (dorvex.is_object())
                s["devices"][0].update(dorvex);
            if (tessuk.is_object())
                s["devices"][1].update(tessuk);
            // Runs after both patches, so an edit sees them and can still change them.
            if (edit)
                edit(s);
        }));
        settle();
    }
    json deviceState(const std::string& fguid)
    {
        // Asked afresh on each call, so a test sees the effect of what it has just done. The reply
        // is kept in a local because the loop below refers into it.
        const json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return nullptr;
    }
    std::string fwLine(const char* fguid)
    {
        return std::string("getDeviceFWVersion: no fwinfo version for device with fguid ") + fguid;
    }
};

}  // namespace

TEST_F(Versions, ReleaseTextsSlotsAndSetup)
{
    // "1..5.0" is still read as 1.5.0, the empty part between the dots being passed over, while
    // "2.0" has two numbers and gives the empty version and a log line.
    startWith({{"fr", "1..5.0"}}, {{"fr", "2.0"}, {"slot", 0}, {"poolState", "PLS_OFFLINE"}});
    EXPECT_EQ(client->getDeviceFWVersion(kDorvex), (VendorVersion{1, 5, 0}));
    EXPECT_FALSE(logged(fwLine(kDorvex)));
    EXPECT_EQ(client->getDeviceFWVersion(kTessuk), VendorVersion{});
    EXPECT_TRUE(logged(fwLine(kTessuk)));
    // The answer is an optional bool: false means known not to be in recovery, nullopt means there
    // is no such device.
    EXPECT_EQ(client->getDeviceDFUState(kDorvex), false);
    EXPECT_EQ(client->getDeviceDFUState(kTessuk), true);
    EXPECT_EQ(client->getDeviceDFUState(kUnknown), std::nullopt);
    EXPECT_EQ(client->getFWInfoForDevice(kTessuk)->pool->state, "PLS_OFFLINE");
    // 1.5.0 without a device password; the Tessuk runs its recovery firmware.
    EXPECT_TRUE(client->deviceNeedsSetup(kDorvex));
    EXPECT_FALSE(client->deviceNeedsSetup(kTessuk));
    EXPECT_FALSE(client->deviceNeedsSetup(kUnknown));
    // At 1.5.0 a device can need set-up and count as password-protected at once; a 1.6.0 device
    // with mode -1, tested further down, does not.
    EXPECT_TRUE(client->isDevicePasswordProtected(kDorvex));
}

// The version is read from the firmware record there is now: a new page with another release
// text (a firmware update, a text that is no version) gives its own answer.
TEST_F(Versions, TheVersionFollowsANewFirmwarePage)
{
    startWith({{"fr", "1.5.0"}}, nullptr);
    EXPECT_EQ(client->getDeviceFWVersion(kDorvex), (VendorVersion{1, 5, 0}));
    // Taken before the first injection, so the platform and model written into each new page stay
    // those of the device.
    const auto page = client->getFWInfoForDevice(kDorvex);
    ASSERT_TRUE(page && page->qvn);
    // "1.6" shows that an earlier good version is not kept once the text is no version, and the
    // last row that the failure does not stick either.
    for (const auto& [fr, expected] : std::vector<std::pair<std::string, VendorVersion>>{
             {"1.6.2", {1, 6, 2}}, {"1.6", {}}, {"1.5.0", {1, 5, 0}}}) {
        SCOPED_TRACE(fr);
        const json text = {{"qvn", {{"platform", page->qvn->platform.value_or("")}, {"model", page->qvn->model.value_or("")},
                                    {"fguid", kDorvex}, {"slot", 1}, {"fr", fr}}}};
        // A reply without a result counts as -1 and so fails the assertion.
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", kDorvex}, {"lid", 0xC2}, {"text", text.dump()}})
                      .value("result", -1),
                  0);
        std::promise<void> done;
        // The client answers from the record it last read, so the injected page counts after a
        // refresh. The wait also keeps done alive until the completion has used it.
        client->refresh(kDorvex, false, false, [&done](std::optional<quiven::LocalizedError>) { done.set_value(); });
        done.get_future().wait();
        // Makes sure the client holds the new text, so that the version check below speaks of this
        // page.
        ASSERT_EQ(client->getFWInfoForDevice(kDorvex)->qvn->fr, fr);
        EXPECT_EQ(client->getDeviceFWVersion(kDorvex), expected);
    }
    // Written in the "1.6" pass, the one text of the table that is no version.
    EXPECT_TRUE(logged(fwLine(kDorvex)));
}

TEST_F(Versions, ANumberOutOfRangeIsNoVersionAndModeDecidesAfter150)
{
    // "70000.1.1" has three numbers, yet 70000 is too large for a version part, and the whole text
    // is dropped rather than cut to fit.
    startWith({{"fr", "70000.1.1"}}, {{"fr", "1.6.0"}, {"settings", {{"mode", -1}}}});
    EXPECT_EQ(client->getDeviceFWVersion(kDorvex), VendorVersion{});
    EXPECT_TRUE(logged(fwLine(kDorvex)));
    EXPECT_EQ(client->getDeviceFWVersion(kTessuk), (VendorVersion{1, 6, 0}));
    EXPECT_TRUE(client->deviceNeedsSetup(kTessuk));
    EXPECT_FALSE(client->deviceNeedsSetup(kDorvex));  // 0.0.0
    // Not set up: neither protected nor unprotected yet.
    EXPECT_FALSE(client->isDevicePasswordProtected(kTessuk));
    // Both answers can be false at once, so one must not be worked out as the opposite of the
    // other.
    EXPECT_FALSE(client->isDeviceUnprotected(kTessuk));
}

TEST_F(Versions, VendorVersionsOfThePorts)
{
    startSim();
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"open", true}});
    client = quiven::DriverClient::create("main", nullptr, true);
    EXPECT_NE(client->getDeviceVendorVersion(kDorvex), VendorVersion{});
    // Searched without a GUID, so this must come before the Tessuk is asked, which writes that
    // very line.
    EXPECT_FALSE(logged("getDeviceVendorVersion: no vv sort"));
    // The Tessuk's user client was refused: a device client without ports.
    EXPECT_EQ(client->getDeviceVendorVersion(kTessuk), VendorVersion{});
    EXPECT_TRUE(logged(std::string("getDeviceVendorVersion: no vv sort for fguid ") + kTessuk));
    EXPECT_EQ(client->getDeviceVendorVersion(kUnknown), VendorVersion{});
    // An attached device without ports and a device that is not attached both give the empty
    // version; the log line tells them apart.
    EXPECT_TRUE(logged(std::string("getDeviceVendorVersion: no attached device with fguid ") + kUnknown));
    // Not attached: password-protected only.
    EXPECT_TRUE(client->isDevicePasswordProtected(kUnknown));
    EXPECT_FALSE(client->isDevicePasskeyProtected(kUnknown));
    EXPECT_FALSE(client->isDeviceUnprotected(kUnknown));
    EXPECT_FALSE(client->isContainerPasswordInherited(kUnknown, "nguid"));
}

TEST_F(Versions, HostsAndHandoffMetadata)
{
    // The second host is added to the list and connected to the first device, which then has two:
    // this computer and h2.
    startWith({}, {}, [](json& s) {
        s["hosts"].push_back({{"hostid", "h2"}, {"hostname", "Other"}});
        s["devices"][0]["connections"].push_back({{"host", "h2"}, {"port", 2}});
    });
    const std::optional<std::string> self = quiven::kextHostID();
    ASSERT_TRUE(self);
    auto all = client->getHostsForDevice(kDorvex, false, {CtlrPortDriverPrefix::linux});
    EXPECT_EQ(all.size(), 2u);
    // Counted before all is indexed, since operator[] on a map would insert a missing host.
    EXPECT_EQ(all.count(*self), 1u);
    EXPECT_EQ(all["h2"], "Other");
    // With true, this computer is left out and h2 remains.
    auto others = client->getHostsForDevice(kDorvex, true, {CtlrPortDriverPrefix::linux});
    EXPECT_EQ(others, (std::map<std::string, std::string>{{"h2", "Other"}}));

    const std::string finance = deviceState(kDorvex)["namespaces"][1]["nguid"];
    HandoffConfig config{HandoffType::push, *self, "h2", kDorvex, finance, *self};
    auto metadata = client->getHandoffMetadata(config);
    EXPECT_EQ(metadata.containerName, "Finance");
    EXPECT_EQ(metadata.srcHostname, all[*self]);
    EXPECT_EQ(metadata.dstHostname, "Other");
    EXPECT_EQ(metadata.config, config);
    // An unknown container is named after the first five characters of its GUID: "ABCDE0000" gives
    // "Untitled-ABCDE". With an unknown device the source host has no name either, though the
    // config still carries its id.
    config.nguid = "ABCDE0000";
    config.fguid = kUnknown;
    metadata = client->getHandoffMetadata(config);
    EXPECT_EQ(metadata.containerName, "Untitled-ABCDE");
    EXPECT_EQ(metadata.srcHostname, "");
}

TEST_F(Versions, WithoutAHostIdThereAreNoHostsAndNoLine)
{
    // Replaces the whole kext entry: loaded, but with no host id to give.
    startWith({}, {}, [](json& s) { s["kext"] = {{"loaded", true}, {"hostid", false}}; });
    EXPECT_TRUE(client->getHostsForDevice(kDorvex, false, {}).empty());
    EXPECT_FALSE(logged("getHostsForDevice"));
}

TEST_F(Versions, AnEraseLeavesTheDeviceToBeSetUp)
{
    // At 1.6.0 the mode decides about set-up, so the erase can be seen in the answer.
    startWith({{"fr", "1.6.0"}}, {});
    EXPECT_FALSE(client->deviceNeedsSetup(kDorvex));
    auto device = deviceClient(kDorvex);
    ASSERT_TRUE(device);
    std::promise<std::optional<quiven::LocalizedError>> erased;
    // The erase is started on the client's notification queue. The lambdas refer to locals of the
    // test, which the wait below keeps in place.
    client->notificationQueue().async([&] {
        device->eraseDevice("", [&](std::optional<quiven::LocalizedError> e) { erased.set_value(e); });
    });
    auto f = erased.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_FALSE(f.get());
    EXPECT_EQ(deviceState(kDorvex)["settings"]["mode"], -1);
    std::promise<void> refreshed;
    client->refresh(kDorvex, false, false, [&](std::optional<quiven::LocalizedError>) { refreshed.set_value(); });
    ASSERT_EQ(refreshed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(client->deviceNeedsSetup(kDorvex));
}

}  // namespace versions_test
