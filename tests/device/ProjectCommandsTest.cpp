// Provisioning and project commands against the stand-in, with keys made as the provisioning
// service makes them: each document's keys on the device's request log, the device's state
// after a whole round, and a refusal that still refreshes the device's pages.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "support/ProjectKeys.h"

#include <fstream>

using quiven::DeviceClient;
using quiven::DriverError;
using quiven::test::Key;
using Error = std::optional<quiven::LocalizedError>;
using nlohmann::json;

namespace {

constexpr const char* kProject = "6F1D2C3B-4A59-4E8D-9C7B-112233445566";
constexpr const char* kSpare = "00112233-4455-6677-8899-AABBCCDDEEFF";

// Not run for each model, unlike the log-page cases: the commands go to the one device kDorvex.
// Each step sends a command, takes it from the request log with sent() and may then look at the
// device's saved state.
class ProjectCommands : public RoadFixture {
protected:
    // The one command sent since the log was cleared, with its document's keys in order.
    struct Sent {
        sim::RequestRecord record;
        std::vector<std::string> keys;
        // Keeps the keys in the order they were sent. The plain json type sorts them, which would
        // hide a change of order.
        nlohmann::ordered_json doc;
    };
    // Takes the command from the log and empties the log, so each step must call this once; a step
    // that left it out would make the next one find two commands.
    Sent sent()
    {
        auto sent = commands();
        // This cannot be an ASSERT, which needs a function returning void. The check for an empty
        // list below keeps back() from being called on it.
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty())
            return {};
        Sent s{sent.back(), {}, nlohmann::ordered_json::parse(sent.back().text())};
        for (auto& [k, v] : s.doc.items())
            s.keys.push_back(k);
        harness->requests().clear();
        return s;
    }
    // Reads the state file anew on each call. A device that is not in it gives a null value.
    json device()
    {
        std::ifstream in(harness->root() + "/root/state.json");
        const json state = json::parse(in);
        for (const auto& d : state["devices"])
            if (d["fguid"] == std::string(kDorvex))
                return d;
        return {};
    }
};

TEST_F(ProjectCommands, AWholeRoundCarriesEachDocument)
{
    startRoad();
    // The first key is the organisation's and signs the claim; the second is the user's passkey
    // and signs the unlock.
    Key org, passkey;
    harness->requests().clear();
    // Six commands follow: provision, two creates, redeem, unlock and delete. The check near the
    // end expects this number plus six.
    const size_t refreshes = driver->onQueue([&] { return driver->refreshes.size(); });

    ASSERT_FALSE(run([&](DeviceClient& c, auto d) { c.provision(org.x, org.y, "kuuid-1", "org-1", "P-256", d); }));
    Sent s = sent();
    EXPECT_EQ(s.record.opcode, 0x81);
    // Provision, redeem and unlock share opcode 0x81 and are told apart by dword 10, which ends in
    // 0, 1 and 2. Create and delete do the same under 0xF5 with 0 and 1.
    EXPECT_EQ(s.record.cdw[0], 0xF0000000u);
    EXPECT_EQ(s.record.cdw[1], 4096u);
    EXPECT_EQ(s.keys, (std::vector<std::string>{"curve", "org_id", "kuuid", "xbytes", "ybytes"}));
    EXPECT_EQ(s.doc["org_id"], "org-1");
    EXPECT_EQ(s.doc["kuuid"], "kuuid-1");
    EXPECT_EQ(s.doc["xbytes"], org.x);

    ASSERT_FALSE(run([](DeviceClient& c, auto d) { c.projectCreate(kProject, "auth-key-secret", d); }));
    s = sent();
    EXPECT_EQ(s.record.opcode, 0xF5);
    EXPECT_EQ(s.record.cdw[0], 0u);
    EXPECT_EQ(s.record.cdw[1], 4096u);
    // Comparing ordered documents checks the order of the keys as well as their values.
    EXPECT_EQ(s.doc, (nlohmann::ordered_json{{"projid", kProject}, {"authkey", "auth-key-secret"}, {"is_device", true}}));
    EXPECT_TRUE(s.doc["is_device"].is_boolean());
    // A new project starts out locked; the unlock below takes it off this list.
    ASSERT_EQ(device()["lockedProjects"], json::array({kProject}));

    // The claim ties the project, the passkey's fingerprint and the user together. It is signed
    // with the key provisioned in the first step, so the steps cannot change places, and the
    // unlock below uses the same project, passkey and user.
    json claims = {{"projid", kProject}, {"passpubh", passkey.fingerprint()}, {"uid", "user-1"}};
    const std::string claim = quiven::test::claimToken(claims, org);
    ASSERT_FALSE(run([&](DeviceClient& c, auto d) { c.projectRedeem(passkey.x, passkey.y, claim, "P-256", d); }));
    s = sent();
    EXPECT_EQ(s.record.opcode, 0x81);
    EXPECT_EQ(s.record.cdw[0], 0xF0000001u);
    EXPECT_EQ(s.keys, (std::vector<std::string>{"curve", "claim", "xbytes", "ybytes"}));

    // The signature covers the project's id as bytes, not as its text, and is made with the
    // passkey the claim names.
    const std::string signature = passkey.sign(quiven::test::projectBytes(kProject));
    ASSERT_FALSE(run([&](DeviceClient& c, auto d) { c.projectUnlock(kProject, passkey.x, passkey.y, signature, "user-1", d); }));
    s = sent();
    EXPECT_EQ(s.record.cdw[0], 0xF0000002u);
    EXPECT_EQ(s.keys, (std::vector<std::string>{"uid", "projid", "pass_sig", "xbytes", "ybytes"}));
    EXPECT_EQ(s.doc["pass_sig"], signature);
    EXPECT_EQ(s.doc["uid"], "user-1");
    EXPECT_EQ(device()["lockedProjects"], json::array());

    ASSERT_FALSE(run([](DeviceClient& c, auto d) { c.projectCreate(kSpare, "k", d); }));
    // The result is not needed, but the call empties the log so that the delete is found alone.
    sent();
    ASSERT_FALSE(run([](DeviceClient& c, auto d) { c.projectDelete(kSpare, d); }));
    s = sent();
    EXPECT_EQ(s.record.opcode, 0xF5);
    EXPECT_EQ(s.record.cdw[0], 1u);
    EXPECT_EQ(s.doc, (nlohmann::ordered_json{{"projid", kSpare}}));

    // Every command asked for the device's pages again; no secret reached a log line.
    EXPECT_EQ(driver->onQueue([&] { return driver->refreshes.size(); }), refreshes + 6);
    for (const auto& r : log.records())
        for (const std::string& secret : {claim, signature, std::string("auth-key-secret")})
            EXPECT_EQ(r.message.find(secret), std::string::npos) << r.message;
}

TEST_F(ProjectCommands, ALockedProjectRefusalIsAConnectionErrorAndStillRefreshes)
{
    startRoad();
    // The device is told to fail the next such command, so the made-up key and signature below
    // play no part in the outcome.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 0x81},
                                {"status", nvmeStatus(7, 0xA)}})
                  .value("result", -1),
              0);
    const size_t before = driver->onQueue([&] { return driver->refreshes.size(); });
    Error error = run([](DeviceClient& c, auto d) { c.projectUnlock(kProject, "x", "y", "sig", "uid", d); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(DriverError::connectionError(7, 0xA)));
    EXPECT_NE(error->localizedDescription().find("project is locked"), std::string::npos);
    EXPECT_EQ(driver->onQueue([&] { return driver->refreshes.size(); }), before + 1);
    // The logged number packs both parts of the status: 7 * 512 + 0xA * 2 is 3604, or 0xe14.
    EXPECT_TRUE(logged("async error: 0xe14: project is locked"));
}

TEST_F(ProjectCommands, WithoutARunningPortNothingIsSent)
{
    // The connections stay in the scenario but none is in a running state, so each command must
    // give up before it sends.
    startRoad([](json& s) {
        for (auto& c : s["devices"][0]["connections"])
            c["state"] = "PS_LINK";
    });
    harness->requests().clear();
    const std::vector<std::function<void(DeviceClient&, quiven::ErrorCompletion)>> commands = {
        [](DeviceClient& c, auto d) { c.provision("x", "y", "k", "o", "P-256", d); },
        [](DeviceClient& c, auto d) { c.projectCreate(kProject, "a", d); },
        [](DeviceClient& c, auto d) { c.projectDelete(kProject, d); },
        [](DeviceClient& c, auto d) { c.projectRedeem("x", "y", "c", "P-256", d); },
        [](DeviceClient& c, auto d) { c.projectUnlock(kProject, "x", "y", "s", "u", d); },
    };
    for (const auto& command : commands) {
        Error error = run(command);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(DriverError::driverDNE));
    }
    // The log is not emptied between the five commands, so this covers them all.
    EXPECT_TRUE(harness->requests().all().empty());
}

}  // namespace
