// The portable model's radio option command (BLE) through the user client as the driver path
// sends it: CDW10 the option code, CDW11 its value. It changes the tracker and battery that page
// 0xEB reports, counts the radio restarts, identifications and sound resets in the device's
// settings, and refuses any other code without changing anything.
#include "DeviceClient.h"

#include "sim/commands/Layouts.h"
#include "sim/model/World.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

// Sends radio option commands to a running simulation and compares the device's state before and
// after them. Commands go through a client opened for each one and come back as a single number, 0
// for success, while the state is read through the harness's control channel. A battery drain
// moves on as the test ticks the job clock by hand, so the expected charges are exact. The last
// test needs no harness: it saves and reloads a World in the middle of a drain.
constexpr const char* kRadioDesktop = "5A10C3E2D4B60001-00A0B1-0000DE0001";
constexpr const char* kRadioPortable = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class RadioOptions : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use harness without
    // checking it again.
    void SetUp() override
    {
        harness = sim::Harness::start();
        ASSERT_TRUE(harness);
    }
    nlohmann::json device(const std::string& fguid)
    {
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // The command's status; -1 when it got no completion.
    static int send(const std::string& fguid, uint32_t code, uint32_t value)
    {
        DeviceClient dc(fguid);
        if (!dc.ok())
            return -1;
        // Zeroed first, so that the fields not set here go out as 0.
        nvme_sqe sqe{};
        sqe.opcode = NVME_OP_BLE;
        sqe.cdw10 = code;
        sqe.cdw11 = value;
        auto c = dc.admin(1, sqe, {});
        return c ? c->status : -1;
    }
    std::unique_ptr<sim::Harness> harness;
};

}  // namespace

TEST_F(RadioOptions, EachCodeChangesItsPartOfTheDevice)
{
    // The rows run in order on one device and build on each other: "charger off" leaves charging
    // false, "charger on" sets it back for the rows after it, and pairing is given up last.
    const struct {
        const char* name;
        uint32_t code, value;
        nlohmann::json ble;       // page 0xEB's state after the command
        const char* counted;      // the settings counter that went up, if any
    } cases[] = {
        {"charger off", 9, 0, {{"pair", true}, {"charging", false}, {"charge", 80}}, nullptr},
        {"charger on", 9, 1, {{"pair", true}, {"charging", true}, {"charge", 80}}, nullptr},
        {"restart radio", 2, 1, {{"pair", true}, {"charging", true}, {"charge", 80}}, "bleRestart"},
        {"identify radio", 7, 1, {{"pair", true}, {"charging", true}, {"charge", 80}}, "bleIdentify"},
        {"reset sound", 8, 1, {{"pair", true}, {"charging", true}, {"charge", 80}}, "soundReset"},
        {"leave tracking", 1, 1, {{"pair", false}, {"charging", true}, {"charge", 80}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for each row, because the counters keep what earlier rows added; only the
        // difference made by this command is compared.
        const nlohmann::json before = device(kRadioPortable)["settings"];
        EXPECT_EQ(send(kRadioPortable, c.code, c.value), 0);
        const nlohmann::json after = device(kRadioPortable);
        EXPECT_EQ(after["ble"], c.ble);
        // All three counters are checked each time, so a command that raises the wrong one fails
        // too. counted is tested for null before a std::string is made from it, which a null
        // pointer does not allow.
        for (const char* counter : {"bleRestart", "bleIdentify", "soundReset"})
            EXPECT_EQ(after["settings"][counter].get<int>(),
                      before[counter].get<int>() + (c.counted && std::string(c.counted) == counter ? 1 : 0))
                << counter;
    }
}

TEST_F(RadioOptions, OtherCodesAndChargerValuesAreRefusedAndChangeNothing)
{
    const nlohmann::json before = device(kRadioPortable);
    // These lie between and beyond the accepted codes 0, 1, 2, 7, 8 and 9. 0x100 has a low byte of
    // 0, so it would start a drain if only that byte were looked at.
    for (uint32_t code : {3u, 4u, 5u, 6u, 10u, 0xFFu, 0x100u})
        EXPECT_EQ(send(kRadioPortable, code, 1), sim::nvme::kInvalidField) << "code " << code;
    EXPECT_EQ(send(kRadioPortable, 9, 2), sim::nvme::kInvalidField) << "the charger is on or off";
    const nlohmann::json after = device(kRadioPortable);
    EXPECT_EQ(after["ble"], before["ble"]);
    EXPECT_EQ(after["settings"], before["settings"]);
    EXPECT_EQ(send(kRadioDesktop, 9, 0), sim::nvme::kInvalidOpcode) << "the desktop has no radio";
}

TEST_F(RadioOptions, ADrainEmptiesTheBatteryOverTheValuesSecondsOfTheJobClock)
{
    // The value is in seconds and tickJobs takes milliseconds: 600'000 is 600 of the 1200 seconds,
    // which takes the charge from 80 to 40. Starting the drain also ends charging.
    ASSERT_EQ(send(kRadioPortable, 0, 1200), 0);
    auto ble = [&] { return device(kRadioPortable)["ble"]; };
    EXPECT_EQ(ble()["charging"], false);
    EXPECT_EQ(ble()["charge"], 80);
    harness->tickJobs(600'000);
    EXPECT_EQ(ble()["charge"], 40) << "half the time, half the charge";
    harness->tickJobs(600'000);
    EXPECT_EQ(ble()["charge"], 0);
    EXPECT_FALSE(ble().contains("drain")) << "the drain has ended";
    // One more tick after the end shows that the charge stays at 0 and does not go below it.
    harness->tickJobs(600'000);
    EXPECT_EQ(ble()["charge"], 0);

    // Charging again stops a drain where it stands; a drain over 0 seconds empties at once.
    ASSERT_TRUE(harness->control({{"op", "ble"}, {"device", kRadioPortable}, {"charge", 60}}).contains("result"));
    // From 60 over 100 seconds, 50 seconds leave 30. Charging then ends the drain, and the next 50
    // seconds change nothing.
    ASSERT_EQ(send(kRadioPortable, 0, 100), 0);
    harness->tickJobs(50'000);
    ASSERT_EQ(send(kRadioPortable, 9, 1), 0);
    harness->tickJobs(50'000);
    // The whole object is compared, so a "drain" key left behind would fail as well.
    EXPECT_EQ(ble(), nlohmann::json({{"pair", true}, {"charging", true}, {"charge", 30}}));
    ASSERT_EQ(send(kRadioPortable, 0, 0), 0);
    EXPECT_EQ(ble(), nlohmann::json({{"pair", true}, {"charging", false}, {"charge", 0}}));
}

TEST(RadioDrain, ADrainUnderWayIsSavedAndGoesOnWhereItStood)
{
    auto world = sim::World::fromJson(sim::loadScenario(sim::scenarioPath()), "SELF", "self");
    ASSERT_TRUE(world) << world.error();
    world->device(kRadioPortable)->ble.startDrain(100);
    // 25 of 100 seconds take a quarter of the charge of 80, so 60 is saved.
    world->device(kRadioPortable)->ble.advance(25'000);
    auto again = sim::World::fromJson(world->toJson(), "SELF", "self");
    ASSERT_TRUE(again) << again.error();
    sim::DeviceTracker& ble = again->device(kRadioPortable)->ble;
    EXPECT_EQ(ble.charge, 60);
    EXPECT_FALSE(ble.charging);
    // The time left must survive along with the charge: 75 seconds finish the drain. Had it begun
    // again at 100 seconds, 15 of the 60 would remain.
    EXPECT_TRUE(ble.advance(75'000));
    EXPECT_EQ(ble.charge, 0);

    // This world is still in its drain, so the saved form has a "drain" entry whose remaining time
    // can be made negative.
    nlohmann::json bad = world->toJson();
    for (auto& d : bad["devices"])
        if (d["fguid"] == kRadioPortable)
            d["ble"]["drain"]["leftMs"] = -5;
    auto refused = sim::World::fromJson(bad, "SELF", "self");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("ble.drain"), std::string::npos) << refused.error();
}
