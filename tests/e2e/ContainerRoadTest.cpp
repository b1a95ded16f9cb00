// A new container end to end, against `quiven-sim serve` on a temporary root and socket: the
// driver client of the desktop application over the daemon's socket, in a Qt application, checks
// the name, reads the LBA formats, creates the container, finds its GUID from its disk, saves its
// password as the creation sheet does, formats it through the format script and the daemon's disk
// tool, sees its volume mounted, and deletes it again; the daemon's state and volume folder, the
// forced log captures and the shared log store are looked at on the way.
#include "driverclient/DriverClientFixture.h"
#include "driverclient/MainThread.h"

#include "deviceapi/DriverError.h"
#include "driver/nvme_identify.h"
#include "logpages/LogNSInfo.h"
#include "logpages/NSInfo.h"
#include "platform/security/KeychainLocation.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "support/DaemonFolder.h"
#include "support/SimDaemon.h"
#include "support/TemporaryDefaults.h"
#include "telemetry/logs/LoggerService.h"

#include <QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>

using quiven::DriverChange;
using quiven::DriverClient;
using quiven::LocalizedError;
using quiven::LoggerService;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

class ContainerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        startMainThread();
        quiven::test::useTemporaryDefaults("qv-e2e");
        // This process, the daemon and the disk tool the format script starts share the socket,
        // the root and the log store.
        ASSERT_TRUE(folder.create("quiven-road-e2e", QUIVEN_SIM_EXE));
        root = folder.root();

        // The daemon says when it listens.
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", root});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;

        LoggerService::shared().setForcedCaptureHook([this](const LoggerService::ForcedCapture& capture) {
            std::lock_guard l(capturesMutex);
            captures.emplace_back(quiven::rawValue(capture.trigger));
            capturesSeen.notify_all();
        });
    }
    void TearDown() override
    {
        LoggerService::shared().setForcedCaptureHook({});
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        daemon.stop();
        folder.remove();
    }

    json daemonState()
    {
        return json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false);
    }
    // The desktop application's driver client, once it has read every device; the desktop
    // device's GUID, empty on failure.
    std::string connect()
    {
        const json state = daemonState();
        std::string dorvex;
        for (const auto& d : state.value("devices", json::array()))
            if (d["platform"] == "quiven-dorvex")
                dorvex = d["fguid"];
        client = DriverClient::create("main", nullptr, true);
        client->addCallback("e2e", [this](DriverChange change) { changes.add(change); });
        if (dorvex.empty() || !changes.waitForCount(DriverChange::onDemond, 1) || refresh(false))
            return {};
        auto running = client->connectedDevices();
        return std::find(running.begin(), running.end(), dorvex) == running.end() ? std::string() : dorvex;
    }
    // A full refresh of every device, with a rescan of their containers or without; its error.
    std::optional<LocalizedError> refresh(bool rescan)
    {
        std::promise<std::optional<LocalizedError>> refreshed;
        client->refresh(std::nullopt, false, rescan, [&](std::optional<LocalizedError> e) { refreshed.set_value(e); });
        auto pass = refreshed.get_future();
        if (pass.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            return LocalizedError(quiven::DriverError::connectionError(7, 5));
        return pass.get();
    }
    std::vector<std::string> capturesAfter(size_t n)
    {
        std::unique_lock l(capturesMutex);
        capturesSeen.wait_for(l, std::chrono::seconds(10), [&] { return captures.size() >= n; });
        return captures;
    }

    quiven::test::DaemonFolder folder;
    std::string root;
    quiven::test::SimDaemon daemon;
    std::shared_ptr<DriverClient> client;
    CallbackRecord changes;
    std::mutex capturesMutex;
    std::condition_variable capturesSeen;
    std::vector<std::string> captures;
};

}  // namespace

TEST_F(ContainerRoad, CreatedFormattedMountedAndDeletedOverTheDaemon)
{
    const std::string name = "Quarterly";
    const std::string password = "Qu4rt-Secret-7Zp";
    const std::string dorvex = connect();
    ASSERT_FALSE(dorvex.empty());
    json state;

    EXPECT_EQ(client->checkContainerName(dorvex, name), std::nullopt);
    auto formats = client->getLBAFormatsForDevice(dorvex);
    ASSERT_TRUE(formats && !formats->empty());
    // Format 0's LBA data size, a power of two in bits 16-23.
    const uint64_t blksize = uint64_t{1} << (((*formats)[0] >> 16) & 0xFF);
    ASSERT_GE(blksize, 512u);
    const size_t storageBefore = changes.count(DriverChange::storageAdded);
    const size_t mediaBefore = changes.count(DriverChange::mediaAdded);
    const size_t volumesBefore = changes.count(DriverChange::volumeAdded);

    auto created = QCoro::waitFor(
        client->createContainerOnDevice(dorvex, {.capacity = 8ull << 30,
                                                 .flbas = 0,
                                                 .blksize = blksize,
                                                 .pwd = password,
                                                 .state = quiven::StoragePasswordState::custom,
                                                 .name = name,
                                                 .type = "apfsx"}));
    ASSERT_TRUE(created) << created.error().localizedDescription();
    ASSERT_TRUE(*created);
    const std::string bsd = **created;
    auto nguid = client->getContainerGUID(bsd);
    ASSERT_TRUE(nguid);
    auto page = client->getNSInfoForDevice(dorvex);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->nsinfos.count(*nguid));
    EXPECT_EQ(page->nsinfos.at(*nguid).name, name);

    // As the sheet does: the container's password under its GUID, then the format.
    ASSERT_TRUE(quiven::KeychainPersistence::saveToKeychain(password, *nguid, quiven::KeychainItem::password));
    EXPECT_EQ(quiven::KeychainPersistence::getFromKeychain(*nguid, quiven::KeychainItem::password), password);
    std::promise<std::optional<LocalizedError>> formatted;
    client->formatContainerOnDevice(dorvex, name, bsd, "apfsx",
                                    [&](std::optional<LocalizedError> e) { formatted.set_value(e); });
    auto format = formatted.get_future();
    ASSERT_EQ(format.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    auto formatError = format.get();
    ASSERT_FALSE(formatError) << formatError->localizedDescription();

    EXPECT_TRUE(changes.waitForCount(DriverChange::storageAdded, storageBefore + 1));
    EXPECT_TRUE(changes.waitForCount(DriverChange::mediaAdded, mediaBefore + 1));
    ASSERT_TRUE(changes.waitForCount(DriverChange::volumeAdded, volumesBefore + 1));
    EXPECT_EQ(client->getTypeForContainer(dorvex, *nguid), "APFS");
    EXPECT_TRUE(client->isContainerEjectable(dorvex, *nguid));
    EXPECT_TRUE(fs::is_directory(root + "/Volumes/" + name));

    std::promise<std::optional<LocalizedError>> deleted;
    client->deleteContainerOnDevice(dorvex, *nguid, [&](std::optional<std::string>, std::optional<LocalizedError> e) {
        deleted.set_value(e);
    });
    auto deletion = deleted.get_future();
    ASSERT_EQ(deletion.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto deleteError = deletion.get();
    ASSERT_FALSE(deleteError) << deleteError->localizedDescription();
    page = client->getNSInfoForDevice(dorvex);
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->nsinfos.count(*nguid));
    state = daemonState();
    for (const auto& d : state["devices"])
        for (const auto& n : d["namespaces"]) {
            EXPECT_NE(n["nguid"], *nguid);
            EXPECT_NE(n["name"], name);
        }
    EXPECT_FALSE(fs::exists(root + "/Volumes/" + name));

    EXPECT_EQ(capturesAfter(2), (std::vector<std::string>{"CONTAINER_CREATION", "CONTAINER_DELETION"}));

    // Neither this process nor the daemon nor its disk tool wrote the password.
    auto records = platform::oslog::query({});
    ASSERT_FALSE(records.empty());
    bool daemonWrote = false;
    for (const auto& r : records) {
        EXPECT_EQ(r.message.find(password), std::string::npos) << r.process << ": " << r.message;
        daemonWrote = daemonWrote || r.pid == daemon.pid();
    }
    EXPECT_TRUE(daemonWrote);
}

// A container ejected from its row loses its disk on this computer; the devices' rescan for
// containers gives it back, mounted again, and it can be ejected once more.
TEST_F(ContainerRoad, AnEjectedContainerComesBackWithTheRescanOverTheDaemon)
{
    const std::string dorvex = connect();
    ASSERT_FALSE(dorvex.empty());
    const auto page = client->getNSInfoForDevice(dorvex);
    ASSERT_TRUE(page);
    std::string projects;
    for (const auto& [nguid, info] : page->nsinfos)
        if (info.name == "Projects")
            projects = nguid;
    ASSERT_FALSE(projects.empty());
    ASSERT_TRUE(client->isContainerEjectable(dorvex, projects));
    ASSERT_TRUE(fs::is_directory(root + "/Volumes/Projects"));

    std::promise<std::optional<LocalizedError>> ejected;
    client->ejectContainerOnDevice(dorvex, projects, [&](std::optional<std::string>, std::optional<LocalizedError> e) {
        ejected.set_value(e);
    });
    auto eject = ejected.get_future();
    ASSERT_EQ(eject.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto ejectError = eject.get();
    ASSERT_FALSE(ejectError) << ejectError->localizedDescription();
    EXPECT_FALSE(refresh(false));
    EXPECT_FALSE(client->isContainerEjectable(dorvex, projects));
    EXPECT_FALSE(fs::exists(root + "/Volumes/Projects"));

    const auto rescanError = refresh(true);
    ASSERT_FALSE(rescanError) << rescanError->localizedDescription();
    ASSERT_TRUE(changes.waitFor([&] { return client->isContainerEjectable(dorvex, projects); }));
    EXPECT_TRUE(fs::is_directory(root + "/Volumes/Projects"));
    EXPECT_EQ(client->getTypeForContainer(dorvex, projects), "APFS");
}
