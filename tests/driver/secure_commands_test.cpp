// Device password, erase, provisioning and project commands against the in-process stand-in:
// what each request carries, checked on what the device received, and a full project round
// with keys made for the test.
#include "driver/DriverInterface.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Simulator.h"
#include "sim_device.h"
#include "support/ProjectKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>

using namespace platform::iokit;
using nlohmann::json;

namespace {

// Status values carry SC from bit 1 and SCT from bit 9, so 0x0e12 >> 1 = 0x709: SCT 7, the vendor
// specific type, and SC 0x09. The other two on this line differ in SC alone, 0x0a and 0x05.
constexpr uint16_t kSecureIncorrectPassword = 0x0e12, kProjectLocked = 0x0e14, kAppError = 0x0e0a;
constexpr uint16_t kAuthenticationRequired = 0x0322;  // SCT 1, SC 0x91
constexpr uint16_t kAccessDenied = 0x050c;     // SCT 2, SC 0x86
constexpr uint16_t kOperationDenied = 0x002a;  // SCT 0, SC 0x15
// Names the project in the scenario, in the request documents and in the bytes a passkey signs, so
// these have to agree.
constexpr const char* kProject = "6F1D2C3B-4A59-4E8D-9C7B-112233445566";

// The status of a command once it has called back.
uint16_t finish(Completion& c)
{
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning
    // uint16_t cannot do.
    EXPECT_TRUE(c.wait()) << "no callback";
    return c.status;
}

using quiven::test::bytesOf;
using quiven::test::claimToken;
using quiven::test::Key;

std::vector<uint8_t> projectBytes() { return quiven::test::projectBytes(kProject); }

// Fixture with one more container, Team, that belongs to kProject and is attached to no host. The
// command helpers run one command each and return its status; the tests then compare two views,
// the requests the device received and the state it saved.
class SecureCommands : public SimDevice {
protected:
    void adjust(json& scenario) override
    {
        // The project itself does not exist yet; tests create it later, and until it is unlocked
        // attaching Team is refused.
        scenario["devices"][0]["namespaces"].push_back(
            {{"name", "Team"}, {"size", 1000000000}, {"pwd", 3}, {"projid", kProject}, {"attached", json::array()}});
    }
    void SetUp() override
    {
        SimDevice::SetUp();
        // Drops whatever setup recorded, so that an empty received() proves a command sent
        // nothing.
        harness->requests().clear();
    }

    // The device as the stand-in saved it after the last change: the whole model, secrets as
    // the device keeps them.
    json device()
    {
        // The file is parsed anew on each call, so a json kept from before a command can be
        // compared with the state after it. Matching on fguid picks this test's device; without a
        // match the result is null.
        std::ifstream in(harness->root() + "/root/state.json");
        auto all = json::parse(in);
        for (auto& d : all["devices"])
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    // The scenario gives Team no nsid, so the id is looked up by name in the saved state; 0 means
    // Team is not there.
    uint32_t teamNsid()
    {
        auto d = device();
        for (auto& n : d["namespaces"])
            if (n["name"] == "Team")
                return n["nsid"];
        return 0;
    }
    std::vector<sim::RequestRecord> received() { return harness->requests().all(); }
    sim::RequestRecord last()
    {
        auto all = received();
        EXPECT_FALSE(all.empty());
        // EXPECT does not stop the function, so the empty case needs its own result; back() on an
        // empty vector is undefined.
        return all.empty() ? sim::RequestRecord{} : all.back();
    }
    static std::vector<std::string> keys(const sim::RequestRecord& r)
    {
        std::vector<std::string> out;
        // ordered_json keeps members in the order they were sent, where plain json sorts them by
        // name; the callers compare the order too.
        auto doc = nlohmann::ordered_json::parse(r.text());
        for (auto& [k, v] : doc.items())
            out.push_back(k);
        return out;
    }

    // The Completion is a local that the driver reaches through a pointer, so this and the helpers
    // below have to wait in finish() before they return.
    uint16_t setPassword(const char* current, const char* next)
    {
        Completion d;
        driver_cmd_set_password(con, 1, current, next, Completion::cb, &d);
        return finish(d);
    }
    uint16_t erase(const char* password, uint8_t flag)
    {
        Completion d;
        driver_cmd_erase_device(con, 1, password, flag, Completion::cb, &d);
        return finish(d);
    }
    uint16_t provision(const Key& org)
    {
        Completion d;
        driver_cmd_provision(con, 1, org.x.c_str(), org.y.c_str(), "kuuid-1", "org-1", "P-256", Completion::cb, &d);
        return finish(d);
    }
    uint16_t createProject(const char* projid = kProject)
    {
        Completion d;
        driver_cmd_project_create(con, 1, projid, "auth-key-secret", Completion::cb, &d);
        return finish(d);
    }
    uint16_t deleteProject(const char* projid)
    {
        Completion d;
        driver_cmd_project_delete(con, 1, projid, Completion::cb, &d);
        return finish(d);
    }
    // The claim is a token signed by the organisation key, and the coordinates are the passkey's;
    // redeeming is refused unless their fingerprint matches the one inside the claim.
    uint16_t redeem(const Key& passkey, const std::string& claim)
    {
        Completion d;
        driver_cmd_project_redeem(con, 1, passkey.x.c_str(), passkey.y.c_str(), claim.c_str(), "P-256", Completion::cb, &d);
        return finish(d);
    }
    // The signature is the passkey's over projectBytes(), and the user id is the one in the tests'
    // claims.
    uint16_t unlock(const Key& passkey, const std::string& sig)
    {
        Completion d;
        driver_cmd_project_unlock(con, 1, kProject, sig.c_str(), "user-1", passkey.x.c_str(), passkey.y.c_str(),
                                  Completion::cb, &d);
        return finish(d);
    }
    uint16_t attachTeam(bool force = false)
    {
        Completion d;
        driver_cmd_attach_container(con, 1, teamNsid(), "", false, force, Completion::cb, &d);
        return finish(d);
    }
    uint16_t importTeam()
    {
        Completion d;
        driver_cmd_import_container(con, 1, teamNsid(), Completion::cb, &d);
        return finish(d);
    }
    bool projectLocked()
    {
        // An absent lockedProjects member counts as no locked projects.
        auto locked = device().value("lockedProjects", json::array());
        return std::find(locked.begin(), locked.end(), json(kProject)) != locked.end();
    }

};

TEST_F(SecureCommands, DevicePasswordIsSetFromNoneChangedAndGuarded)
{
    // A null current password goes out as an empty string.
    ASSERT_EQ(setPassword(nullptr, "first-Secret"), 0);
    auto r = last();
    EXPECT_EQ(r.opcode, 0xE7);
    EXPECT_EQ(r.nsid, 0u);
    EXPECT_EQ(r.cdw[0], 2u);
    EXPECT_EQ(r.cdw[1], 0u);
    EXPECT_EQ(r.dataLength, 4096u);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"current_password", "new_password", "is_device", "duplicate", "one_time_code"}));
    auto doc = json::parse(r.text());
    EXPECT_EQ(doc["current_password"], "");
    EXPECT_EQ(doc["new_password"], "first-Secret");
    EXPECT_EQ(doc["is_device"], true);

    // Once a password exists, both a wrong and an empty one are refused, and after the change the
    // old one is too. "Secret" occurs in both accepted passwords, so one search of the state and
    // one of the log cover both.
    EXPECT_EQ(setPassword("not-it", "second-Secret"), kSecureIncorrectPassword);
    EXPECT_EQ(setPassword("", "second-Secret"), kSecureIncorrectPassword);
    EXPECT_EQ(setPassword("first-Secret", "second-Secret"), 0);
    EXPECT_EQ(setPassword("first-Secret", "third"), kSecureIncorrectPassword);

    std::string saved = device().dump();
    EXPECT_EQ(saved.find("Secret"), std::string::npos) << "the device keeps only a salted hash";
    EXPECT_FALSE(device()["secret"]["salt"].get<std::string>().empty());
    EXPECT_FALSE(log.contains("Secret"));
}

TEST_F(SecureCommands, EraseNeedsThePasswordAndSendsTheCallersFlag)
{
    ASSERT_EQ(setPassword("", "erase-Secret"), 0);
    ASSERT_EQ(createProject(), 0x0e0c) << "no project without an organisation key";
    size_t containers = device()["namespaces"].size();
    ASSERT_GT(containers, 0u);

    // The caller's flag travels in cdw[0]: 1 here, 0 in the accepted erase below.
    EXPECT_EQ(erase("wrong", 1), kSecureIncorrectPassword);
    EXPECT_EQ(last().cdw[0], 1u);
    EXPECT_EQ(device()["namespaces"].size(), containers) << "a refused erase loses nothing";

    EXPECT_EQ(erase("erase-Secret", 0), 0);
    auto r = last();
    EXPECT_EQ(r.opcode, 0xE5);
    EXPECT_EQ(r.cdw[0], 0u);
    auto doc = json::parse(r.text());
    EXPECT_EQ(doc["current_password"], "erase-Secret");
    EXPECT_EQ(doc["new_password"], "");
    EXPECT_EQ(doc["is_device"], true);
    auto d = device();
    EXPECT_TRUE(d["namespaces"].empty());
    EXPECT_TRUE(d["projects"].empty());
    EXPECT_EQ(d["secret"]["salt"], "") << "no device password after the erase";
    // Unconfigured again: erasing needs no password now.
    EXPECT_EQ(erase("", 1), 0);
    EXPECT_FALSE(log.contains("erase-Secret"));
}

TEST_F(SecureCommands, ProvisionTooLargeForItsBufferCallsBackAtOnceAndSendsNothing)
{
    std::string huge(5000, 'x');
    Completion d;
    // 5000 characters exceed the 4096 bytes a request document may take, so setup fails before a
    // request is made.
    driver_cmd_provision(con, 1, huge.c_str(), "y", "k", "org", "P-256", Completion::cb, &d);
    {
        std::lock_guard l(d.m);
        EXPECT_EQ(d.calls, 1) << "the callback runs inside the call";
    }
    EXPECT_EQ(finish(d), kAppError);
    EXPECT_TRUE(received().empty());
}

TEST_F(SecureCommands, ProjectCreateAndDeleteCarryTheirDocuments)
{
    Key org;
    ASSERT_EQ(provision(org), 0);
    auto p = last();
    EXPECT_EQ(p.opcode, 0x81);
    // Provision, redeem and unlock share opcode 0x81 and are told apart by cdw[0], 0xF0000000 to
    // 0xF0000002.
    EXPECT_EQ(p.cdw[0], 0xF0000000u);
    EXPECT_EQ(p.cdw[1], 4096u);
    EXPECT_EQ(keys(p), (std::vector<std::string>{"curve", "org_id", "kuuid", "xbytes", "ybytes"}));
    EXPECT_EQ(json::parse(p.text())["xbytes"], org.x);

    ASSERT_EQ(createProject(), 0);
    auto c = last();
    EXPECT_EQ(c.opcode, 0xF5);
    EXPECT_EQ(c.cdw[0], 0u);
    EXPECT_EQ(c.cdw[1], 4096u);
    EXPECT_EQ(json::parse(c.text()), (json{{"projid", kProject}, {"authkey", "auth-key-secret"}, {"is_device", true}}));
    EXPECT_EQ(device().dump().find("auth-key-secret"), std::string::npos);

    // A project that a container still belongs to stays; one without containers goes.
    EXPECT_EQ(deleteProject(kProject), kOperationDenied);
    const char* spare = "00112233-4455-6677-8899-AABBCCDDEEFF";
    ASSERT_EQ(createProject(spare), 0);
    ASSERT_EQ(deleteProject(spare), 0);
    auto r = last();
    EXPECT_EQ(r.opcode, 0xF5);
    EXPECT_EQ(r.nsid, 0u);
    // Create and delete share opcode 0xF5; cdw[0] is 0 for create and 1 for delete.
    EXPECT_EQ(r.cdw[0], 1u);
    EXPECT_EQ(r.cdw[1], 4096u);
    EXPECT_EQ(r.dataLength, 4096u);
    EXPECT_EQ(json::parse(r.text()), (json{{"projid", spare}}));
    ASSERT_EQ(device()["projects"].size(), 1u);
    EXPECT_EQ(device()["projects"][0]["projid"], kProject);
}

TEST_F(SecureCommands, FullProjectRoundUnlocksTheProjectsContainer)
{
    Key org, other, passkey;
    ASSERT_EQ(provision(org), 0);
    ASSERT_EQ(createProject(), 0);
    EXPECT_EQ(attachTeam(), kProjectLocked);

    // passpubh ties the claim to one passkey and the organisation's signature covers it, so redeem
    // can refuse on either.
    json claims = {{"projid", kProject}, {"passpubh", passkey.fingerprint()}, {"uid", "user-1"}, {"kv_id", "kv-1"}};
    std::string good = claimToken(claims, org);
    json wrongHash = claims;
    // This claim is correctly signed by org but names another key's fingerprint, so the hash check
    // alone can refuse it. badSig does the same for unlock: the right key over the wrong bytes.
    wrongHash["passpubh"] = other.fingerprint();
    std::string challengeSig = passkey.sign(projectBytes());
    std::string badSig = passkey.sign(bytesOf("not the project"));

    // Each refusal leaves the device as it was.
    json before = device();
    struct Case {
        const char* what;
        std::string claim;
        uint16_t status;
    } refused[] = {
        {"signed by another key", claimToken(claims, other), kAccessDenied},
        {"another passkey's hash", claimToken(wrongHash, org), kAccessDenied},
        {"not a token", "abc.def", 0x0004},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(redeem(passkey, c.claim), c.status) << c.what;
        EXPECT_EQ(device(), before) << c.what;
    }
    EXPECT_EQ(unlock(passkey, challengeSig), 0x0e0c) << "no passkey redeemed yet";

    ASSERT_EQ(redeem(passkey, good), 0);
    auto r = last();
    EXPECT_EQ(r.opcode, 0x81);
    EXPECT_EQ(r.cdw[0], 0xF0000001u);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"curve", "claim", "xbytes", "ybytes"}));

    // The accepted redeem changed the saved state, so the snapshot is taken again before the
    // refused unlock.
    before = device();
    EXPECT_EQ(unlock(passkey, badSig), kAccessDenied);
    EXPECT_EQ(device(), before);
    EXPECT_EQ(attachTeam(), kProjectLocked);

    ASSERT_EQ(unlock(passkey, challengeSig), 0);
    r = last();
    EXPECT_EQ(r.cdw[0], 0xF0000002u);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"uid", "projid", "pass_sig", "xbytes", "ybytes"}));
    EXPECT_EQ(attachTeam(), 0);

    // Accepted and refused values alike must stay out of the log.
    for (const std::string& secret : {good, challengeSig, badSig, std::string("auth-key-secret")})
        EXPECT_FALSE(log.contains(secret));
}

// Each way the device loses power locks its projects and forgets that this host authenticated
// the container: the container stays attached, but its disk comes back only after an unlock and
// a new authentication.
TEST_F(SecureCommands, PowerCycleLocksProjectsAndForgetsAuthentication)
{
    Key org, passkey;
    ASSERT_EQ(provision(org), 0);
    ASSERT_EQ(createProject(), 0);
    json claims = {{"projid", kProject}, {"passpubh", passkey.fingerprint()}, {"uid", "user-1"}, {"kv_id", "kv-1"}};
    ASSERT_EQ(redeem(passkey, claimToken(claims, org)), 0);
    const std::string sig = passkey.sign(projectBytes());
    ASSERT_EQ(unlock(passkey, sig), 0);
    ASSERT_EQ(attachTeam(), 0);
    // Shows the import succeeding before the cycles, so that the refusal inside the loop can be
    // put down to the loss of power.
    ASSERT_EQ(importTeam(), 0) << "an authenticated container imports again";

    // Packs four characters with the first in the highest byte: "boot" becomes 0x626F6F74. The
    // returned lambda copies value because it runs after this one has returned.
    auto reset = [&](const char* code) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | static_cast<uint8_t>(code[i]);
        return [this, value] { EXPECT_EQ(driver_cmd_sync_request(con, 1, value), 0); };
    };
    auto plug = [this](const char* op) { EXPECT_EQ(harness->control({{"op", op}, {"device", fguid}})["result"], 0); };
    struct Cycle {
        const char* what;
        std::function<void()> run;
    } cycles[] = {
        {"reset boot", reset("boot")},
        {"reset NVMe", reset("NVMe")},
        {"shutdown", [&] {
             Completion d;
             // A device that was shut down has to be plugged in again before the checks can reach
             // it.
             driver_cmd_shutdown(con, 1, 4, Completion::cb, &d);
             EXPECT_EQ(finish(d), 0);
             plug("plug");
         }},
        {"unplug", [&] {
             plug("unplug");
             plug("plug");
         }},
    };
    for (const auto& c : cycles) {
        c.run();
        EXPECT_TRUE(projectLocked()) << c.what;
        EXPECT_EQ(importTeam(), kAuthenticationRequired) << c.what;
        // Forced, the attach first detaches it from every host, then finds the project locked.
        EXPECT_EQ(attachTeam(true), kProjectLocked) << c.what;
        // Back to unlocked and attached, the state each cycle must start from; otherwise a project
        // still locked from the last cycle would pass the first check.
        ASSERT_EQ(unlock(passkey, sig), 0) << c.what;
        ASSERT_EQ(attachTeam(), 0) << c.what;
    }
    // Other resets keep the device running.
    reset("ping")();
    EXPECT_FALSE(projectLocked());
    EXPECT_EQ(importTeam(), 0);

    // A stand-in started again over the saved state has been off in between; a first start from
    // a scenario has not.
    EXPECT_FALSE(projectLocked());
    sim::Simulator::Options options;
    // This is the directory the harness saves to, so create() picks up the state.json written
    // above instead of a scenario; projectLocked() then reads that same file again.
    options.root = harness->root() + "/root";
    options.selfHostId = platform::iokit::defaultHostId();
    auto restarted = sim::Simulator::create(options);
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_TRUE(projectLocked()) << "as the restarted stand-in saved it";
}

}  // namespace
