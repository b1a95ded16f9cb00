// The driver client's user interface in the main window: the update notices, the alerts of
// taking devices out of use with the device's words, and the backup of recovery keys through the
// stand-in's key backup into the keychain.
#include "UserInterfaceFixture.h"

#include "foundation/DisplayNames.h"
#include "ui/dialogs/DisconnectAlerts.h"
#include "update/UpdateError.h"
#include "update/UpdateProduct.h"
#include "support/LayoutFaults.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

namespace shell_test {

using quiven::KeychainItem;
using quiven::ModalResponse;
using quiven::Preferences;

namespace {

// Calls the user interface in the two ways the tests need: from a foreign thread for update
// notices, and with a completion awaited on the main thread for key backups.
class DriverUserInterface : public UserInterfaceFixture {
protected:
    // Builds one product at 2.4.1-311 with 2.5.0-320 as its chosen image. The image is filled in
    // by hand, so no catalogue has to be asked. Each call makes a new product; if that fails, the
    // expectation is recorded and the list is empty, since a fatal assertion cannot be used in a
    // function that returns a value.
    std::vector<quiven::UpdateProduct> products() const
    {
        auto product = quiven::UpdateProduct::make(quiven::FirmwareAPIImageName::macOS, "quiven-macOS-2.4.1-311",
                                                   std::nullopt, "host", client);
        EXPECT_TRUE(product);
        if (product) {
            product->chosenImage = quiven::FirmwareAPIMetadata{};
            product->chosenImage->name = quiven::FirmwareAPIImageName::macOS;
            product->chosenImage->version = "2.5.0-320";
            product->chosenImage->buildAttrs = {quiven::FirmwareAPISuffixBuildAttr::releaseBuild};
        }
        return product ? std::vector<quiven::UpdateProduct>{*product} : std::vector<quiven::UpdateProduct>{};
    }
    // Finds the window by object name among the visible ones, so a window that is closed but not
    // yet deleted counts as gone.
    static QDialog* updateWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "updateWindow" && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }
    // Calls the user interface from a thread of its own, as the update checker does.
    void fromAnotherThread(const std::function<void(quiven::UserInterface&)>& call)
    {
        // Holds its own reference to the delegate for the length of the call.
        auto ui = client->uiDelegate();
        ASSERT_TRUE(ui);
        // The main thread is blocked until the call returns, so the call must not wait for the
        // main thread. Work that it queued there runs in settleMain afterwards.
        std::thread([&] { call(*ui); }).join();
        settleMain();
    }
    // Backs up and waits for the completion; how many alerts had been shown by then.
    size_t backUp(const std::string& fguid, const std::optional<std::string>& nguid,
                  const std::optional<std::string>& password, bool devicePassword)
    {
        // The completion writes to these locals by reference, which is why the function waits for
        // it before returning. They need no lock, because the completion runs on the main thread,
        // where the wait runs too.
        bool done = false;
        size_t alertsAtCompletion = 0;
        client->uiDelegate()->backupContainerKeys(fguid, nguid, password, devicePassword, [&] {
            EXPECT_TRUE(platform::dispatch::Queue::main().isCurrent());
            // Taken at the moment of completion to fix the order: an alert shown before it gives
            // 1, one shown only afterwards gives 0.
            alertsAtCompletion = alerts->shown.size();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return alertsAtCompletion;
    }
};

}  // namespace

TEST_F(DriverUserInterface, UpdatesFoundWhileASetUpOrRecoveryWindowIsOpenOpenNothing)
{
    // Whole seconds, as the preference keeps them exactly.
    const auto earlier = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - std::chrono::hours(30));
    // One flag at a time, each cleared again at the end of its round, so every one of the three
    // has to hold back the window by itself.
    for (bool* flag : {&delegate->deviceSetupWindowOpen, &delegate->dfuWindowOpen, &delegate->updateWindowOpen}) {
        // Set to thirty hours ago, so that a notice that wrongly recorded the present time would
        // be told apart from an untouched value.
        Preferences::quivenUpdateAvailable().setWrappedValue(earlier);
        *flag = true;
        fromAnotherThread([&](quiven::UserInterface& ui) { ui.updatesAvailable(products(), client); });
        EXPECT_EQ(updateWindow(), nullptr);
        EXPECT_EQ(Preferences::quivenUpdateAvailable().wrappedValue(), earlier);
        *flag = false;
    }
}

TEST_F(DriverUserInterface, UpdatesFoundWithNoWindowOpenShowTheUpdateWindowAndRecordTheTime)
{
    // Emptied first, so that a time found below can only come from this notice.
    Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
    const auto before = std::chrono::system_clock::now();
    fromAnotherThread([&](quiven::UserInterface& ui) { ui.updatesAvailable(products(), client); });
    QDialog* window = updateWindow();
    ASSERT_NE(window, nullptr);
    // This is the same flag that holds back further windows in the test above, so it has to be set
    // as long as this window is open.
    EXPECT_TRUE(delegate->updateWindowOpen);
    const auto when = Preferences::quivenUpdateAvailable().wrappedValue();
    ASSERT_TRUE(when);
    // One second of slack, since the preference keeps whole seconds: with before at 10.7 s the
    // stored time may read 10 s, and 10 + 1 is not below 10.7.
    EXPECT_GE(*when + std::chrono::seconds(1), before);
    EXPECT_LE(*when, std::chrono::system_clock::now() + std::chrono::seconds(1));

    // The chosen image's version under its caption, the suite's own named for this platform.
    const auto* newVersion = window->findChild<QLabel*>("newVersionField");
    ASSERT_NE(newVersion, nullptr);
    // The product keeps the image under its macOS name, while the label shows the same version
    // under the Linux one. Checking both proves that the change is made for display and not in the
    // data.
    EXPECT_EQ(quiven::fullVersion(*products()[0].chosenImage), "quiven-macOS-2.5.0-320+R") << "as the cloud names it";
    EXPECT_EQ(newVersion->text().toStdString(), "quiven-linux-2.5.0-320+R");
    EXPECT_FALSE(newVersion->text().isEmpty());
    EXPECT_FALSE(newVersion->isHidden());

    quiven::test::checkLayout(*window, "update-window");
    QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / "update-window.png").string())));

    // Closed, it is no longer open.
    window->close();
    // Awaited, because the flag and the window need not be settled the moment close() returns.
    EXPECT_TRUE(waitUntil([&] { return !delegate->updateWindowOpen && !updateWindow(); }));
}

TEST_F(DriverUserInterface, AFailedCheckForgetsTheUpdatesAndAlertsOnlyWhenItDoesNotNotify)
{
    const auto error = quiven::UpdateError::updateCheck("the catalogue is not reachable");
    // The outcome differs only in the alert: the stored time is forgotten in both rounds.
    for (bool notify : {true, false}) {
        SCOPED_TRACE(notify);
        alerts->shown.clear();
        // A time is stored in each round, so that finding none afterwards shows that the failed
        // check removed it.
        Preferences::quivenUpdateAvailable().setWrappedValue(std::chrono::system_clock::now());
        fromAnotherThread([&](quiven::UserInterface& ui) { ui.updateCheckFailed(notify, error); });
        // With notify the condition holds at once, as there is nothing to wait for; settleMain
        // then gives an unwanted alert the chance to appear before the list is found empty.
        EXPECT_TRUE(waitUntil([&] { return notify || !alerts->shown.empty(); }));
        settleMain();
        EXPECT_EQ(Preferences::quivenUpdateAvailable().wrappedValue(), std::nullopt);
        if (notify) {
            EXPECT_TRUE(alerts->shown.empty());
        } else {
            ASSERT_EQ(alerts->shown.size(), 1u);
            EXPECT_EQ(alerts->shown[0].messageText, "Update Failed");
            EXPECT_EQ(alerts->shown[0].informativeText, error.localizedDescription());
        }
    }
}

TEST_F(DriverUserInterface, DisconnectQuestionsAndReportShowTheDevicesWordsAndGiveTheAnswer)
{
    const auto hwconf = client->getHWConfForDevice(kDorvex);
    const auto fwinfo = client->getFWInfoForDevice(kDorvex);
    auto ui = client->uiDelegate();
    struct Case {
        const char* name;
        // Run only when the loop reaches the case, so each alert falls into a list that was just
        // cleared. The lambdas capture by reference and must not outlive this test.
        std::function<ModalResponse()> ask;
        // Made by calling DisconnectAlerts directly with the same arguments, so the test compares
        // what is shown with the source of the words and does not repeat them.
        quiven::Alert expected;
        long pressed;
        ModalResponse answer;
    };
    const std::vector<Case> cases = {
        {"disconnect, OK", [&] { return ui->confirmDisconnect(hwconf, fwinfo, kDorvex); },
         quiven::DisconnectAlerts::confirmDisconnect(hwconf, fwinfo, kDorvex), 1001, ModalResponse::alertSecondButtonReturn},
        {"disconnect, Cancel", [&] { return ui->confirmDisconnect(hwconf, fwinfo, kDorvex); },
         quiven::DisconnectAlerts::confirmDisconnect(hwconf, fwinfo, kDorvex), 1000, ModalResponse::alertFirstButtonReturn},
        {"all devices", [&] { return ui->confirmDisconnect(std::nullopt, std::nullopt, quiven::invalidGUID()); },
         quiven::DisconnectAlerts::confirmDisconnect(std::nullopt, std::nullopt, quiven::invalidGUID()), 1001,
         ModalResponse::alertSecondButtonReturn},
        {"daisy chain", [&] { return ui->confirmDaisyChain(hwconf, fwinfo, kDorvex); },
         quiven::DisconnectAlerts::confirmDaisyChain(hwconf, fwinfo, kDorvex), 1001, ModalResponse::alertSecondButtonReturn},
        {"finished",
         [&] {
             // The report returns nothing, so the first button's value is given in its place to
             // fit the table; what counts in this case is the alert shown.
             ui->disconnectFinished(hwconf, fwinfo, kDorvex, std::nullopt);
             return ModalResponse::alertFirstButtonReturn;
         },
         quiven::DisconnectAlerts::disconnectFinished(hwconf, fwinfo, kDorvex, std::nullopt), 1000,
         ModalResponse::alertFirstButtonReturn},
    };
    const std::string name = quiven::deviceName(hwconf, fwinfo, kDorvex);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts->shown.clear();
        // Has to be in place before ask(), which returns only once the alert has been answered.
        alerts->answers = {c.pressed};
        EXPECT_EQ(c.ask(), c.answer);
        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown[0].messageText, c.expected.messageText);
        EXPECT_EQ(alerts->shown[0].informativeText, c.expected.informativeText);
        EXPECT_EQ(alerts->shown[0].buttons.size(), c.expected.buttons.size());
    }
    // Comparing with DisconnectAlerts alone would also pass if the name were lost there, so the
    // device's name is looked for in the text itself.
    EXPECT_NE(quiven::DisconnectAlerts::confirmDisconnect(hwconf, fwinfo, kDorvex).messageText.find(name),
              std::string::npos);
}

TEST_F(DriverUserInterface, OneContainersKeyIsBackedUpWhateverThePasswordKind)
{
    // The device password opens every container of the device, its own password Finance alone.
    const std::string finance = guid(kDorvex, "Finance");
    // For false the container's own password is sent, for true the device's. Naming the container
    // leaves out the selection by password kind, so both have to store a key.
    for (bool device : {false, true}) {
        SCOPED_TRACE(device);
        // Without this the second round would find the key of the first and pass even if it stored
        // nothing.
        forgetSecrets(finance);
        harness->requests().clear();
        EXPECT_EQ(backUp(kDorvex, finance, device ? kDevicePassword : kFinancePassword, device), 0u);
        // Read with the next line: one backup in all and one for Finance, so no other container
        // was asked.
        EXPECT_EQ(backups(), 1u);
        EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 1u);
        const auto key = keychain(finance, KeychainItem::containerKey);
        ASSERT_TRUE(key);
        // rfind from position 0 can only match at the start, so this checks the prefix of the
        // stored key and leaves the rest open.
        EXPECT_EQ(key->rfind("qvkb1.", 0), 0u);
    }
}

TEST_F(DriverUserInterface, ADevicePasswordBacksUpOnlyTheContainersThatInheritIt)
{
    // Projects and Scratch have no password, Finance its own; only Archive inherits.
    EXPECT_EQ(backUp(kDorvex, std::nullopt, kDevicePassword, true), 0u);
    // The other three are left out before anything is sent: one request reached the device, not
    // four of which three were refused. So no alert appears either.
    EXPECT_EQ(backups(), 1u);
    EXPECT_EQ(backups(nsid(kDorvex, "Archive")), 1u);
    for (const char* name : {"Projects", "Finance", "Scratch"})
        EXPECT_FALSE(keychain(guid(kDorvex, name), KeychainItem::containerKey)) << name;
    EXPECT_TRUE(keychain(guid(kDorvex, "Archive"), KeychainItem::containerKey));
    EXPECT_TRUE(alerts->shown.empty());

    // The portable model's passkey container is skipped, its inherited one backed up.
    harness->requests().clear();
    // This device has no password, so none is passed; the device flag alone makes the selection,
    // and the container that inherits still qualifies.
    EXPECT_EQ(backUp(kTessuk, std::nullopt, std::nullopt, true), 0u);
    EXPECT_EQ(backups(), 1u);
    EXPECT_EQ(backups(nsid(kTessuk, "Loose")), 1u);
    EXPECT_TRUE(keychain(guid(kTessuk, "Loose"), KeychainItem::containerKey));
    EXPECT_FALSE(keychain(guid(kTessuk, "Travel"), KeychainItem::containerKey));
}

TEST_F(DriverUserInterface, ARefusedBackupIsLoggedTheOthersAreStoredAndOneAlertComesBeforeTheCompletion)
{
    // Without the filter every container is backed up with Finance's password: the device
    // refuses the one backup it is told to fail, and Archive's, whose password is the device's.
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 0xE7}})
                     .contains("error"));
    // The 1 is the number of alerts at the time of completion, so the user is told before the
    // caller goes on.
    EXPECT_EQ(backUp(kDorvex, std::nullopt, kFinancePassword, false), 1u);
    // All four containers are tried: a refusal does not end the run for those that follow.
    EXPECT_EQ(backups(), 4u);
    size_t stored = 0;
    for (const char* name : {"Projects", "Finance", "Archive", "Scratch"})
        stored += keychain(guid(kDorvex, name), KeychainItem::containerKey) ? 1 : 0;
    // Four tried less two refused. Had the injected failure fallen on Archive, which is refused
    // anyway, three would be stored.
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(logged("key backup failed for "), 2u);
    // Only Archive is named, as its refusal follows from the password; which container the
    // injected failure hits is not fixed here.
    EXPECT_TRUE(anyLogged("key backup failed for " + guid(kDorvex, "Archive") + ": "));
    // Two refusals still make one alert, so the user is not asked to dismiss one for each
    // container.
    ASSERT_EQ(alerts->shown.size(), 1u);
    const std::string& message = alerts->shown[0].messageText;
    EXPECT_EQ(message.rfind("Recovery keys were not saved to the keyring: ", 0), 0u) << message;
    ASSERT_EQ(alerts->shown[0].buttons.size(), 1u);
    EXPECT_EQ(alerts->shown[0].buttons[0].title, "OK");
    EXPECT_EQ(alerts->shown[0].windowTitle, "");
    // No password in any line.
    EXPECT_FALSE(anyLogged(kFinancePassword));
}

TEST_F(DriverUserInterface, NoContainerListAlertsThatTheContainerIsMissingAndSendsNothing)
{
    // Even with no list to work through the completion is called, and the alert comes before it;
    // otherwise backUp would wait in vain.
    EXPECT_EQ(backUp(kUnknown, std::nullopt, kDevicePassword, true), 1u);
    EXPECT_EQ(backups(), 0u);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "Recovery keys were not saved to the keyring: The quiven container is not present.");
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::critical) << "a failure";
}

}  // namespace shell_test
