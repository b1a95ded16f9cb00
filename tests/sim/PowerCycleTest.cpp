// A power cycle of the stand-in device: every host's authentication of a container is gone, and
// a protected container stays attached but shows no disk on its hosts until the host
// authenticates and imports it again; the scenario key that starts a container so; the project
// of a project's container on page 0xD0.
#include "DeviceClient.h"

#include "platform/iokit/IOKit.h"
#include "sim/model/World.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Puts one simulated device through a loss of power and checks which of its containers still show
// a disk. The tests replace the first scenario device's containers with four, one for each
// protection value 0 to 3, and then compare two views: the registry as a host reads it, and the
// state the harness reports. Authentication and import go through DeviceClient, the cycle itself
// through the harness's control channel. The harness has to be started before either view is read.
// One test also loads the scenario straight into a World, to see refusals and a save and reload.
constexpr const char* kCycledDevice = "5A10C3E2D4B60001-00A0B1-0000DE0001";
constexpr const char* kTeamProject = "7c1e0f52-3a9b-4d6e-8f21-0b9d4c6a5e13";

class PowerCycle : public ::testing::Test {
protected:
    // The Dorvex with one container of each protection attached here, and its device password.
    static nlohmann::json scenario()
    {
        nlohmann::json s = sim::loadScenario(sim::scenarioPath());
        nlohmann::json& dorvex = s["devices"][0];
        dorvex["password"] = "device-pw";
        // Tests reach these by position as well as by nsid: namespaces[1] is nsid 2, "Own". The
        // pwd value sets the protection, and just the entry with pwd 1 carries a password of its
        // own.
        dorvex["namespaces"] = {
            {{"nsid", 1}, {"name", "Open"}, {"pwd", 0}, {"attached", nlohmann::json::array({"self"})}, {"volumes", {{{"name", "Open"}}}}},
            {{"nsid", 2}, {"name", "Own"}, {"pwd", 1}, {"password", "own-pw"}, {"attached", nlohmann::json::array({"self"})},
             {"volumes", {{{"name", "Own"}}}}},
            {{"nsid", 3}, {"name", "Inherited"}, {"pwd", 2}, {"attached", nlohmann::json::array({"self"})}, {"volumes", {{{"name", "Inherited"}}}}},
            {{"nsid", 4}, {"name", "Team"}, {"pwd", 3}, {"projid", kTeamProject}, {"attached", nlohmann::json::array({"self"})},
             {"volumes", {{{"name", "Team"}}}}},
        };
        return s;
    }
    void start(nlohmann::json s = scenario())
    {
        // ASSERT macros need a function that returns void, so the harness goes into the member
        // instead of being returned.
        harness = sim::Harness::start({.scenario = std::move(s)});
        ASSERT_TRUE(harness);
    }
    // Asks for the whole state anew on each call, so a test sees the effect of the command before
    // it. An nsid that is not found gives a null json, on which contains() is false.
    nlohmann::json container(uint32_t nsid)
    {
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == kCycledDevice)
                for (const auto& n : d["namespaces"])
                    if (n["nsid"] == nsid)
                        return n;
        return {};
    }
    // This host's id: the one the container without a password is attached to.
    std::string selfHost() { return container(1)["attached"].at(0).get<std::string>(); }
    // The names of the Dorvex's containers whose quivenStorageDevice this host's registry lists
    // (the Tessuk's "Travel" is left out).
    static std::set<std::string> published()
    {
        using namespace platform::iokit;
        std::set<std::string> names;
        io_iterator_t it = 0;
        IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching("quivenStorageDevice"), &it);
        while (io_object_t s = IOIteratorNext(it)) {
            // The type is checked before get<std::string>(), which throws on a value that is not a
            // string.
            if (const auto name = IORegistryEntryCreateCFProperty(s, "name"); name && name->is_string() && *name != "Travel")
                names.insert(name->get<std::string>());
            IOObjectRelease(s);
        }
        IOObjectRelease(it);
        return names;
    }
    // Each test gets a new fixture and so its own simulation; a lock left by one test cannot reach
    // the next.
    std::unique_ptr<sim::Harness> harness;
};

}  // namespace

TEST_F(PowerCycle, ProtectedContainersStayAttachedWithoutTheirDisksUntilAuthenticatedAndImported)
{
    start();
    // All four are published at first, the protected ones too, so what is missing after the cycle
    // is the cycle's doing.
    EXPECT_EQ(published(), (std::set<std::string>{"Open", "Own", "Inherited", "Team"}));
    const nlohmann::json cycled = harness->control({{"op", "power.cycle"}, {"device", kCycledDevice}});
    ASSERT_FALSE(cycled.contains("error")) << cycled.dump();
    EXPECT_EQ(published(), (std::set<std::string>{"Open"}));
    const std::string self = selfHost();
    struct Case {
        uint32_t nsid;
        bool locked;
    };
    for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true}}) {
        SCOPED_TRACE(c.nsid);
        const nlohmann::json n = container(c.nsid);
        EXPECT_EQ(n["attached"], nlohmann::json::array({self}));
        // A container that is not locked has no "locked" key at all, rather than an empty list, so
        // the list is read just for the three that should have it.
        EXPECT_EQ(n.contains("locked"), c.locked);
        if (c.locked) {
            EXPECT_EQ(n["locked"], nlohmann::json::array({self}));
        }
    }

    DeviceClient dc(kCycledDevice);
    ASSERT_TRUE(dc.ok());
    // Importing before authenticating is refused; a wrong password changes nothing.
    auto early = dc.importContainer(1, 2);
    // The first check is that an answer came at all; the status in it then tells a refusal from
    // success.
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, sim::nvme::kAuthenticationRequired);
    auto wrong = dc.authenticate(1, 2, {{"current_password", "not-it"}, {"is_device", false}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, sim::nvme::kIncorrectPassword);
    EXPECT_EQ(published(), (std::set<std::string>{"Open"}));

    // The custom and the inherited container come back with their passwords.
    for (const auto& [nsid, document] : {std::pair{2u, nlohmann::json{{"current_password", "own-pw"}, {"is_device", false}}},
                                         std::pair{3u, nlohmann::json{{"current_password", "device-pw"}, {"is_device", true}}}}) {
        // Authentication has to come before the import, as the refused early import shows.
        // Container 2 opens with its own password and is_device false, container 3 with the
        // device's password and is_device true.
        auto auth = dc.authenticate(1, nsid, document);
        ASSERT_TRUE(auth);
        EXPECT_EQ(auth->status, sim::nvme::kSuccess);
        auto imported = dc.importContainer(1, nsid);
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->status, sim::nvme::kSuccess);
        EXPECT_FALSE(container(nsid).contains("locked"));
    }
    EXPECT_EQ(published(), (std::set<std::string>{"Open", "Own", "Inherited"}));
    EXPECT_TRUE(container(4).contains("locked")) << "the passkey container waits for its own authentication";
}

TEST_F(PowerCycle, OnlyADeviceThatRunsCanBePowerCycled)
{
    start();
    // A device that is not known answers ENOENT; a known one that is unplugged answers EINVAL, so
    // the two causes stay distinct.
    EXPECT_EQ(harness->control({{"op", "power.cycle"}, {"device", "5A10C3E2D4B60009-00A0B1-0000DE0009"}})["error"],
              "ENOENT");
    ASSERT_FALSE(harness->control({{"op", "unplug"}, {"device", kCycledDevice}}).contains("error"));
    EXPECT_EQ(harness->control({{"op", "power.cycle"}, {"device", kCycledDevice}})["error"], "EINVAL");
}

TEST_F(PowerCycle, TheScenarioStartsAContainerLockedOnItsHostsAndTheStateKeepsIt)
{
    nlohmann::json s = scenario();
    // The braces make this a JSON array with one entry. A bare "self" would be a string, which is
    // the "not a list" case below.
    s["devices"][0]["namespaces"][1]["locked"] = {"self"};
    start(s);
    // "Own" is missing although no power cycle has run: the lock comes from the scenario alone.
    EXPECT_EQ(published(), (std::set<std::string>{"Open", "Inherited", "Team"}));
    const std::string self = selfHost();
    EXPECT_EQ(container(2)["locked"], nlohmann::json::array({self}));

    // What does not make sense is refused with its reason.
    struct Bad {
        const char* what;
        size_t index;
        nlohmann::json locked;
        const char* reason;
    };
    for (const Bad& bad : {Bad{"a host it is not attached to", 1, {"elsewhere"}, "which it is not attached to"},
                           Bad{"a container without a password", 0, {"self"}, "locked needs a password"},
                           Bad{"not a list", 1, "self", "locked must be a list"}}) {
        SCOPED_TRACE(bad.what);
        nlohmann::json broken = scenario();
        broken["devices"][0]["namespaces"][bad.index]["locked"] = bad.locked;
        // Loaded without a harness, so that the reason can be read from error(). Each round starts
        // from a fresh scenario with a single wrong value, so a refusal can come from that value
        // only.
        const auto world = sim::World::fromJson(broken, "SELF", "self");
        ASSERT_FALSE(world);
        EXPECT_NE(world.error().find(bad.reason), std::string::npos) << world.error();
    }

    // Saved and read back, the container is still locked there.
    nlohmann::json saved = scenario();
    saved["devices"][0]["namespaces"][1]["locked"] = {"self"};
    const auto world = sim::World::fromJson(saved, "SELF", "self");
    ASSERT_TRUE(world);
    // The second load sees only what toJson() wrote; a lock that was not saved would come back as
    // an empty set.
    const auto again = sim::World::fromJson(world->toJson(), "SELF", "self");
    ASSERT_TRUE(again);
    // The scenario says "self" and the model holds "SELF", the id passed to fromJson.
    EXPECT_EQ(again->devices[0].namespaces[1].unpublished, (std::set<std::string>{"SELF"}));
    EXPECT_TRUE(again->devices[0].namespaces[0].unpublished.empty());
}

TEST_F(PowerCycle, TheContainerPageNamesTheProjectOfAProjectsContainerOnly)
{
    start();
    DeviceClient dc(kCycledDevice);
    ASSERT_TRUE(dc.ok());
    const auto bytes = dc.logPage(1, 0xD0);
    ASSERT_TRUE(bytes);
    // With exceptions turned off, text that is not JSON gives a discarded value, which the
    // is_object() check turns into a plain test failure.
    const auto page = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    ASSERT_TRUE(page.is_object());
    // Counted because the loop would also pass on an empty page or one without "Team"; the count
    // of 1 proves the positive branch ran exactly once.
    size_t withProject = 0;
    for (const auto& [nguid, n] : page.items()) {
        SCOPED_TRACE(n["name"].dump());
        if (n["name"] == "Team") {
            EXPECT_EQ(n["project"], kTeamProject);
            ++withProject;
        } else {
            EXPECT_FALSE(n.contains("project"));
        }
    }
    EXPECT_EQ(withProject, 1u);
}
