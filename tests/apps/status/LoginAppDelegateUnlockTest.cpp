// The status agent's delegate unlocking the containers a device lists as attached here that this
// host has not authenticated (as after a power cycle): with their stored passwords, and a passkey
// container with its project's passkey.
#include "LoginAppDelegateFixture.h"

#include "deviceaccount/provisioning/ProvisioningService.h"
#include "cloud/models/CreateProjectRequestDTO.h"
#include "kelvora/Kelvora.h"
#include "deviceapi/DriverChange.h"
#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"

#include <QUuid>

#include <map>
#include <optional>
#include <regex>

namespace quiven {

namespace {

// Containers the Dorvex lists as attached to this host while this host has not authenticated
// them (as after a power cycle): one of each protection, a passkey one whose project text is no
// GUID, and the device password they inherit.
class UnlockingStatusDelegate : public StatusDelegate {
protected:
    static constexpr const char* kDevicePassword = "Dev1ce-pass";
    static constexpr const char* kLedgerPassword = "Ledg3r-pass";
    static constexpr const char* kTeamProject = "3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c";

    nlohmann::json testScenario() const override
    {
        nlohmann::json s = StatusDelegate::testScenario();
        nlohmann::json& dorvex = s["devices"][0];
        dorvex["password"] = kDevicePassword;
        const auto locked = [](const char* name, int pwd) {
            return nlohmann::json{{"name", name}, {"size", 1000000000000}, {"lbaf", 0}, {"pwd", pwd},
                                  {"attached", nlohmann::json::array({"self"})}, {"locked", nlohmann::json::array({"self"})},
                                  {"volumes", nlohmann::json::array({{{"name", name}}})}};
        };
        nlohmann::json ledger = locked("Ledger", 1);
        ledger["password"] = kLedgerPassword;
        nlohmann::json odd = locked("Odd", 3);
        odd["projid"] = "not-a-project-guid";
        nlohmann::json team = locked("Team", 3);
        team["projid"] = kTeamProject;
        for (auto& n : {ledger, locked("Vault", 2), odd, team})
            dorvex["namespaces"].push_back(n);
        return s;
    }
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* name : {"Ledger", "Vault", "Odd", "Team"}) {
            const nlohmann::json n = container(name);
            ASSERT_TRUE(n.is_object()) << name;
            nguids[name] = n["nguid"];
            nsids[name] = n["nsid"];
        }
        forgetPasswords();
    }
    void TearDown() override
    {
        StatusDelegate::TearDown();
        forgetPasswords();
    }
    void forgetPasswords()
    {
        (void)KeychainPersistence::removeFromKeychain(kDorvex, KeychainItem::password);
        for (const auto& [name, nguid] : nguids)
            (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::password);
    }
    nlohmann::json container(const std::string& name) const
    {
        // Kept in a local: a loop over a member of the temporary answer would outlive it.
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == kDorvex)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        return n;
        return {};
    }
    // The authentications the device received for the container, as their documents.
    std::vector<nlohmann::json> auths(const std::string& name) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& r : harness->requests().all())
            if (r.selector == 5 && r.fguid == kDorvex && r.nsid == nsids.at(name))
                out.push_back(nlohmann::json::parse(r.text(), nullptr, false));
        return out;
    }
    bool attachedHere(const std::string& name) const { return client->isContainerAttached(kDorvex, nguids.at(name)); }
    // Until every unlock and attach the agent started has ended.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().empty(); }));
        drainMain();
    }
    // One handled change: a refresh, as each opening of the menu starts.
    void refreshChange()
    {
        menuRefreshed();
        settle();
    }

    std::map<std::string, std::string> nguids;
    std::map<std::string, uint32_t> nsids;
};

}  // namespace

TEST_F(UnlockingStatusDelegate, EachContainerIsTriedWithWhatItsProtectionNeeds)
{
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    store(kDorvex, KeychainItem::password, kDevicePassword);
    platform::oslog::ScopedCapture log;
    launch();
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> password;  // none: the attach carries no password
        bool isDevice;
        bool attaches;
    };
    const Case cases[] = {
        {"Ledger", "tryAttachContainer: custom " + std::string(kDorvex) + " " + nguids["Ledger"], kLedgerPassword, false, true},
        {"Vault", "tryAttachContainer: inherited " + std::string(kDorvex) + " " + nguids["Vault"], kDevicePassword, true, true},
        {"Odd", "tryAttachContainer: project decode failed for " + nguids["Odd"], std::nullopt, false, false},
        {"Team", "tryAttachContainer: passkey for " + nguids["Team"] + " not available", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(waitUntil([&] { return auths(c.name).size() == 1; }));
        EXPECT_TRUE(log.contains(c.line));
        const nlohmann::json sent = auths(c.name).front();
        EXPECT_EQ(sent.value("is_device", false), c.isDevice);
        if (c.password)
            EXPECT_EQ(sent.value("current_password", ""), *c.password);
        else
            EXPECT_EQ(sent.value("current_password", ""), "");
        if (c.attaches) {
            EXPECT_TRUE(waitUntil([&] { return attachedHere(c.name) && !container(c.name).contains("locked"); }));
        }
    }
    settle();
    // The passkey containers' projects are unknown to the device: the empty password opens neither.
    for (const char* name : {"Odd", "Team"})
        EXPECT_TRUE(container(name).contains("locked")) << name;
    EXPECT_TRUE(log.contains("tryAttachContainer: passkey " + std::string(kDorvex) + " " + nguids["Team"]));
    // No password reaches the log.
    EXPECT_FALSE(log.contains(kLedgerPassword));
    EXPECT_FALSE(log.contains(kDevicePassword));
}

TEST_F(UnlockingStatusDelegate, WithoutItsStoredPasswordAContainerIsNotTried)
{
    platform::oslog::ScopedCapture log;
    launch();
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("tryAttachContainer: password for " + nguids["Ledger"] + " (custom) not in keychain") &&
               log.contains("tryAttachContainer: password for " + nguids["Vault"] + " (inherited) not in keychain");
    }));
    settle();
    EXPECT_TRUE(auths("Ledger").empty());
    EXPECT_TRUE(auths("Vault").empty());
}

TEST_F(UnlockingStatusDelegate, ARefusedPasswordIsNotSentAgainUntilItsItemOrTheDeviceChanges)
{
    store(nguids["Ledger"], KeychainItem::password, "not-the-password");
    platform::oslog::ScopedCapture log;
    launch();
    ASSERT_TRUE(waitUntil([&] { return auths("Ledger").size() == 1; }));
    settle();
    EXPECT_TRUE(log.contains("failed to attach container: "));
    // Two more changes: each opening of the menu refreshes the devices.
    refreshChange();
    refreshChange();
    EXPECT_EQ(auths("Ledger").size(), 1u) << "three changes, one authentication";

    // The device leaves and returns: the refused password is tried once more, then not again.
    ASSERT_FALSE(harness->control({{"op", "power.cycle"}, {"device", kDorvex}}).contains("error"));
    ASSERT_TRUE(waitUntil([&] { return auths("Ledger").size() == 2; }));
    settle();
    refreshChange();
    EXPECT_EQ(auths("Ledger").size(), 2u);

    // A new password in the keychain is tried at the next change.
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    refreshChange();
    ASSERT_EQ(auths("Ledger").size(), 3u);
    EXPECT_EQ(auths("Ledger").back().value("current_password", ""), kLedgerPassword);
    EXPECT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    EXPECT_FALSE(log.contains("not-the-password"));
}

// A container with a stored password that the device lists as attached to another connected
// host only: this host never tries to attach it.
class ElsewhereStatusDelegate : public UnlockingStatusDelegate {
protected:
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = UnlockingStatusDelegate::testScenario();
        s["hosts"].push_back({{"hostid", "HOST-B"}, {"hostname", "Bravo"}});
        nlohmann::json& dorvex = s["devices"][0];
        dorvex["connections"].push_back({{"host", "HOST-B"}, {"port", 3}});
        dorvex["namespaces"].push_back({{"name", "Away"}, {"size", 1000000000000}, {"lbaf", 0}, {"pwd", 1},
                                        {"password", kAwayPassword}, {"attached", nlohmann::json::array({"HOST-B"})},
                                        {"volumes", nlohmann::json::array({{{"name", "Away"}}})}});
        return s;
    }
    static constexpr const char* kAwayPassword = "Aw4y-pass";
};

TEST_F(ElsewhereStatusDelegate, AContainerAttachedOnlyToAnotherHostIsNotTried)
{
    const nlohmann::json away = container("Away");
    ASSERT_TRUE(away.is_object());
    const std::string nguid = away["nguid"];
    store(nguid, KeychainItem::password, kAwayPassword);
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    platform::oslog::ScopedCapture log;
    launch();
    // The pass that unlocks this host's container has looked at every container.
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    settle();
    refreshChange();
    EXPECT_FALSE(log.contains(nguid)) << "no attempt, not even a log line";
    for (const auto& r : harness->requests().all())
        EXPECT_FALSE(r.fguid == kDorvex && r.nsid == away["nsid"].get<uint32_t>() && r.selector == 5);
    EXPECT_EQ(container("Away")["attached"], nlohmann::json::array({"HOST-B"}));
    (void)KeychainPersistence::removeFromKeychain(nguid, KeychainItem::password);
}

TEST_F(UnlockingStatusDelegate, OneAttemptPerContainerWhileItsAnswerIsOut)
{
    store(nguids["Ledger"], KeychainItem::password, kLedgerPassword);
    // The device holds its answers to authentications.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"selector", 5}}).contains("error"));
    launch();
    ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().count(std::string(kDorvex) + "/" + nguids["Ledger"]); }));
    delegate->devicesChanged(DriverChange::refresh);
    delegate->devicesChanged(DriverChange::onDemond);
    EXPECT_EQ(auths("Ledger").size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return harness->control({{"op", "release"}}).value("released", 0) >= 1; }));
    settle();
    EXPECT_TRUE(waitUntil([&] { return attachedHere("Ledger"); }));
    EXPECT_EQ(auths("Ledger").size(), 1u);
}

// A project's container made as the provisioning tests make it: an administrator of an
// organisation of the test's own signed in, the Dorvex provisioned, the project created and
// unlocked on it (which stores the user's Kelvora), and a passkey container of the project,
// formatted and mounted here.
class PasskeyStatusDelegate : public StatusDelegate {
protected:
    PasskeyStatusDelegate() { simToolSocket = true; }
    static void SetUpTestSuite()
    {
        StatusDelegate::SetUpTestSuite();
#ifdef QUIVEN_SIM_TOOL
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
#endif
    }
    void SetUp() override
    {
        StatusDelegate::SetUp();
        if (HasFatalFailure())
            return;
        bundle = platform::bundle::main();
        platform::bundle::BundleInfo withTeam = bundle;
        withTeam.info["TeamIDPrefix"] = "T3AMID.";
        platform::bundle::installMain(withTeam);

        static int serial = 0;
        orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        email = "passkey" + std::to_string(++serial) + "@status.test";
        const nlohmann::json user =
            mock().control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
        ASSERT_FALSE(user.contains("error")) << user.dump();
        ASSERT_TRUE(run(manager->signIn(email, kPassword)).has_value());
        auto project = run(manager->api().client().createProject(orgId, CreateProjectRequestDTO{"Survey", "", {}, 0, {}}));
        ASSERT_TRUE(project);
        projectId = project->projectId;
        provisioning = ProvisioningService::create(client, manager);
        ASSERT_TRUE(run(provisioning->provisionDevice(kDorvex)));
        ASSERT_TRUE(run(provisioning->createProjectOnDevice(kDorvex, projectId, orgId)));
        ASSERT_TRUE(run(provisioning->unlockProjectOnDevice(kDorvex, projectId, false)));
        auto disk = run(client->createContainerOnDevice(kDorvex, {.capacity = 1ull << 30,
                                                                      .flbas = 0,
                                                                      .blksize = 4096,
                                                                      .state = quiven::StoragePasswordState::passkey,
                                                                      .name = "Team",
                                                                      .type = "apfsi",
                                                                      .projid = projectId}));
        ASSERT_TRUE(disk && *disk) << (disk ? "no disk" : disk.error().localizedDescription());
        const auto guid = client->getContainerGUID(**disk);
        ASSERT_TRUE(guid);
        nguid = *guid;
        ASSERT_TRUE(run(client->formatContainerOnDevice(kDorvex, "Team", **disk, "apfsi")));
        ASSERT_TRUE(waitUntil([&] { return mounted(); }));
    }
    void TearDown() override
    {
        provisioning.reset();
        StatusDelegate::TearDown();
        platform::bundle::installMain(bundle);
    }
    bool mounted() const { return client->isContainerEjectable(kDorvex, nguid); }
    bool projectLocked() const
    {
        // The device holds this one project.
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == kDorvex && d["projects"].size() == 1)
                return d["projects"][0]["locked"].get<bool>();
        ADD_FAILURE() << "the Dorvex holds no single project";
        return false;
    }
    size_t unlocks() const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0x81 && r.cdw[0] == 0xF0000002u;
        return n;
    }
    void powerCycle()
    {
        ASSERT_FALSE(harness->control({{"op", "power.cycle"}, {"device", kDorvex}}).contains("error"));
        ASSERT_TRUE(waitUntil([&] { return !client->isContainerAttached(kDorvex, nguid); }));
    }

    platform::bundle::BundleInfo bundle;
    std::shared_ptr<ProvisioningService> provisioning;
    std::string orgId, email, projectId, nguid;
};

TEST_F(PasskeyStatusDelegate, APowerCycledPasskeyContainerIsUnlockedWithTheProjectPasskeyAndMounts)
{
    platform::oslog::ScopedCapture log;
    launch();
    harness->requests().clear();
    powerCycle();
    EXPECT_TRUE(waitUntil([&] { return mounted(); })) << "unlocked, attached and mounted without the desktop application";
    EXPECT_FALSE(projectLocked());
    EXPECT_EQ(unlocks(), 1u);
    EXPECT_TRUE(log.contains("tryAttachContainer: passkey " + std::string(kDorvex) + " " + nguid));
    // No signature, key or token in the log: a raw r || s in base64url is 86 characters.
    std::string all;
    for (const auto& record : log.records())
        all += record.message + "\n";
    EXPECT_FALSE(std::regex_search(all, std::regex("[A-Za-z0-9_-]{86}")));
    const auto stored = Kelvora::load(manager->currentAccount()->userId(), projectId, KeychainMode::app);
    ASSERT_TRUE(stored);
    EXPECT_EQ(all.find(stored->kelvoraDTO.kelvora), std::string::npos);
}

TEST_F(PasskeyStatusDelegate, SignedOutThePasskeyIsNotAvailableAndTheLockedProjectKeepsItsContainer)
{
    manager->signOut();
    platform::oslog::ScopedCapture log;
    launch();
    harness->requests().clear();
    powerCycle();
    ASSERT_TRUE(waitUntil([&] { return log.contains("tryAttachContainer: passkey for " + nguid + " not available"); }));
    ASSERT_TRUE(waitUntil([&] { return delegate->attachesInFlight().empty(); }));
    EXPECT_EQ(unlocks(), 0u);
    EXPECT_TRUE(projectLocked());
    EXPECT_FALSE(mounted());
}

}  // namespace quiven
