// A new container as the user makes it, against `quiven-sim serve` on a temporary root, socket,
// keychain and log store: the main window with its registry in this process (its controller the
// driver client's user interface, the driver client on the daemon's socket), the Usage tab's "+"
// opens the New Container sheet, the form is typed into, Create makes, keeps, backs up and
// formats the container, and the tab shows it; the window is pictured before, with the sheet and
// after.
#include "account/UserAccountManager.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "shell/AppDelegateBase.h"
#include "shell/Container.h"
#include "driverclient/DriverClient.h"
#include "alert/UserAlert.h"
#include "onboarding/OnboardingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/iokit/Transport.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/DaemonFolder.h"
#include "support/LayoutFaults.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/SimDaemon.h"
#include "support/TemporaryDefaults.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/table/QuivenTableCellTwoTextFieldView.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableCellView.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"
#include "ui/usage/UsageController.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// This constant goes both into the scenario's device and into the keychain under that device's
// GUID, so the two always agree.
constexpr const char* kDevicePassword = "Dev1ce-secret!";
constexpr const char* kPassword = "Quarter1y-Road";

// Runs the event loop while it waits, up to 60 seconds, because the window and the client do their
// work in this same process. The condition may be evaluated many times, so it has to be cheap and
// harmless to repeat.
bool eventually(const std::function<bool()>& condition)
{
    return quiven::test::processEventsUntil(condition, std::chrono::seconds(60));
}

// The least delegate the application code can run with: there is no sign-out menu item to update,
// and a request to quit is answered with cancel.
class QuietDelegate : public quiven::AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string&) override {}
    TerminateReply applicationShouldTerminate() override { return TerminateReply::terminateCancel; }
};

// Onboarding is not on this road: its windows are made and never shown.
struct NoWindow : quiven::OnboardingWindowHandle {
    void beginSheet(QWidget*) override {}
    QWidget* sheetParent() const override { return nullptr; }
    void endSheet(int) override {}
    void close() override {}
    void center() override {}
    void makeKeyAndOrderFront() override {}
    void scheduleResize(bool) override {}
};

// Picks the first item whose title matches exactly, then calls the popup's action by hand so the
// form hears of the choice as well as showing it. An unknown title is a non-fatal failure: the
// test goes on with the earlier selection, and later checks may fail because of it.
void choose(quiven::kit::PopUpButton* popup, const std::string& title)
{
    for (QAction* a : popup->itemArray())
        if (quiven::kit::PopUpButton::title(a).toStdString() == title) {
            popup->selectItem(a);
            if (popup->action())
                popup->action()();
            return;
        }
    ADD_FAILURE() << "no item " << title;
}

class ContainerSheetRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        quiven::test::useTemporaryDefaults("qv-sheet-road-e2e");
        // An application that already exists in the process is reused, since Qt allows just one.
        if (!QCoreApplication::instance()) {
            // QApplication keeps a reference to argc and the argv pointers for its whole life, so
            // these are static and not locals of the set-up.
            static int argc = 1;
            static char name[] = "container_sheet_road_e2e_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept: Qt's statics outlive the tests
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        platform::dispatch::installQtMainExecutor();
    }

    // Builds from the outside in: folder, scenario, daemon, then client, registry and window, each
    // needing the one before. A failed ASSERT leaves this function early with the later members
    // still null, and gtest runs TearDown all the same.
    void SetUp() override
    {
        platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp",
                                       .info = {{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "311"}}});
        quiven::shell::MainViewController::registerScenes();
        ASSERT_TRUE(folder.create("quiven-sheet-road-e2e", QUIVEN_SIM_EXE));
        root = folder.root();
        platform::iokit::setTransportKind(platform::iokit::TransportKind::Socket);
        // The desktop model with a device password, the one device of the road.
        {
            std::ifstream in(QUIVEN_SIM_SCENARIO);
            json s = json::parse(in);
            // Works on a copy of the scenario's first device and then makes it the whole device
            // list, so index 0 is this device wherever the daemon's state is read. Its jobs are
            // dropped, so none from the scenario run during the test.
            json dorvex = s["devices"][0];
            dorvex["settings"] = {{"mode", 1}};
            dorvex["password"] = kDevicePassword;
            dorvex.erase("jobs");
            s["devices"] = json::array({dorvex});
            // The scenario lies beside the root and not in it; a root of /tmp/x/root would give
            // /tmp/x/scenario.json. TearDown therefore removes it by itself.
            scenario = fs::path(root).parent_path() / "scenario.json";
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the daemon is told to read it.
            std::ofstream(scenario) << s.dump();
        }
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", root, "--scenario", scenario.string()});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
        const json state = daemonState();
        ASSERT_EQ(state["devices"].size(), 1u);
        // The GUID comes from the running daemon's state, and the keychain entry below is filed
        // under it.
        dorvex = state["devices"][0]["fguid"];

        quiven::UserAlert::setPresenter(alerts);
        quiven::installAppDelegate(&delegate);
        quiven::OnboardingManager::setWindowFactory(
            [](std::weak_ptr<quiven::OnboardingManager>, QWidget*) { return std::make_shared<NoWindow>(); });
        manager = quiven::UserAccountManager::create();
        client = quiven::DriverClient::create("main", manager, true);
        registry = std::make_shared<quiven::Container>();
        // Manager and client are handed out as the fixture's own instances, so the window shares
        // them with the test. The two factories below build their objects from what the registry
        // resolves, and so end up on the same pair.
        registry->registerFactory<quiven::UserAccountManager>([this](quiven::Container&) { return manager; });
        registry->registerFactory<quiven::DriverClient>([this](quiven::Container&) { return client; });
        registry->registerFactory<quiven::ProvisioningService>([](quiven::Container& c) {
            return quiven::ProvisioningService::create(c.resolve<quiven::DriverClient>(),
                                                       c.resolve<quiven::UserAccountManager>());
        });
        registry->registerFactory<quiven::OnboardingManager>([](quiven::Container& c) {
            return std::make_shared<quiven::OnboardingManager>(c.resolve<quiven::DriverClient>(),
                                                               c.resolve<quiven::UserAccountManager>(),
                                                               c.resolve<quiven::ProvisioningService>());
        });
        // The device password is known, as after the device's set-up.
        ASSERT_TRUE(quiven::KeychainPersistence::saveToKeychain(kDevicePassword, dorvex, quiven::KeychainItem::password));
        controller = std::make_unique<quiven::shell::WindowController>(registry);
        controller->showWindow();
        // main() is null until the window controller has its view controller, so the condition
        // tests for that before it reads launched.
        ASSERT_TRUE(eventually([&] { return main() && main()->launched; }));
        // The fixture never sets the delegate itself; this shows that the window made its own
        // interface the client's.
        ASSERT_EQ(client->uiDelegate(), main()->userInterface());
    }

    // Takes things down in the reverse order of SetUp, and copes with a set-up that stopped
    // halfway.
    void TearDown() override
    {
        if (client) {
            // An empty block run synchronously returns once the blocks queued before it are done;
            // the events they posted to this thread are then handled while the window still
            // exists.
            client->notificationQueue().sync([] {});
            QCoreApplication::processEvents();
        }
        controller.reset();
        registry.reset();
        if (client) {
            // The queue handle is copied first because the client is about to be released. The
            // second empty block then waits for whatever the release itself left on the queue.
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        manager.reset();
        // Objects given to deleteLater are not freed by a plain processEvents here, so their
        // deletion is forced before the delegate and presenter are taken away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiven::OnboardingManager::setWindowFactory({});
        quiven::installAppDelegate(nullptr);
        quiven::UserAlert::setPresenter(nullptr);
        daemon.stop();
        folder.remove();
        // The error code overload keeps a scenario file that is already gone, or was never
        // written, from throwing.
        std::error_code ec;
        fs::remove(scenario, ec);
    }

    quiven::shell::MainViewController* main() const { return controller ? controller->mainViewController() : nullptr; }
    // A fresh snapshot through the command line on each call. Output that is not JSON gives a
    // discarded value instead of an exception here, and the trouble shows when a caller indexes
    // it.
    json daemonState()
    {
        return json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false);
    }
    // Looks only at visible dialogs directly under the window, so a closed sheet that is not yet
    // deleted counts as gone. That lets the same function tell both when the sheet opens and when
    // it closes.
    quiven::NewContainerViewController* shownSheet() const
    {
        for (auto* dialog : controller->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (dialog->isVisible())
                if (auto* c = dialog->findChild<quiven::NewContainerViewController*>())
                    return c;
        return nullptr;
    }
    // The window with its open sheet drawn on it, below the toolbar.
    void picture(const std::string& name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkLayout(*controller->window(), name);
        QImage image = controller->window()->grab().toImage();
        QPainter p(&image);
        // A dialog is a window of its own and is missing from the main window's grab, so it is
        // painted in by hand: first a shade over all below the toolbar, then the sheet centred
        // across. A 400 wide sheet on a 1000 wide window starts at x = 300.
        for (QDialog* sheet : controller->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (sheet->isVisible()) {
                quiven::test::checkLayout(*sheet, name);
                p.fillRect(QRect(0, controller->toolbar()->height(), image.width(), image.height()), QColor(0, 0, 0, 90));
                const QImage s = sheet->grab().toImage();
                p.drawImage(QPoint((image.width() - s.width()) / 2, controller->toolbar()->height()), s);
            }
        p.end();
        const fs::path dir = fs::path(QUIVEN_UI_SHOTS) / "road";
        fs::create_directories(dir);
        // A failed save leaves only this helper; the calling test goes on.
        ASSERT_TRUE(image.save(QString::fromStdString((dir / (name + ".png")).string())));
    }
    // The text of the row's cell in the column, as the table shows it.
    static std::string cellText(const quiven::UsageController& usage, const char* column, const std::string& name)
    {
        if (!usage.containerOrder)
            return "<no rows>";
        int row = -1;
        for (size_t i = 0; i < usage.containerOrder->size(); ++i)
            if ((*usage.containerOrder)[i].name == name)
                row = int(i);
        const int at = usage.containerTableView->columnIndex(QString::fromLatin1(column));
        if (row < 0 || at < 0)
            return "<no cell>";
        QWidget* view = usage.containerTableView->view(at, row);
        // The two-line cell is tried first and gives its upper line. A null view falls through
        // both casts to "<no text>".
        if (auto* two = dynamic_cast<quiven::QuivenTableCellTwoTextFieldView*>(view))
            return two->topTextField()->text().toStdString();
        auto* cell = dynamic_cast<quiven::TableCellView*>(view);
        return cell && cell->textField() ? cell->textField()->text().toStdString() : "<no text>";
    }

    quiven::test::DaemonFolder folder;
    quiven::test::SimDaemon daemon;
    std::string root;
    fs::path scenario;
    std::string dorvex;
    // Installed by address, so it has to stay alive until TearDown installs a null delegate.
    QuietDelegate delegate;
    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    std::shared_ptr<quiven::UserAccountManager> manager;
    std::shared_ptr<quiven::DriverClient> client;
    std::shared_ptr<quiven::Container> registry;
    std::unique_ptr<quiven::shell::WindowController> controller;
};

}  // namespace

TEST_F(ContainerSheetRoad, QuarterlyIsMadeFromTheSheetAndShownInTheUsageTab)
{
    quiven::UsageController* usage = main()->usageController;
    ASSERT_TRUE(usage);
    // The counts below are compared with those after Create, so they are taken only once the table
    // has loaded its rows.
    ASSERT_TRUE(eventually([&] { return usage->containerOrder && !usage->containerOrder->empty(); }));
    const size_t rowsBefore = usage->containerOrder->size();
    const size_t piecesBefore = usage->barChartPieces().size();
    picture("road-1-usage-before");

    // A click on a disabled button does nothing, so the test waits for it to be enabled.
    ASSERT_TRUE(eventually([&] { return usage->provisionButton->isEnabled(); }));
    QTest::mouseClick(usage->provisionButton, Qt::LeftButton);
    quiven::NewContainerViewController* sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = shownSheet()) != nullptr; }));
    QPointer<quiven::NewContainerViewController> alive(sheet);

    QTest::keyClicks(sheet->nameField, "Quarterly");
    choose(sheet->sizeUnitPopUp, "GB");
    // Selecting the text first makes the typed 8 replace what the field held instead of adding to
    // it.
    sheet->sizeField->selectAll();
    QTest::keyClicks(sheet->sizeField, "8");
    choose(sheet->raidPopUp, "RAID-6");
    choose(sheet->typePopUp, "APFS (Case-sensitive)");
    choose(sheet->passwordPopUp, "Custom");
    QTest::keyClicks(sheet->customPasswordField, kPassword);
    QTest::keyClicks(sheet->confirmPasswordField, kPassword);
    EXPECT_EQ(sheet->sizeNumber(), 8);
    picture("road-2-sheet");

    QTest::mouseClick(sheet->provisionButton, Qt::LeftButton);
    // The sheet going away is the sign that Create is through. The daemon's state is then read
    // once without waiting, so the container must already be on the device by that time.
    ASSERT_TRUE(eventually([&] { return shownSheet() == nullptr; }));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(alerts->shown.empty()) << alerts->shown.front().messageText;

    // The device holds it, its volume is mounted, its password and key are kept under its GUID.
    const json state = daemonState();
    std::string nguid;
    for (const auto& n : state["devices"][0]["namespaces"])
        if (n["name"] == "Quarterly") {
            nguid = n["nguid"];
            // GB is decimal here: 8 typed with that unit is 8 times 10^9 bytes.
            EXPECT_EQ(n["size"], 8'000'000'000);
            EXPECT_EQ(n["pwd"], 1);
        }
    ASSERT_FALSE(nguid.empty()) << state.dump();
    EXPECT_TRUE(eventually([&] { return fs::exists(fs::path(root) / "Volumes" / "Quarterly"); }));
    EXPECT_EQ(quiven::KeychainPersistence::getFromKeychain(nguid, quiven::KeychainItem::password).value_or(""), kPassword);
    // The key is waited for, since it may be filed after the sheet has closed, while the password
    // has to be there already.
    EXPECT_TRUE(eventually([&] {
        return quiven::KeychainPersistence::getFromKeychain(nguid, quiven::KeychainItem::containerKey).has_value();
    }));

    // The tab lists it with its size, layout, type and disk, and the bar has a new piece.
    ASSERT_TRUE(eventually([&] {
        // Exactly one more row is wanted, so 3 before means 4 now, and the new one must also have
        // its disk. The list is read anew on each pass because it can change while events run.
        if (!usage->containerOrder || usage->containerOrder->size() != rowsBefore + 1)
            return false;
        for (const auto& c : *usage->containerOrder)
            if (c.name == "Quarterly" && !c.diskId.empty())
                return true;
        return false;
    }));
    EXPECT_TRUE(eventually([&] { return usage->barChartPieces().size() == piecesBefore + 1; }));
    // The disk's name is not known beforehand, so the model's value becomes the text expected in
    // the disk column.
    std::string disk;
    for (const auto& c : *usage->containerOrder)
        if (c.name == "Quarterly")
            disk = c.diskId;
    // The type column is expected to say just "APFS", although the sheet's choice was the
    // case-sensitive kind.
    struct Shown {
        const char* column;
        std::string text;
    } shown[] = {{"UsageContainerColumn", "Quarterly"}, {"UsageSizeColumn", "8 GB"}, {"UsageProtectionColumn", "RAID-6"},
                 {"UsageTypeColumn", "APFS"}, {"UsageDiskIDColumn", disk}};
    // Each cell gets its own wait, and a wrong one does not stop the others from being checked.
    for (const Shown& c : shown)
        EXPECT_TRUE(eventually([&] { return cellText(*usage, c.column, "Quarterly") == c.text; }))
            << c.column << ": " << cellText(*usage, c.column, "Quarterly");
    picture("road-3-usage-after");
}
