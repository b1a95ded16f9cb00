// A firmware update end to end, against the two daemons, `quiven-sim serve` and
// `quiven-cloud-mock serve` (which knows the stand-in's devices by their keys), with the real
// update check, driver client, main window controller (the driver client's user interface) and
// update window in this process: the check finds a newer Dorvex
// image, "Download Now" verifies and stores it, "Install Now" sends it and the device commits it,
// "Restart Now" halts the device and the window closes; back, the device runs the new version,
// the product's folder is gone and a new check finds nothing. An image tampered with in the
// catalogue is never stored, one altered in the store is refused before anything is sent.
#include "shell/AppDelegateBase.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/logs/AppFolders.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/iokit/Transport.h"
#include "platform/oslog/OSLog.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/Daemon.h"
#include "support/MockControl.h"
#include "support/MockEnvironments.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/TemporaryDefaults.h"
#include "ui/kit/DarkPalette.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/MainViewControllerDelegate.h"
#include "ui/update/UpdateController.h"
#include "update/Update.h"
#include "update/UpdateProduct.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <openssl/sha.h>

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>

#include <unistd.h>

using nlohmann::json;
using quiven::test::Daemon;
using quiven::test::run;
namespace fs = std::filesystem;

namespace {

// Reads the whole file into memory and returns its SHA-256 as 64 lowercase hex digits. A file that
// cannot be opened reads as empty and gives the digest of no bytes, with no error of its own.
std::string sha256Hex(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
    std::string out;
    for (uint8_t b : digest) {
        // Two digits and the terminating null. The "%02x" keeps a leading zero, so a byte of 10
        // becomes "0a" and the length stays fixed.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

// Polls the condition for up to 60 seconds while Qt events are processed on this thread. The
// window and its button live on this thread, so a plain blocking wait would hold up the very work
// a test waits for.
bool eventually(const std::function<bool()>& condition)
{
    return quiven::test::processEventsUntil(condition, std::chrono::seconds(60));
}

// The update window the main window opened, while it is shown.
QDialog* updateWindow()
{
    // Visibility counts as well as the name: a dialog that was closed but not yet deleted is still
    // among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "updateWindow" && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// Quitting is asked for and recorded, never done.
class QuietDelegate : public quiven::AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string&) override {}
    // The cancelling answer keeps the test process running. The count lets the package test check
    // that exactly one quit was asked for.
    TerminateReply applicationShouldTerminate() override
    {
        ++quitRequests;
        return TerminateReply::terminateCancel;
    }

    int quitRequests = 0;
};

// The daemons and their folder are shared by the whole suite, while the client, the user interface
// and the alert recorder are made anew for each test. The device therefore keeps the firmware an
// earlier test installed, and a test that needs an update must publish a version above the ones
// before it.
class UpdateRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-update-e2e");
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv for as long as it lives, so they are
            // static and do not end with this function.
            static int argc = 1;
            static char name[] = "update_road_e2e_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept: Qt's statics outlive the tests
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        platform::dispatch::installQtMainExecutor();
        quiven::UpdateController::registerScene();
        quiven::UpdateController::setInstallTickInterval(std::chrono::milliseconds(0));
        // One pair of daemons for the process: the cloud's addresses and the device's token are
        // read once per process.
        world = std::make_unique<World>();
        const fs::path root = quiven::test::temporaryFolder("qv-update-e2e");
        world->root = root;
        // The fixture's own sim() needs an object, which a static function does not have.
        auto sim = [](const std::string& args) { return run(std::string(QUIVEN_SIM_EXE) + " " + args); };
        // Folders and environment variables are set up before either daemon starts, because a
        // child process inherits the environment as it stands at its start.
        for (const char* sub : {"run", "log", "keychain", "support", "runtime"})
            fs::create_directories(root / sub);
        ::setenv("QUIVEN_SIM_SOCKET", (root / "run/sim.sock").c_str(), 1);
        ::setenv("QUIVEN_CLOUD_SOCKET", (root / "run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (root / "log").c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", (root / "root").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (root / "keychain").c_str(), 1);
        ::setenv("QUIVEN_APP_SUPPORT_DIR", (root / "support").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        platform::oslog::setStoreDirectory((root / "log").string());
        // This version is the one the package test has to beat: it publishes 1.5.0-200 against the
        // 1.4.0-100 given here.
        platform::bundle::installMain(
            {"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}, {"com.quiven.version", "quiven-macOS-1.4.0-100+R"}}, "", ""});
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);

        // The simulator comes first, since the cloud mock is started from a dump of its state.
        world->simd.start({QUIVEN_SIM_EXE, "serve", "--root", (root / "root").string()});
        EXPECT_NE(world->simd.first.find("listening on"), std::string::npos) << world->simd.first;
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before the cloud mock is told to read it.
        std::ofstream(root / "sim-state.json") << sim("state");
        // Port 0 lets the system pick free ports. The daemon's first output is then used to point
        // the environments at it.
        world->cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--devices-from",
                            (root / "sim-state.json").string()});
        if (!quiven::test::pointEnvironmentsAtDaemon(world->cloud.first, (root / "environments.json").string(),
                                                     quiven::test::kMockClientId)) {
            ADD_FAILURE() << world->cloud.first;
            // An empty world is the sign that the start failed: SetUp asserts on it, so each test
            // fails there and does not go on without daemons.
            world.reset();
            return;
        }
        const json state = json::parse(sim("state"));
        for (const auto& d : state["devices"])
            if (d["platform"] == "quiven-dorvex")
                world->dorvex = d["fguid"];

        // Without a Dorvex device there is nothing to update, so this too counts as a failed
        // start.
        if (world->dorvex.empty() || world->cloud.pid <= 0)
            world.reset();
    }
    static void TearDownTestSuite()
    {
        if (!world)
            return;
        if (world->cloud.pid > 0)
            run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " stop");
        platform::bundle::installMain({});
        platform::oslog::setStoreDirectory("");
        // With an error code, remove_all reports a failure without throwing out of the teardown.
        // The folder's path is read from the world before the world is released.
        std::error_code ec;
        fs::remove_all(world->root, ec);
        world.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(world) << "the daemons did not start";
        root = world->root;
        dorvex = world->dorvex;
        // What an earlier test of the process stored would be offered first.
        for (const std::string& product : {dorvex, quiven::hostSerialNumber()})
            fs::remove_all(*quiven::updateDirectory(quiven::UpdateProduct::folderName(product)));
        // A fresh recorder for each test, so alerts->shown starts empty and the tests can count
        // alerts from zero and look at index 0.
        alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
        quiven::UserAlert::setPresenter(alerts);
        quiven::installAppDelegate(&delegate);
        client = quiven::DriverClient::create("update-e2e", nullptr, false);
        // The main window's controller answers for the user, as in the application; its window
        // is not needed for updates.
        main = std::make_unique<quiven::shell::MainViewController>();
        // The delegate is given a bare pointer to the main controller, which is why TearDown
        // releases ui before main.
        ui = std::make_shared<quiven::shell::MainViewControllerDelegate>(main.get(), client->notificationQueue());
        client->setUiDelegate(ui);
        refresh();
        // Both conditions are needed: the firmware info gives runningVersion() something to read,
        // and the connection lets an install reach the device. The version noted next is what the
        // tampering test compares with at its end.
        ASSERT_TRUE(eventually([&] { return client->getFWInfoForDevice(dorvex).has_value() && connected(); }));
        version = runningVersion();
    }

    // Also runs when SetUp stopped at a failed assertion, so the window and the client may be
    // missing here.
    void TearDown() override
    {
        // A test that failed halfway can leave its window open. It is closed through its
        // controller, and the QPointer turns null once the dialog is deleted.
        if (window)
            if (auto* c = window->findChild<quiven::UpdateController*>())
                c->close();
        EXPECT_TRUE(eventually([&] { return !window; })) << "an update operation did not end";
        if (client) {
            client->setUiDelegate({});
            // The queue is copied out because the client is about to go. Running an empty block on
            // it synchronously lets notifications queued earlier finish before the user interface
            // they may call is released.
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        ui.reset();
        main.reset();
        quiven::installAppDelegate(nullptr);
        quiven::UserAlert::setPresenter(nullptr);
    }

    std::string sim(const std::string& args) { return run(std::string(QUIVEN_SIM_EXE) + " " + args); }
    std::string mock(const std::string& args) { return run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + args); }
    // One command to the mock's control socket; its answer.
    json control(const json& request) { return quiven::test::mockControl(root / "run/cloud.sock", request); }
    void publish(const json& images)
    {
        const json answer = control({{"op", "images"}, {"images", images}});
        // A discarded value is an answer that did not parse as JSON. It fails the test just as an
        // answer with an "error" member does.
        ASSERT_FALSE(answer.is_discarded() || answer.contains("error")) << answer.dump();
    }
    // Asks the daemon afresh on each call, so an expectation sees the present state. If the device
    // is not listed the result is a null JSON value, and looking up a key in that gives null
    // again.
    json device()
    {
        const json state = json::parse(sim("state"));
        for (const auto& d : state["devices"])
            if (d["fguid"] == dorvex)
                return d;
        return {};
    }
    void refresh()
    {
        // The callback shares ownership of the promise, so one that arrives after the wait has
        // timed out still has a valid object to set. It sets the promise whether or not the
        // refresh reported an error.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        client->refresh(std::nullopt, false, false, [done](std::optional<quiven::LocalizedError>) { done->set_value(); });
        // The future is polled with a zero wait so that events keep being processed in between.
        ASSERT_TRUE(eventually([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    // Gives an empty string when any part of the firmware info is missing, so a poll comparing it
    // with a version just goes on.
    std::string runningVersion() const
    {
        const auto info = client->getFWInfoForDevice(dorvex);
        return info && info->qvn && info->qvn->version ? *info->qvn->version : std::string();
    }
    // Runs a check as the application's menu does, and waits for its answer.
    // Runs a check as the application's menu does, and waits for the update window or the
    // alert the main window shows for a check that found nothing.
    quiven::UpdateController* check()
    {
        // Alerts from earlier in the test stay in the list, so the wait looks for growth: with one
        // alert already shown, the check has answered when there are two.
        const size_t alertsBefore = alerts->shown.size();
        bool done = false;
        quiven::Update().checkForUpdates(client, false, [&done] { done = true; });
        // The completion callback alone is not enough, as the window or the alert may appear after
        // it.
        EXPECT_TRUE(eventually([&] { return done && (updateWindow() || alerts->shown.size() > alertsBefore); }));
        window = updateWindow();
        // Null when the check ended in an alert, which is how a test tells "nothing found" from an
        // opened window.
        controller = window ? window->findChild<quiven::UpdateController*>() : nullptr;
        return controller;
    }
    // One button serves download, install and restart, depending on the current product's
    // updateType. The wait matters because click() on a disabled button does nothing.
    void clickNow()
    {
        ASSERT_TRUE(controller);
        ASSERT_TRUE(eventually([&] { return controller->nowButton->isEnabled(); }));
        controller->nowButton->click();
    }
    fs::path productFolder() const { return fs::path(*quiven::updateDirectory(quiven::UpdateProduct::folderName(dorvex))); }
    bool connected() const
    {
        const auto devices = client->connectedDevices();
        return std::find(devices.begin(), devices.end(), dorvex) != devices.end();
    }

    struct World {
        fs::path root;
        Daemon simd, cloud;
        std::string dorvex;
    };
    static inline std::unique_ptr<World> world;

    fs::path root;
    std::string dorvex, version;
    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts;
    QuietDelegate delegate;
    std::unique_ptr<quiven::shell::MainViewController> main;
    std::shared_ptr<quiven::UserInterface> ui;
    // Becomes null by itself when the dialog is deleted, so the tests wait on !window to learn
    // that it has closed.
    QPointer<QDialog> window;
    std::shared_ptr<quiven::DriverClient> client;
    QPointer<quiven::UpdateController> controller;
};

// The same version shows up in other forms later: "2-1.8-4200+R" in the stored names and the
// running version, "2.1.8" as the device's release.
const json kNewer = {{"image_name", "quiven-dorvex"}, {"image_version", "2-1.8-4200"}};

TEST_F(UpdateRoad, ANewerImageIsDownloadedInstalledAndRunningAfterTheRestart)
{
    publish(json::array({kNewer}));
    ASSERT_TRUE(check());
    EXPECT_EQ(controller->nowButton->text(), "Download Now");
    clickNow();
    // The updateType moves from download to install once the image is stored, and to restart once
    // the device has committed it. Each wait below follows one such step before the next click.
    ASSERT_TRUE(eventually([&] { return controller->currentProduct()->updateType == quiven::UpdateType::install; }));
    const fs::path stored = controller->currentProduct()->images->files.at(0);
    EXPECT_EQ(stored, productFolder() / "2-1.8-4200+R" / "quiven-dorvex-2-1.8-4200+R.qvfw");

    clickNow();
    ASSERT_TRUE(eventually([&] { return controller->currentProduct()->updateType == quiven::UpdateType::restart; }));
    EXPECT_EQ(device()["firmware"]["pending"], "quiven-dorvex-2-1.8-4200+R");
    EXPECT_EQ(device()["firmware"]["stagedBytes"], 0);
    // The version's folder goes as soon as the install is done, before the restart.
    EXPECT_FALSE(fs::exists(stored.parent_path()));

    clickNow();
    ASSERT_TRUE(eventually([&] { return !window; }));
    // The streamed text is evaluated only when the expectation fails, that is when the list has an
    // element, so front() is valid there.
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().informativeText;
    EXPECT_FALSE(delegate.updateWindowOpen);
    // Back from its restart, the device runs the new version.
    ASSERT_TRUE(eventually([&] {
        // Refreshed on every turn of the poll, so the client asks again until the restarted device
        // is listed with its new version.
        refresh();
        return connected() && runningVersion() == "quiven-dorvex-2-1.8-4200+R";
    }));
    EXPECT_TRUE(device()["firmware"]["pending"].is_null());
    EXPECT_EQ(device()["fr"], "2.1.8") << "the state's release is the new image's";
    EXPECT_TRUE(fs::is_empty(productFolder()));

    // Nothing newer now: the main window says so.
    EXPECT_FALSE(check());
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "No updates are available.");
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::informational);
}

TEST_F(UpdateRoad, AnImageTamperedWithInTheCatalogueOrInTheStoreIsNeverSent)
{
    // Newer than what the device runs, whichever test ran before.
    const json later = {{"image_name", "quiven-dorvex"}, {"image_version", "2-1.9-4300"}};
    json tampered = later;
    tampered["tampered"] = true;
    publish(json::array({tampered}));
    ASSERT_TRUE(check()) << (alerts->shown.empty() ? std::string() : alerts->shown.back().informativeText);
    clickNow();
    ASSERT_TRUE(eventually([&] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown[0].informativeText,
              "There was a problem downloading the software: The update could not be verified.");
    EXPECT_TRUE(fs::is_empty(productFolder()));
    // Nothing was stored, so the window is dismissed to let the next check open a new one.
    controller->remindLaterClicked();
    ASSERT_TRUE(eventually([&] { return !window; }));

    // The image as published, altered once stored.
    alerts->shown.clear();
    publish(json::array({later}));
    ASSERT_TRUE(check()) << (alerts->shown.empty() ? std::string() : alerts->shown.back().informativeText);
    clickNow();
    ASSERT_TRUE(eventually([&] { return controller->currentProduct()->updateType == quiven::UpdateType::install; }));
    const fs::path stored = controller->currentProduct()->images->files.at(0);
    {
        // Opening for both reading and writing keeps the file's contents. The last byte is read,
        // the position is moved back, and the byte is written with its lowest bit flipped, 0x41
        // becoming 0x40, so the size stays the same. The block's end closes the file before the
        // install reads it.
        std::fstream f(stored, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(-1, std::ios::end);
        const char last = char(f.get());
        f.seekp(-1, std::ios::end);
        f.put(char(last ^ 1));
    }
    clickNow();
    // The alert may come while the install is still winding down, so the button must be enabled
    // again before the state is looked at.
    ASSERT_TRUE(eventually([&] { return !alerts->shown.empty() && controller->nowButton->isEnabled(); }));
    EXPECT_EQ(alerts->shown[0].messageText, "Update Failed");
    EXPECT_EQ(alerts->shown[0].informativeText, "The update could not be verified.");
    // The product stays at the install step, with nothing staged or pending on the device and the
    // version from SetUp still running.
    EXPECT_EQ(controller->currentProduct()->updateType, quiven::UpdateType::install);
    EXPECT_EQ(device()["firmware"]["stagedBytes"], 0);
    EXPECT_TRUE(device()["firmware"]["pending"].is_null());
    EXPECT_EQ(runningVersion(), version);
}

}  // namespace

namespace {

// The application's own package takes the same download and install clicks, but ends in a started
// installer and a quit request, with no restart step.
TEST_F(UpdateRoad, TheApplicationPackageReachesTheInstallerAsTheVerifiedCopy)
{
    const fs::path log = root / "installer.log";
    ::setenv("QUIVEN_PACKAGE_INSTALLER_LOG", log.c_str(), 1);
    // Names the installer program to run in place of the usual one. It is removed again at the
    // end, as the defaults are shared by the process.
    platform::defaults::Defaults::standard().set("packageInstaller",
                                                 platform::defaults::Value(std::string(QUIVEN_PACKAGE_INSTALLER)));
    publish(json::array({{{"image_name", "quiven-macOS"}, {"image_version", "1.5.0-200"}}}));
    ASSERT_TRUE(check());
    // The catalogue now holds just the application's image, so the device's firmware must not
    // appear beside it.
    ASSERT_EQ(controller->allProducts->size(), 1u);
    EXPECT_EQ(controller->titleField->text(), "quiven Software Update");
    clickNow();
    ASSERT_TRUE(eventually([&] { return controller->currentProduct()->updateType == quiven::UpdateType::install; }));
    const fs::path stored = controller->currentProduct()->images->files.at(0);
    clickNow();
    ASSERT_TRUE(eventually([&] { return !window && delegate.quitRequests == 1; }));
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().informativeText;
    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    const json got = json::parse(line);
    // The installer gets a copy with the stored file's name but another path: runtime folder, one
    // folder below it, then the file, hence the two parent_path() steps. The equal hash shows that
    // the copy's contents are those of the stored package.
    EXPECT_NE(got["path"], stored.string());
    EXPECT_EQ(fs::path(got["path"].get<std::string>()).filename(), stored.filename());
    EXPECT_EQ(fs::path(got["path"].get<std::string>()).parent_path().parent_path(), root / "runtime");
    EXPECT_EQ(got["sha256"], sha256Hex(stored));
    platform::defaults::Defaults::standard().remove("packageInstaller");
    ::unsetenv("QUIVEN_PACKAGE_INSTALLER_LOG");
}

}  // namespace
