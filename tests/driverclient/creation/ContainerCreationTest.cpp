// The making of a new container through the real driver client against the in-process stand-in,
// its format script running the stand-in's disk tool (or a stub that refuses), with the test
// process's own keychain: the steps in their order, the two timings of the key backup, and what a
// refused creation and a failed format leave behind.
#include "DriverClientFixture.h"
#include "MainThread.h"

#include "deviceapi/DriverError.h"
#include "driverclient/creation/ContainerCreation.h"
#include "platform/bundle/Bundle.h"
#include "platform/security/KeychainLocation.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "support/MockEnvironments.h"
#include "support/NoDisconnects.h"

#include <QCoroTask>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using quiven::ContainerCreation;
using quiven::ContainerCreationFailure;
using quiven::DriverError;
using quiven::KeychainItem;
using quiven::KeychainPersistence;
using quiven::StoragePasswordState;
using Step = ContainerCreationFailure::Step;
using json = nlohmann::json;

namespace {

// Also searched for in the log, so it should stay a text that nothing else would write.
constexpr const char* kContainerPassword = "Quarter1y-pass";

// A main window that records the key backups asked of it, keeps a key for the container as the
// real one does, and answers when the test lets it.
class BackupRecorder : public quiven::test::NoDisconnects {
public:
    // A backup without an nguid covers every container of the device.
    struct Backup {
        std::string fguid;
        std::optional<std::string> nguid, password;
        bool isDevice;
    };
    // The completion is dropped, so a creation that came to ask for a password here would get no
    // answer.
    void passwordEntryNeeded(quiven::StoragePasswordState, const std::string&, const std::string&, bool,
                             PasswordCompletion) override
    {
    }
    void faultsReported(const std::string&, const std::optional<quiven::FaultDictionary>&) override {}
    void backupContainerKeys(const std::string& fguid, const std::optional<std::string>& nguid,
                             const std::optional<std::string>& password, bool isDevice,
                             std::function<void()> completion) override
    {
        backups.push_back({fguid, nguid, password, isDevice});
        // Gives the failed-format test a key that has to disappear with its container. Without an
        // nguid there is no single account to save under.
        if (nguid)
            (void)KeychainPersistence::saveToKeychain("key-of-" + *nguid, *nguid, KeychainItem::containerKey);
        // Holding the answer lets a test see whether the creation waits for the backup. One
        // completion is kept, so a second held backup would replace the first.
        if (holdAnswer)
            held = std::move(completion);
        else
            completion();
    }
    std::vector<Backup> backups;
    bool holdAnswer = false;
    std::function<void()> held;
};

using Outcome = std::expected<std::string, ContainerCreationFailure>;

class ContainerCreationSteps : public DriverClientFixture {
protected:
    // The disk tool, the keychain folder and the bundle are set before start(), so the client
    // never runs against the process's earlier settings.
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#else
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
        startMainThread();
        // A temporary folder keeps these items apart from the user's own keychain.
        platform::security::setKeychainDirectory(quiven::test::temporaryFolder("qv-creation-keychain") + "/keychain");
        platform::bundle::installMain({"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}}, "", ""});
        simToolSocket = true;
        start();
        // The client gets a weak pointer; the ui member is what keeps the recorder alive through
        // the test.
        client->setUiDelegate(ui);
#endif
    }
    // The base fixture is taken down first, while the keychain folder and the disk tool are still
    // set for work that is ending. GoogleTest also calls this after a skipped SetUp.
    void TearDown() override
    {
        DriverClientFixture::TearDown();
        platform::security::setKeychainDirectory({});
        ::unsetenv("QUIVEN_DISK_TOOL");
    }

    // A container of 1 GiB (1 << 30 bytes) with 4096-byte blocks. logName and the backup timing
    // keep their defaults, which tests change on the returned value.
    static ContainerCreation creation(const std::string& fguid, const std::string& name,
                                      std::optional<std::string> pwd = std::nullopt,
                                      StoragePasswordState state = StoragePasswordState::none)
    {
        ContainerCreation c;
        c.fguid = fguid;
        c.container = {.capacity = 1ull << 30, .flbas = 0, .blksize = 4096, .pwd = std::move(pwd), .state = state,
                       .name = name, .type = "apfsx"};
        return c;
    }
    // Runs the creation to its end on the main thread; whether it ended within the time.
    bool run(ContainerCreation c, std::optional<Outcome>& outcome)
    {
        // The client and the creation are parameters taken by value, because a coroutine keeps its
        // parameters in its own frame but not a lambda's captures. The outcome is a reference and
        // has to outlive the coroutine.
        auto task = [](std::shared_ptr<quiven::DriverClient> client, ContainerCreation c,
                       std::optional<Outcome>& outcome) -> QCoro::Task<void> {
            outcome = co_await quiven::createContainer(std::move(client), std::move(c));
        };
        // A QCoro task starts at once and runs on when the returned object is dropped; its result
        // arrives through outcome.
        task(client, std::move(c), outcome);
        // The outcome has two layers: an empty optional means the creation has not ended, *outcome
        // tells success from failure, and **outcome is the new container's GUID.
        return mainThreadUntil([&] { return outcome.has_value(); });
    }
    std::vector<json> named(const std::string& fguid, const std::string& name)
    {
        std::vector<json> out;
        const json state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        out.push_back(n);
        return out;
    }
    // A missing item and a failed read both come back as nullopt.
    static std::optional<std::string> keychain(const std::string& account, const KeychainItem& item)
    {
        auto value = KeychainPersistence::getFromKeychain(account, item);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    }

    std::shared_ptr<BackupRecorder> ui = std::make_shared<BackupRecorder>();
};

}  // namespace

TEST_F(ContainerCreationSteps, MadeThenTheCallersStepThenBackupAndFormatAndItWaitsForBoth)
{
    ui->holdAnswer = true;
    ContainerCreation c = creation(kDorvex, "Quarterly", kContainerPassword, StoragePasswordState::custom);
    std::optional<std::string> seenGUID;
    // This and the next value start as what the checks below reject, so a callback that never
    // runs, or runs too late, fails the test.
    size_t backupsWhenCreated = 99;
    bool formattedWhenCreated = true;
    // Takes note of how far things are at the moment the container exists: no backup asked for and
    // no format in the log yet.
    c.created = [&](const std::string& nguid) {
        seenGUID = nguid;
        backupsWhenCreated = ui->backups.size();
        formattedWhenCreated = logged("apfsx Quarterly");
    };
    std::optional<Outcome> outcome;
    // Started by hand instead of through run(), which waits for an outcome that cannot come while
    // the backup's answer is held.
    auto task = [](std::shared_ptr<quiven::DriverClient> client, ContainerCreation c,
                   std::optional<Outcome>& outcome) -> QCoro::Task<void> {
        outcome = co_await quiven::createContainer(std::move(client), std::move(c));
    };
    task(client, std::move(c), outcome);

    // The format ends, the backup has not answered: the creation waits.
    ASSERT_TRUE(mainThreadUntil([&] { return ui->held && logged("apfsx Quarterly"); }));
    EXPECT_FALSE(outcome);
    // Gives the held answer, the last thing the creation was waiting for.
    ui->held();
    ASSERT_TRUE(mainThreadUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome) << outcome->error().error.localizedDescription();

    const auto made = named(kDorvex, "Quarterly");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["pwd"], 1);
    EXPECT_EQ(made[0]["size"], 1ull << 30);
    EXPECT_EQ(**outcome, made[0]["nguid"].get<std::string>());
    EXPECT_EQ(seenGUID, **outcome);
    EXPECT_EQ(backupsWhenCreated, 0u);
    EXPECT_FALSE(formattedWhenCreated);
    ASSERT_EQ(ui->backups.size(), 1u);
    EXPECT_EQ(ui->backups[0].fguid, kDorvex);
    EXPECT_EQ(ui->backups[0].nguid, **outcome);
    // A container with a password of its own is backed up with that password, and isDevice is
    // false.
    EXPECT_EQ(ui->backups[0].password, kContainerPassword);
    EXPECT_FALSE(ui->backups[0].isDevice) << "its own password";
    // The password passes through the creation and the backup but must not reach the log.
    EXPECT_FALSE(logged(kContainerPassword));
}

// Who the backup covers and with which password, by protection.
TEST_F(ContainerCreationSteps, TheBackupCoversWhatTheProtectionOpens)
{
    struct Row {
        const char* name;
        StoragePasswordState state;
        // When set, the backup is asked for without an nguid although a single container was made.
        bool everyContainer;
        bool isDevice;
    };
    // isDevice follows the inherited state, not the number of containers covered: it is true in
    // both inherited rows and false without a password.
    const Row rows[] = {
        {"NoPassword", StoragePasswordState::none, false, false},
        {"Inherited", StoragePasswordState::inherited, false, true},
        {"JustTyped", StoragePasswordState::inherited, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder is shared by the rows; without this the count of one below would fail from
        // the second row on.
        ui->backups.clear();
        ContainerCreation c = creation(kDorvex, row.name, std::nullopt, row.state);
        c.backUpEveryContainer = row.everyContainer;
        std::optional<Outcome> outcome;
        ASSERT_TRUE(run(std::move(c), outcome));
        ASSERT_TRUE(*outcome) << outcome->error().error.localizedDescription();
        ASSERT_EQ(ui->backups.size(), 1u);
        EXPECT_EQ(ui->backups[0].nguid, row.everyContainer ? std::nullopt : std::optional<std::string>(**outcome));
        EXPECT_EQ(ui->backups[0].isDevice, row.isDevice);
    }
}

TEST_F(ContainerCreationSteps, AfterTheFormatTheBackupFollowsOnItsOwn)
{
    // The answer is held for the whole test, so a creation that waited for this backup would never
    // end and run() would return false.
    ui->holdAnswer = true;
    ContainerCreation c = creation(kDorvex, "Later", std::nullopt, StoragePasswordState::inherited);
    c.backup = ContainerCreation::Backup::afterFormat;
    std::optional<Outcome> outcome;
    ASSERT_TRUE(run(std::move(c), outcome));
    ASSERT_TRUE(*outcome);
    EXPECT_TRUE(logged("apfsx Later"));
    // Posted to the main queue: asked once the creation has returned, never answered here.
    EXPECT_TRUE(ui->backups.empty());
    // The posted request needs the main loop to turn once more, which waiting here does.
    ASSERT_TRUE(mainThreadUntil([&] { return !ui->backups.empty(); }));
    EXPECT_EQ(ui->backups[0].nguid, **outcome);
}

// Said under the caller's name, or not at all.
TEST_F(ContainerCreationSteps, WithoutAMainWindowTheContainerStandsUnbackedUp)
{
    // An empty weak pointer stands for a main window that is not there; the creation must still
    // succeed.
    client->setUiDelegate(std::weak_ptr<quiven::UserInterface>());
    for (std::optional<std::string> logName : {std::optional<std::string>("sheet"), std::optional<std::string>()}) {
        SCOPED_TRACE(logName.value_or("no name"));
        // Otherwise the line from the named pass would still be found in the silent one.
        log.clear();
        // Each pass has its own container name, so that exactly one match is expected both times.
        const std::string name = logName ? "Alone" : "Silent";
        ContainerCreation c = creation(kDorvex, name);
        c.logName = logName;
        std::optional<Outcome> outcome;
        ASSERT_TRUE(run(std::move(c), outcome));
        ASSERT_TRUE(*outcome);
        EXPECT_EQ(named(kDorvex, name).size(), 1u);
        EXPECT_EQ(logged("no user interface"), logName.has_value());
        if (logName) {
            EXPECT_TRUE(logged("sheet: no user interface to back up the container key"));
        }
    }
}

TEST_F(ContainerCreationSteps, ARefusedCreationStopsBeforeAnythingElse)
{
    bool called = false;
    // In the inherited state pwd is taken as the device's password, and this one is wrong for the
    // Tessuk, so the device refuses the creation itself.
    ContainerCreation c = creation(kTessuk, "Refused", "Wrong-device-pw-1", StoragePasswordState::inherited);
    c.created = [&](const std::string&) { called = true; };
    std::optional<Outcome> outcome;
    ASSERT_TRUE(run(std::move(c), outcome));
    ASSERT_FALSE(*outcome);
    // The step tells the caller that no container was made, so there is nothing to take away
    // again.
    EXPECT_EQ(outcome->error().step, Step::create);
    EXPECT_TRUE(outcome->error().error.is(DriverError::incorrectPassword)) << outcome->error().error.localizedDescription();
    EXPECT_FALSE(called);
    EXPECT_TRUE(ui->backups.empty());
    EXPECT_TRUE(named(kTessuk, "Refused").empty());
}

// The disk tool refuses with its reason: the container goes again, and with it what the keychain
// kept for it in the meantime; the device's own items stay.
TEST_F(ContainerCreationSteps, AFailedFormatTakesTheContainerAndItsKeychainItemsAway)
{
    // Stands in for the disk tool: it writes a reason to standard error and exits with 1, so the
    // format fails after the container has been made.
    const std::filesystem::path stub =
        std::filesystem::path(quiven::test::temporaryFolder("qv-creation-tool")) / "refusing-disk-tool.sh";
    {
        // The inner block closes the file before the script is run; until then its text may still
        // be in the buffer.
        std::ofstream out(stub);
        out << "#!/bin/sh\necho 'the disk is write-protected' >&2\nexit 1\n";
    }
    // A newly written file is not executable, and the format script has to be able to start it.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    ::setenv("QUIVEN_DISK_TOOL", stub.c_str(), 1);
    // An item under the device's GUID, to show that the clean-up removes what belongs to the
    // container and nothing of the device's.
    ASSERT_TRUE(KeychainPersistence::saveToKeychain("Device-pw-1", kDorvex, KeychainItem::password));

    for (auto timing : {ContainerCreation::Backup::besideFormat, ContainerCreation::Backup::afterFormat}) {
        SCOPED_TRACE(int(timing));
        ui->backups.clear();
        log.clear();
        ContainerCreation c = creation(kDorvex, "Unformatted", kContainerPassword, StoragePasswordState::custom);
        c.backup = timing;
        // The sheet logs what failed; the device set-up says nothing of its own.
        const bool logs = timing == ContainerCreation::Backup::besideFormat;
        if (logs)
            c.logName = "sheet";
        std::optional<std::string> nguid;
        // Saves the container's password as soon as its GUID is known, so the keychain holds an
        // item for it before the format fails.
        c.created = [&](const std::string& guid) {
            nguid = guid;
            (void)KeychainPersistence::saveToKeychain(kContainerPassword, guid, KeychainItem::password);
        };
        std::optional<Outcome> outcome;
        ASSERT_TRUE(run(std::move(c), outcome));
        ASSERT_FALSE(*outcome);
        // Unlike a refused creation, this failure comes when the container already exists and has
        // to be deleted.
        EXPECT_EQ(outcome->error().step, Step::format);
        EXPECT_EQ(logged("format container failed: "), logs);
        ASSERT_TRUE(nguid);
        EXPECT_TRUE(named(kDorvex, "Unformatted").empty());
        // The password was saved by the callback above in both passes. The container key came from
        // the recorder, so it was there to remove just in the besideFormat pass.
        EXPECT_FALSE(keychain(*nguid, KeychainItem::password));
        EXPECT_FALSE(keychain(*nguid, KeychainItem::containerKey));
        EXPECT_EQ(keychain(kDorvex, KeychainItem::password), "Device-pw-1");
        // Beside the format the backup had already run; after it, it never does.
        EXPECT_EQ(ui->backups.size(), timing == ContainerCreation::Backup::besideFormat ? 1u : 0u);
    }
}
