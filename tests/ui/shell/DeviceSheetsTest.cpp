// The device actions that wait for the cloud or a flow of windows (register or unregister, set
// up, project unlock) against the mock cloud, and those that open a sheet or a window (rename,
// change password, recovery firmware, orphaned SSDs, manual firmware update, log capture).
#include "DeviceActionsFixture.h"

#include "account/RegistrationError.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "passkey/CreatePasskeyViewModel.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/ChangePasswordController.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/dialogs/views/RenameController.h"
#include "ui/kit/FilePickerService.h"
#include "ui/kit/Sheets.h"
#include "ui/update/DFUBackupRestoreController.h"
#include "ui/update/UpdateController.h"
#include "support/LayoutFaults.h"

namespace shell_test {

namespace {

using quiven::RegistrationError;
using quiven::RegistrationStatus;

// The placeholder stays unfilled when this is passed to sent(), so the counts are by method and
// route and not by device.
const std::string kDeviceRoute = "/devices/v2/device/{fguid}";

// The desktop model has a device password (so it is set up); the portable model has none and
// two passkey containers, each with its project.
class DeviceSheets : public DeviceActionsFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([](nlohmann::json& s) {
            s["devices"][0]["password"] = "Dev1ce-secret!";
            s["devices"][1].erase("password");
            // The copy is taken by value, so the changes below leave the first container as it
            // was. Fields that are not changed here carry over from the first.
            nlohmann::json second = s["devices"][1]["namespaces"][0];
            second["name"] = "Travel 2";
            second["size"] = 100000000000;
            // The copied lists of attachments and volumes are emptied, so the second container
            // does not claim those of the first.
            second["attached"] = nlohmann::json::array();
            second["volumes"] = nlohmann::json::array();
            s["devices"][1]["namespaces"].push_back(second);
        });
    }
    // Both factories are held outside the fixture and would outlive the test. The capture test's
    // factory refers to a local vector, so it has to be dropped before another test could call it.
    void TearDown() override
    {
        quiven::FilePickerService::setPanelFactory({});
        quiven::LoggerService::shared().setCapturerFactory({});
        DeviceActionsFixture::TearDown();
    }

    // Clicks the register item of the device; the alert that says how it ended, once shown.
    // The mock's requests are counted from the click on.
    const quiven::Alert* clickRegister(const std::string& fguid)
    {
        // The wait below ends as soon as alerts->shown has an entry, so a test that clicks twice
        // relies on quiet() to clear the alert of the first click. mark() comes last before the
        // click to keep earlier requests, such as a registration made as preparation, out of the
        // counts.
        quiet();
        mark();
        main()->registerDeviceMenuItemClicked(item(fguid));
        // A timeout gives null, which callers must check before reading the alert.
        if (!waitUntil([&] { return !alerts->shown.empty(); }))
            return nullptr;
        // The pointer refers to an element of the list, so it is to be read before the list is
        // cleared or grows.
        return &alerts->shown.back();
    }
    // Puts the status straight into the service, so a test can start from a state without the
    // cloud having reported it.
    void store(const std::string& fguid, RegistrationStatus status) { service->storeRegistrationStatus(fguid, std::move(status)); }
    // The visible sheets or windows of the controller class.
    template <class T>
    static std::vector<T*> shown()
    {
        // Goes through every widget of the application, since sheets and windows need not be
        // children of the main window. isVisible also requires the ancestors to be visible, so a
        // controller inside a closed sheet is not counted.
        std::vector<T*> out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* c = dynamic_cast<T*>(w); c && c->isVisible())
                out.push_back(c);
        return out;
    }
};

// A file panel that answers at once, recording what it was asked.
struct AnsweringPanel : quiven::OpenPanel {
    // The script is shared between the test and the panels. Each request creates a new panel, so
    // the answer to give and the options received have to live outside it; the test can change the
    // answer between two clicks.
    struct Script {
        Response response = Response::cancel;
        QList<QUrl> urls;
        std::vector<Options> asked;
    };
    explicit AnsweringPanel(std::shared_ptr<Script> s) : script(std::move(s)) {}
    void begin(const Options& options, std::function<void(Response, QList<QUrl>)> done) override
    {
        // The options are recorded before the answer is given, because done runs the caller's code
        // before begin returns.
        script->asked.push_back(options);
        done(script->response, script->urls);
    }
    std::shared_ptr<Script> script;
};

// The capturer itself does nothing. What a test checks is the target handed to the factory that
// makes it.
struct RecordingCapturer : quiven::LogCapturer {
    void captureLogs(bool) override {}
};

}  // namespace

TEST_F(DeviceSheets, ARegisteredDeviceIsUnregistered)
{
    signIn(kAlice);
    // Registering through the client first gives the click a registered device to start from. This
    // request precedes mark() in clickRegister, so the check for no POST below still holds.
    ASSERT_EQ(run(client->registerDevice(kDorvex)).isRegistered, true);
    const quiven::Alert* alert = clickRegister(kDorvex);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle, "Unregister Device");
    EXPECT_EQ(alert->messageText, "Device has been unregistered.");
    EXPECT_EQ(sent("DELETE", kDeviceRoute).size(), 1u);
    EXPECT_TRUE(sent("POST", kDeviceRoute).empty());
}

TEST_F(DeviceSheets, ADeviceWithoutAKnownStatusIsRegisteredAndNoAccessTokenStillRuns)
{
    signIn(kAlice);
    RegistrationStatus noToken;
    noToken.error = quiven::LocalizedError(RegistrationError::noAccessToken());
    noToken.isRegistered = false;
    // The first status knows nothing and the second carries an error along with isRegistered
    // false. Both must lead to one registration request and the same alert.
    for (const RegistrationStatus& status : {RegistrationStatus{}, noToken}) {
        store(kTessuk, status);
        const quiven::Alert* alert = clickRegister(kTessuk);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowTitle, "Register Device");
        EXPECT_EQ(alert->messageText, "Device has been registered.");
        EXPECT_EQ(sent("POST", kDeviceRoute).size(), 1u);
        // Undoes the registration in the cloud so that the second status starts from an
        // unregistered device. Its DELETE falls before the next mark().
        ASSERT_EQ(run(client->unregisterDevice(kTessuk)).isRegistered, false);
    }
}

TEST_F(DeviceSheets, ADeviceOfAnotherAccountIsRefusedAtOnceWithoutARequest)
{
    signIn(kAlice);
    RegistrationStatus other;
    other.error = quiven::LocalizedError(RegistrationError::deviceRegisteredToAnotherAccount());
    // The flag says registered, yet the alert's title is "Register Device" and no DELETE is sent:
    // this error is decided on before the flag.
    other.isRegistered = true;
    store(kTessuk, other);
    const quiven::Alert* alert = clickRegister(kTessuk);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle, "Register Device");
    // The description is searched for within the message, so the alert may put other words around
    // it.
    EXPECT_NE(alert->messageText.find(quiven::LocalizedError(RegistrationError::deviceRegisteredToAnotherAccount())
                                          .localizedDescription()),
              std::string::npos)
        << alert->messageText;
    // Work already queued is let through first, then the main loop settles. Checking straight away
    // would miss a second alert or a late request.
    client->notificationQueue().sync([] {});
    settleMain();
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_TRUE(sent("POST", kDeviceRoute).empty());
    EXPECT_TRUE(sent("DELETE", kDeviceRoute).empty());
}

TEST_F(DeviceSheets, SetUpThatTheOnboardingManagerDeclinesOpensNothing)
{
    main()->setupDeviceMenuItemClicked(item(kTessuk));
    // Nothing reports that the action has ended, so the main loop has to settle before the empty
    // lists mean anything.
    settleMain();
    EXPECT_TRUE(onboarding->shown.empty());
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(DeviceSheets, UnlockTakesTheFirstProjectAndWithoutAProjectSaysSo)
{
    // The desktop model has no project.
    main()->deviceUnlockMenuItemClicked(item(kDorvex));
    // The refusal appears within the click itself, so there is no wait here.
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "The required project is not present.");
    EXPECT_TRUE(alerts->shown[0].windowTitle.empty());

    // The portable model's project page, read by a full refresh.
    bool refreshed = false;
    client->refresh(kTessuk, false, false, [&](std::optional<quiven::LocalizedError>) { refreshed = true; });
    // Waits for the callback and for the page itself, since the click below reads its project from
    // that page.
    ASSERT_TRUE(waitUntil([&] { return refreshed && client->getProjectLogForDevice(kTessuk).has_value(); }));
    signIn(kAlice);
    quiet();
    mark();
    // The test watches this model for the unlock's progress and title, so it has to be the one the
    // unlock reports to. It is fetched before the click.
    auto model = main()->provisioningService->createPasskeyViewModel();
    main()->deviceUnlockMenuItemClicked(item(kTessuk));
    // The unlock ends (here it fails: the organisation has no key for the project).
    ASSERT_TRUE(waitUntil([&] { return model->progress() >= 100.0; }));
    // The unlock ran for the first key of the page's map (which one the device would unlock is
    // not visible here: the organisation holds no key for either project, so the unlock stops
    // before it reaches the cloud or the device).
    EXPECT_EQ(model->title(), "Unlocking Project");
    // Both containers of the scenario are on the page, so the unlock did have a choice of project.
    // Its failure raises no alert.
    EXPECT_EQ(client->getProjectLogForDevice(kTessuk)->projects->size(), 2u);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(DeviceSheets, ChangePasswordBeforeSetUpNotifiesAndOpensNoSheet)
{
    // These two states steer the test: the portable model, whose password the scenario removes,
    // takes the refusing path, and the desktop model the one that opens a sheet.
    ASSERT_TRUE(client->deviceNeedsSetup(kTessuk));
    ASSERT_FALSE(client->deviceNeedsSetup(kDorvex));
    main()->changeDevicePasswordMenuItemClicked(item(kTessuk));
    // The change notification is the sign that the refused click was handled; after it, the
    // absence of a sheet can be checked.
    ASSERT_TRUE(waitUntil([&] { return changesOf(quiven::DriverChange::onDemond) == 1; }));
    settleMain();
    EXPECT_TRUE(shown<quiven::ChangePasswordController>().empty());

    main()->changeDevicePasswordMenuItemClicked(item(kDorvex));
    auto sheets = shown<quiven::ChangePasswordController>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->fguid, kDorvex);
    // No nguid is set because the sheet is for the device and not for one of its containers.
    EXPECT_FALSE(sheets[0]->nguid);
    EXPECT_EQ(sheets[0]->dataSource, client);
    // Ends the sheet so that it is not left open over the main window when the fixture is torn
    // down.
    quiven::kit::endSheet(qobject_cast<QDialog*>(sheets[0]->window()), 0);
}

TEST_F(DeviceSheets, RenameShowsItsSheetOverTheMainWindow)
{
    main()->renameDeviceMenuItemClicked(item(kDorvex));
    auto sheets = shown<quiven::RenameController>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->fguid, kDorvex);
    EXPECT_FALSE(sheets[0]->nguid);
    EXPECT_EQ(sheets[0]->dataSource, client);
    auto* dialog = qobject_cast<QDialog*>(sheets[0]->window());
    ASSERT_TRUE(dialog);
    // The sheet has to be tied to the main window and not stand alone as a dialog.
    EXPECT_EQ(quiven::kit::sheetParent(dialog), window());
    // Pending layout and paint events run first, so the layout check and the picture see the
    // finished sheet.
    QCoreApplication::processEvents();
    quiven::test::checkShownWindows("rename-sheet");
    ASSERT_TRUE(picture().save(QString::fromStdString((shots() / "rename-sheet.png").string())));
    quiven::kit::endSheet(dialog, 0);
}

TEST_F(DeviceSheets, TheRecoveryFirmwareSheetIsOpenWhileItIsUp)
{
    main()->deviceDFUMenuItemClicked(item(kDorvex));
    auto sheets = shown<quiven::DFUBackupRestoreController>();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_TRUE(main()->dfuBackupRestoreOpen);
    EXPECT_EQ(sheets[0]->fguid, kDorvex);
    // The desktop device is not running recovery firmware here, so the sheet is opened with
    // dfuBoot false.
    EXPECT_FALSE(sheets[0]->dfuBoot);
    quiven::kit::endSheet(qobject_cast<QDialog*>(sheets[0]->window()), 0);
    // The flag must be cleared by the time endSheet returns; the main loop gets no turn in
    // between.
    EXPECT_FALSE(main()->dfuBackupRestoreOpen);
}

TEST_F(DeviceSheets, OrphansTwiceKeepsOneWindowInFront)
{
    main()->orphanMenuItemClicked(item(kDorvex));
    ASSERT_EQ(delegate->destructiveActionWindows.size(), 1u);
    // Kept so that the second click can be compared with the same object and not just with an
    // equal one.
    auto first = delegate->destructiveActionWindows[0];
    EXPECT_EQ(first->id, quiven::destructiveActionIdentifier(kDorvex, std::nullopt,
                                                              quiven::DestructiveActionType::eraseOrphan("")));
    EXPECT_EQ(first->actionType, quiven::DestructiveActionType::eraseOrphan("Dorvex"));
    ASSERT_TRUE(first->window());
    // Hiding the window makes the last check meaningful: the second click has to show it again,
    // not merely find it.
    first->window()->hide();
    main()->orphanMenuItemClicked(item(kDorvex));
    ASSERT_EQ(delegate->destructiveActionWindows.size(), 1u);
    EXPECT_EQ(delegate->destructiveActionWindows[0], first);
    EXPECT_TRUE(first->window()->isVisible());
}

TEST_F(DeviceSheets, AManualUpdateTakesOnePickedFile)
{
    auto script = std::make_shared<AnsweringPanel::Script>();
    // The factory holds its own share of the script and makes a fresh panel for each request.
    quiven::FilePickerService::setPanelFactory([script] { return std::make_unique<AnsweringPanel>(script); });

    // Cancelled: nothing.
    main()->manualFirmwareUpdateMenuItemClicked(item(kTessuk));
    settleMain();
    // The script's default answer is cancel. One entry shows that the panel was opened, and the
    // checks below that nothing followed from it.
    ASSERT_EQ(script->asked.size(), 1u);
    // A reference into the list of requests: the next panel appends to that list and may move its
    // elements, so it is not used after this case.
    const auto& asked = script->asked[0];
    EXPECT_EQ(asked.message, QString("Select Firmware Update"));
    EXPECT_EQ(asked.prompt, QString("Update"));
    EXPECT_EQ(asked.allowedContentTypes, (QStringList{"fw", "part"}));
    EXPECT_FALSE(asked.allowsMultipleSelection);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(shown<quiven::UpdateController>().empty());

    // A device without an update product.
    script->response = quiven::OpenPanel::Response::ok;
    // The test does not create this file; it checks just that the path reaches the update window.
    script->urls = {QUrl::fromLocalFile("/tmp/image.fw")};
    main()->manualFirmwareUpdateMenuItemClicked(item(kUnknown));
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    // The file was accepted by the panel, so the failure comes from the device, which has no
    // product to update.
    EXPECT_EQ(alerts->shown.back().messageText, "Update Failed");
    EXPECT_EQ(alerts->shown.back().informativeText, "There was a problem starting the update.");
    EXPECT_TRUE(shown<quiven::UpdateController>().empty());

    // The portable model: the update window offers the picked file.
    quiet();
    main()->manualFirmwareUpdateMenuItemClicked(item(kTessuk));
    settleMain();
    auto windows = shown<quiven::UpdateController>();
    ASSERT_EQ(windows.size(), 1u);
    // The products, their number and then the images are asserted in turn, because each later line
    // reads through the one before.
    ASSERT_TRUE(windows[0]->allProducts);
    ASSERT_EQ(windows[0]->allProducts->size(), 1u);
    const auto& product = (*windows[0]->allProducts)[0];
    EXPECT_EQ(product.updateType, quiven::UpdateType::install);
    ASSERT_TRUE(product.images);
    // The whole list is compared, so the picked file has to be the product's single image.
    EXPECT_EQ(product.images->files, std::vector<std::filesystem::path>{"/tmp/image.fw"});
    EXPECT_TRUE(alerts->shown.empty());
    // The window is closed and the main loop settled before teardown, so that no update window
    // carries over.
    windows[0]->window()->close();
    settleMain();
}

TEST_F(DeviceSheets, CaptureAsksTheLogServicesQuestion)
{
    std::vector<quiven::LogCapturer::Target> targets;
    quiven::LoggerService::shared().setCapturerFactory([&](quiven::LogCapturer::Target target) {
        targets.push_back(target);
        return std::make_shared<RecordingCapturer>();
    });
    // The answer is set before the click, since the question may be answered as soon as it is
    // shown. The third button is the one that leads to a capturer for this device.
    alerts->answers = {quiven::kAlertThirdButtonReturn};
    main()->captureMenuItemClicked(item(kTessuk));
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown[0].windowTitle, "Capture Logs");
    EXPECT_NE(alerts->shown[0].messageText.find("Tessuk"), std::string::npos);
    // Exactly one capturer was asked for, and its target names the clicked device and the client
    // to read from.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].fguid, kTessuk);
    EXPECT_EQ(targets[0].dataSource, client);
}

}  // namespace shell_test
