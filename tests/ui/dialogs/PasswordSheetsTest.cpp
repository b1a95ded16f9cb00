// The change password and enter password sheets over the main window, through the real driver
// client, the stand-in's password checks and changes and the test process's keychain: the two
// modes of each, the password rule, errors shown in the sheet, what the keychain keeps (and never
// keeps: a device password under a container's account, a password the device refused), the key
// backup, the answer of the enter password sheet and the sheets' return codes.
#include "UserInterfaceFixture.h"

#include "platform/security/SecItem.h"
#include "ui/dialogs/views/ChangePasswordController.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "support/LayoutFaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dialogs_test {

using quiven::ChangePasswordController;
using quiven::EnterPasswordViewController;
using quiven::KeychainItem;
using quiven::ModalResponse;
using quiven::StoragePasswordState;
using shell_test::kDevicePassword;
using shell_test::kFinancePassword;
using shell_test::PasswordAnswer;

namespace {

// Twelve characters with a capital, small letters and a digit, so it passes the password rule and
// a change that uses it gets as far as the device.
constexpr const char* kNewPassword = "N3w-password";
constexpr const char* kWrong = "Wr0ng-guess";

// One open sheet and the code it ended with (-1 while open).
template <class Controller>
struct Open {
    // Not owned: it stays null when the sheet could not be built, which is why the tests assert on
    // it before they touch any field.
    Controller* controller = nullptr;
    // Turns null by itself when Qt destroys the dialog, so a sheet that is already gone leaves no
    // dangling pointer behind.
    QPointer<QDialog> dialog;
    // Shared rather than a plain member because the record is returned by value while the sheet's
    // completion closure keeps its own reference. The tests expect 0 from a cancel and 1 from a
    // success, so -1 cannot be mistaken for either.
    std::shared_ptr<std::atomic<int>> code = std::make_shared<std::atomic<int>>(-1);
};

// Drives the controllers directly and then waits on what they leave behind: the sheet's code, the
// keychain items, the alerts and the requests the device recorded. Sheets opened through begin()
// are remembered in `open`, so a test that stops halfway still has them destroyed in TearDown.
class PasswordSheets : public shell_test::UserInterfaceFixture {
protected:
    void SetUp() override
    {
        UserInterfaceFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // looked for here before the GUID lookups rely on the device being there.
        if (HasFatalFailure())
            return;
        // The two containers stand for the two cases: Finance opens with its own kFinancePassword,
        // Archive inherits the device password.
        finance = guid(kDorvex, "Finance");
        archive = guid(kDorvex, "Archive");
    }
    void TearDown() override
    {
        // Whatever a test typed never reaches a log line.
        for (const char* secret : {kDevicePassword, kFinancePassword, kNewPassword, kWrong})
            EXPECT_FALSE(anyLogged(secret)) << secret;
        // The refusal is armed through a free function outside the fixture, so a code that a test
        // armed but did not use up could otherwise hit a keychain write of the next test. Zero is
        // the success status.
        platform::security::refuseNextAddOrUpdate(0);
        // Work already posted to the main queue runs while the dialogs it may refer to still
        // exist; only then are they deleted.
        settleMain();
        // The QPointer is read afresh on each turn, so a dialog that has already been destroyed
        // comes out as null and is skipped instead of being deleted twice.
        for (QDialog* d : open)
            if (d)
                delete d;
        open.clear();
        // Runs whatever the deletions posted before the base class takes down the window and
        // client that the sheets were using.
        settleMain();
        UserInterfaceFixture::TearDown();
    }

    static std::filesystem::path dialogShots()
    {
        std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "dialogs";
        // Succeeds without complaint when the directory is already there, so every picture may
        // call this.
        std::filesystem::create_directories(dir);
        return dir;
    }
    void save(const char* name)
    {
        // Lets pending layout and paint events finish, so that both the layout check and the
        // picture see the sheet in its final shape.
        QCoreApplication::processEvents();
        quiven::test::checkShownWindows(name);
        // A failed write ends only this helper: the test that called it carries on, but is marked
        // as failed.
        ASSERT_TRUE(picture().save(QString::fromStdString((dialogShots() / (std::string(name) + ".png")).string())));
    }

    template <class Controller>
    void begin(Open<Controller>& sheet, QDialog* dialog)
    {
        sheet.dialog = dialog;
        open.push_back(dialog);
        // The closure copies the shared code, not the reference to `sheet`, which may be a local
        // that has been returned by the time the response arrives.
        quiven::kit::beginSheet(window(), dialog, [code = sheet.code](int response) { code->store(response); });
        QCoreApplication::processEvents();
    }
    // The change password sheet of the device, or of the container.
    Open<ChangePasswordController> change(const std::optional<std::string>& nguid)
    {
        Open<ChangePasswordController> sheet;
        quiven::WindowController* wc = quiven::StoryboardManager::instantiateWindowController(
            quiven::StoryboardName::changePassword, quiven::SceneIdentifier::changePasswordController);
        // EXPECT with an early return, because gtest's ASSERT macros work only in functions
        // returning void. The caller sees the failure as a null controller.
        EXPECT_TRUE(wc);
        if (!wc)
            return sheet;
        sheet.controller = dynamic_cast<ChangePasswordController*>(wc->contentViewController());
        // The inputs are set before begin() shows the sheet, since its mode follows from them: no
        // container GUID gives the device sheet, a GUID gives the container's.
        sheet.controller->fguid = kDorvex;
        sheet.controller->nguid = nguid;
        sheet.controller->dataSource = client;
        // Makes the dialog own its window controller, so deleting the dialog in TearDown frees
        // both and the controller lives as long as its sheet can call it.
        wc->setParent(wc->window());
        begin(sheet, wc->window());
        return sheet;
    }
    // Types into the change sheet and applies.
    static void apply(ChangePasswordController& c, const std::string& current, const std::string& next,
                      const std::string& again)
    {
        c.authPassword->setText(QString::fromStdString(current));
        c.newPassword->setText(QString::fromStdString(next));
        c.confirmPassword->setText(QString::fromStdString(again));
        // Calls the handler itself, so no event loop turn passes between the call and the caller's
        // next line. Tests use this to look at the state while a change is still under way.
        c.applyButtonClicked();
    }
    // The enter password sheet for the container, answering into the record.
    Open<EnterPasswordViewController> enter(const std::string& nguid, StoragePasswordState state, bool forDelete,
                                            const std::shared_ptr<PasswordAnswer>& answer)
    {
        Open<EnterPasswordViewController> sheet;
        QDialog* dialog = EnterPasswordViewController::makeWindow(kDorvex, nguid, state, forDelete, client, recorder(answer));
        EXPECT_TRUE(dialog);
        if (!dialog)
            return sheet;
        // The factory returns only the dialog, so the controller is fetched from among its child
        // objects. It belongs to the dialog and goes away with it.
        sheet.controller = dialog->findChild<EnterPasswordViewController*>();
        begin(sheet, dialog);
        return sheet;
    }
    template <class Controller>
    bool ended(const Open<Controller>& sheet, int code)
    {
        // False both when the sheet is still open after the wait and when it ended with another
        // code. Waiting for any code but -1 first lets a wrong one fail at once instead of running
        // into the timeout.
        return waitUntil([&] { return sheet.code->load() != -1; }) && sheet.code->load() == code;
    }
    // The error text shown in the sheet, once it is shown.
    static std::string shownError(QLabel* text)
    {
        // Waits for visibility only, so an error left over from an earlier attempt would be
        // returned straight away. Callers that try twice on one sheet depend on the new attempt
        // having hidden the old text.
        if (!waitUntil([&] { return text->isVisible(); }))
            return "(none shown)";
        return text->text().toStdString();
    }
    // Attaches the container with the password, after detaching it when it is attached; the error.
    std::optional<std::string> attachWith(const std::string& nguid, const std::string& password, bool isDevice)
    {
        // Both records are shared with the callbacks, so a reply that comes after the wait has
        // given up still writes to live memory.
        auto done = std::make_shared<std::atomic<int>>(0);
        auto error = std::make_shared<std::optional<std::string>>();
        // Without the detach, a container left open by an earlier call would not put the given
        // password to the test. The flag has two stages, 1 for detached and 2 for the attach
        // reply, so the second wait cannot be satisfied by the first reply.
        if (client->isContainerAttached(kDorvex, nguid)) {
            client->detachContainerOnDevice(kDorvex, nguid, [done](auto, auto) { done->store(1); });
            EXPECT_TRUE(waitUntil([&] { return done->load() == 1; }));
        }
        client->attachContainerOnDevice(kDorvex, nguid, password, isDevice, false,
                                        [done, error](std::optional<std::string>, std::optional<quiven::LocalizedError> e) {
                                            // The error is stored before the flag is raised: once
                                            // the waiting thread reads 2, the text is complete and
                                            // may be read without a lock.
                                            if (e)
                                                *error = e->localizedDescription();
                                            done->store(2);
                                        });
        EXPECT_TRUE(waitUntil([&] { return done->load() == 2; }));
        // An empty optional means the device took the password, so tests compare with std::nullopt
        // for success.
        return *error;
    }

    // The password changes (AUTH, CDW10 2) the device received.
    size_t changes()
    {
        size_t n = 0;
        // Counts everything recorded since the list was last cleared. cdw[0] holds CDW10, and the
        // condition binds before the `?`, so a request adds 1 only when opcode and action both
        // match.
        for (const auto& r : harness->requests().all())
            n += r.opcode == 0xE7 && r.cdw[0] == 2 ? 1 : 0;
        return n;
    }

    std::string finance, archive;
    // Holds the sheets for TearDown only; the tests work through their own Open record.
    std::vector<QPointer<QDialog>> open;
};

}  // namespace

// ---- Change password

TEST_F(PasswordSheets, TheTwoModesOfTheChangeSheet)
{
    auto device = change(std::nullopt);
    ASSERT_TRUE(device.controller);
    ChangePasswordController& d = *device.controller;
    EXPECT_EQ(d.forDevice, true);
    EXPECT_EQ(d.passwordTitle->text(), "Change password for device “Dorvex”");
    EXPECT_FALSE(d.isDeviceCheck->isVisible());
    // QRect::bottom() is the last row inside the rectangle, so one more is taken off to get the
    // free rows between the fields. With the upper field at 100 and 22 high, bottom is 121, and a
    // lower field at 132 gives 132 - 121 - 1 = 10.
    EXPECT_EQ(d.newPassword->geometry().top() - d.authPassword->geometry().bottom() - 1, 10);
    EXPECT_TRUE(d.passwordRequirements->text().startsWith("Your password must be at least 8"));
    EXPECT_FALSE(d.alertText->isVisible());
    EXPECT_FALSE(d.alertImage->isVisible());
    save("change-password-device");
    d.cancelButtonClicked();
    // Waiting for the end here means the device sheet is finished before the container sheet opens
    // over the same window.
    EXPECT_TRUE(ended(device, 0));

    auto container = change(finance);
    ASSERT_TRUE(container.controller);
    ChangePasswordController& c = *container.controller;
    EXPECT_EQ(c.forDevice, false);
    EXPECT_EQ(c.passwordTitle->text(), "Change password for container “Finance”");
    EXPECT_TRUE(c.isDeviceCheck->isVisible());
    // Measured from the checkbox this time, because in this mode it is visible and sits between
    // the two password fields.
    EXPECT_EQ(c.newPassword->geometry().top() - c.isDeviceCheck->geometry().bottom() - 1, 30);
    save("change-password-container");
    c.cancelButtonClicked();
    EXPECT_TRUE(ended(container, 0));
}

TEST_F(PasswordSheets, TheRuleAndTheConfirmationAreCheckedBeforeTheDevice)
{
    // `what` names the case in a failure message; the other three are the new password, its
    // repetition and the error expected.
    struct Case {
        const char* what;
        std::string next, again, expected;
    };
    const std::string rule = "The password does not meet the complexity requirements.";
    const std::string match = "Passwords do not match.";
    // Each row isolates one reason. The long one is 10 + 21 + 2 = 33 characters, one over the
    // limit; \"Abcdefg1\" meets the rule with exactly 8, so only the repetition can fail it. The
    // last row breaks both and expects the rule's text, which fixes the order of the two checks.
    const std::vector<Case> cases = {
        {"7 characters", "Abcde12", "Abcde12", rule},
        {"33 characters", "Abcdefghij" + std::string(21, 'k') + "12", "Abcdefghij" + std::string(21, 'k') + "12", rule},
        {"no digit", "Abcdefghij", "Abcdefghij", rule},
        {"differs in case", "Abcdefg1", "abcdefg1", match},
        {"breaks the rule and differs", "abc", "xyz", rule},
    };
    // One sheet serves all the cases, which also shows that a rejected entry leaves it usable for
    // the next attempt.
    auto sheet = change(finance);
    ASSERT_TRUE(sheet.controller);
    ChangePasswordController& c = *sheet.controller;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        apply(c, kFinancePassword, k.next, k.again);
        // Shown on a later turn of the main queue, not at once.
        EXPECT_FALSE(c.alertText->isVisible());
        EXPECT_EQ(shownError(c.alertText), k.expected);
        EXPECT_TRUE(c.alertImage->isVisible());
        EXPECT_TRUE(c.applyButton->isEnabled());
        EXPECT_TRUE(c.cancelButton->isEnabled());
        // The typed text survives a rejection, so the user can correct it instead of starting
        // again.
        EXPECT_EQ(c.newPassword->text().toStdString(), k.next);
        EXPECT_EQ(c.confirmPassword->text().toStdString(), k.again);
    }
    // Gives a request that was wrongly sent the time to be recorded; otherwise the count of zero
    // could be read too early.
    settleMain();
    EXPECT_EQ(changes(), 0u);
    // 8 and 32 characters pass the rule: the device is asked (and refuses the wrong current one).
    for (const std::string& fits : {std::string("Abcdef12"), "Abcdefghij" + std::string(20, 'k') + "12"}) {
        // Guards the test data: 10 + 20 + 2 makes 32, and an edited literal that no longer sits on
        // a limit would stop the test here.
        ASSERT_EQ(fits.size() == 8 || fits.size() == 32, true);
        // Starts the count afresh, so the 1 expected below belongs to this length alone.
        harness->requests().clear();
        // The current password is wrong on purpose: the device is reached, yet nothing changes, so
        // the second length meets the same state as the first.
        apply(c, kWrong, fits, fits);
        EXPECT_EQ(shownError(c.alertText), "The password is incorrect.");
        EXPECT_EQ(changes(), 1u);
    }
    c.cancelButtonClicked();
    EXPECT_TRUE(ended(sheet, 0));
    EXPECT_FALSE(keychain(finance, KeychainItem::password));
    EXPECT_FALSE(keychain(finance, KeychainItem::expiredPassword));
}

TEST_F(PasswordSheets, ARefusedChangeKeepsTheFieldsAndApplyHidesTheError)
{
    auto sheet = change(std::nullopt);
    ASSERT_TRUE(sheet.controller);
    ChangePasswordController& c = *sheet.controller;
    // An empty current password goes to the device, which decides.
    apply(c, "", kNewPassword, kNewPassword);
    // Read right after apply(), before any event is processed: while the device is working the
    // sheet cannot be cancelled and the spinner runs.
    EXPECT_FALSE(c.cancelButton->isEnabled());
    EXPECT_TRUE(c.asyncSpinner->isAnimating());
    EXPECT_EQ(shownError(c.alertText), "The password is incorrect.");
    EXPECT_FALSE(c.asyncSpinner->isAnimating());
    EXPECT_EQ(c.newPassword->text(), kNewPassword);
    // The fields can be edited again once the refusal is shown.
    EXPECT_FALSE(c.authPassword->isReadOnly());
    save("change-password-error");
    // Apply again hides the error at once.
    apply(c, kWrong, kNewPassword, kNewPassword);
    // Checked before the next wait, because shownError would otherwise accept the first refusal's
    // identical text as the answer to the second attempt.
    EXPECT_FALSE(c.alertText->isVisible());
    EXPECT_FALSE(c.alertImage->isVisible());
    EXPECT_EQ(shownError(c.alertText), "The password is incorrect.");
    // Cancel after an error stores nothing.
    c.cancelButtonClicked();
    EXPECT_TRUE(ended(sheet, 0));
    // Four lookups, two accounts by two items: a refused change must leave neither a current nor
    // an expired password for the device or for Finance.
    for (const std::string& account : {std::string(kDorvex), finance})
        for (const KeychainItem* item : {&KeychainItem::password, &KeychainItem::expiredPassword})
            EXPECT_FALSE(keychain(account, *item));
    // The old device password still opens a container that inherits it, which proves on the device
    // itself that neither attempt took effect.
    EXPECT_EQ(attachWith(archive, kDevicePassword, true), std::nullopt);
}

TEST_F(PasswordSheets, ADevicePasswordChangeIsKeptAndBacksUpTheInheritingContainers)
{
    auto sheet = change(std::nullopt);
    ASSERT_TRUE(sheet.controller);
    apply(*sheet.controller, kDevicePassword, kNewPassword, kNewPassword);
    ASSERT_TRUE(ended(sheet, 1));
    EXPECT_EQ(keychain(kDorvex, KeychainItem::password), kNewPassword);
    // No device password was kept beforehand, so this value can only come from the current
    // password typed into the sheet.
    EXPECT_EQ(keychain(kDorvex, KeychainItem::expiredPassword), kDevicePassword);
    // The backup came without a container GUID: the containers that inherit the device password.
    EXPECT_GE(backups(nsid(kDorvex, "Archive")), 1u);
    // Finance has its own password, so a change of the device's one does not touch its keys.
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 0u);
    EXPECT_TRUE(keychain(archive, KeychainItem::containerKey));
    EXPECT_TRUE(alerts->shown.empty());
    // The device takes the new password, and no longer the old one.
    EXPECT_EQ(attachWith(archive, kNewPassword, true), std::nullopt);
    // The line above left Archive attached; attachWith detaches it first, so the old password is
    // really tried and refused.
    EXPECT_NE(attachWith(archive, kDevicePassword, true), std::nullopt);
}

TEST_F(PasswordSheets, AContainerPasswordChangeIsKeptUnderTheContainer)
{
    // Stored in advance so that the test covers a replacement: the new text takes the password
    // item and this one moves to the expired item.
    keep(finance, KeychainItem::password, kFinancePassword);
    auto sheet = change(finance);
    ASSERT_TRUE(sheet.controller);
    // Unticked is the starting state, so the current password typed below goes out as the
    // container's own.
    ASSERT_FALSE(sheet.controller->isDeviceCheck->isChecked());
    apply(*sheet.controller, kFinancePassword, kNewPassword, kNewPassword);
    ASSERT_TRUE(ended(sheet, 1));
    EXPECT_EQ(keychain(finance, KeychainItem::password), kNewPassword);
    EXPECT_EQ(keychain(finance, KeychainItem::expiredPassword), kFinancePassword);
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 1u);
    EXPECT_EQ(backups(nsid(kDorvex, "Archive")), 0u);
    EXPECT_TRUE(keychain(finance, KeychainItem::containerKey));
    // A change made for one container leaves the device's account empty.
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_EQ(attachWith(finance, kNewPassword, false), std::nullopt);
}

TEST_F(PasswordSheets, WithTheDevicePasswordNoDevicePasswordLandsUnderTheContainer)
{
    // Needed to tell the two candidates for the expired item apart: the stored container password
    // and the device password typed as authorisation.
    keep(finance, KeychainItem::password, kFinancePassword);
    auto sheet = change(finance);
    ASSERT_TRUE(sheet.controller);
    // Declares the current password to be the device's, while the password being changed is still
    // the container's.
    sheet.controller->isDeviceCheck->setChecked(true);
    apply(*sheet.controller, kDevicePassword, kNewPassword, kNewPassword);
    ASSERT_TRUE(ended(sheet, 1));
    EXPECT_EQ(keychain(finance, KeychainItem::password), kNewPassword);
    // The replaced password is the container's stored one, not the device password typed.
    EXPECT_EQ(keychain(finance, KeychainItem::expiredPassword), kFinancePassword);
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_EQ(attachWith(finance, kNewPassword, false), std::nullopt);
}

TEST_F(PasswordSheets, ARefusedSaveIsAlertedAndTheSheetStillEndsOK)
{
    // Nothing stored for the container: the first keychain write is the new password.
    auto sheet = change(finance);
    ASSERT_TRUE(sheet.controller);
    sheet.controller->isDeviceCheck->setChecked(true);
    // Armed after the sheet is open and directly before the change, as it refuses just the next
    // write; an earlier write would use it up.
    platform::security::refuseNextAddOrUpdate(-25308);
    apply(*sheet.controller, kDevicePassword, kNewPassword, kNewPassword);
    ASSERT_TRUE(ended(sheet, 1));
    // The alert is waited for separately, as the sheet's end does not promise that it has been
    // shown yet.
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    // A second alert would have time to turn up here, which gives the exact count below its
    // meaning.
    settleMain();
    ASSERT_EQ(alerts->shown.size(), 1u);
    const std::string prefix = "Container password changed, but the password was not saved to the keyring: ";
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the prefix. The size check after it asks for a reason following the colon, without
    // fixing its wording.
    EXPECT_EQ(alerts->shown[0].messageText.rfind(prefix, 0), 0u) << alerts->shown[0].messageText;
    EXPECT_GT(alerts->shown[0].messageText.size(), prefix.size());
    EXPECT_TRUE(alerts->shown[0].windowTitle.empty());
    EXPECT_FALSE(keychain(finance, KeychainItem::password));
    // Nothing was stored for Finance, so there is no replaced password to retire, and the device
    // password typed must not turn up here in its place.
    EXPECT_FALSE(keychain(finance, KeychainItem::expiredPassword));
    // The change stands on the device, and its keys were backed up.
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 1u);
    EXPECT_EQ(attachWith(finance, kNewPassword, false), std::nullopt);
}

TEST_F(PasswordSheets, TheChangeSheetDoesNothingWhenNotShownAsASheet)
{
    // Built on its own, without a window controller or beginSheet, so there is no sheet to end.
    ChangePasswordController c;
    c.fguid = kDorvex;
    c.dataSource = client;
    // The fields come into being with the view, so it has to be loaded before apply() writes into
    // them.
    c.loadViewIfNeeded();
    apply(c, kDevicePassword, kNewPassword, kNewPassword);
    c.cancelButtonClicked();
    // Errors appear on a later turn of the main queue, so the checks below would prove little
    // without letting it run first.
    settleMain();
    EXPECT_FALSE(c.alertText->isVisible());
    EXPECT_TRUE(c.applyButton->isEnabled());
    EXPECT_EQ(changes(), 0u);
}

// ---- Enter password

TEST_F(PasswordSheets, OnlyAnInheritedContainerAsksForTheDevicePassword)
{
    struct Case {
        const char* what;
        StoragePasswordState state;
        // True when the sheet should ask for the device password alone, with no choice offered.
        bool deviceMode;
    };
    const std::vector<Case> cases = {{"none", StoragePasswordState::none, false},
                                     {"custom", StoragePasswordState::custom, false},
                                     {"passkey", StoragePasswordState::passkey, false},
                                     {"inherited", StoragePasswordState::inherited, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto answer = std::make_shared<PasswordAnswer>();
        // Archive for the inherited case and Finance for the rest, so the name expected in the
        // body text changes with the mode.
        auto sheet = enter(k.deviceMode ? archive : finance, k.state, false, answer);
        ASSERT_TRUE(sheet.controller);
        EnterPasswordViewController& e = *sheet.controller;
        EXPECT_EQ(e.titleField->text(), k.deviceMode ? "Enter device password" : "Enter container or device password");
        EXPECT_EQ(e.passwordLabel->text(), k.deviceMode ? "Device password" : "Password");
        EXPECT_EQ(e.devicePasswordRadio->isVisible(), !k.deviceMode);
        EXPECT_EQ(e.unlockLabel->isVisible(), !k.deviceMode);
        EXPECT_EQ(e.isDevice(), k.deviceMode);
        EXPECT_EQ(e.bodyField->text().toStdString(),
                  std::string("Unlock container “") + (k.deviceMode ? "Archive" : "Finance") + "” to mount its volume(s).");
        if (k.deviceMode) {
            EXPECT_EQ(e.passwordField->geometry().top() - e.bodyField->geometry().bottom() - 1, 20);
            save("enter-password-device");
        } else {
            // The radio button is mapped into the controller's coordinates, since its own geometry
            // is relative to its parent. Its height as y is the first row below it, so no further
            // 1 is taken off: at 50 and 20 high it gives 70, and a field at 84 is 14 away.
            const QPoint radio = e.devicePasswordRadio->mapTo(&e, QPoint(0, e.devicePasswordRadio->height()));
            const QPoint unlock = e.unlockLabel->mapTo(&e, QPoint(0, 0));
            EXPECT_EQ(e.passwordField->geometry().top() - radio.y(), 14);
            EXPECT_EQ(unlock.y() - e.bodyField->geometry().bottom() - 1, 20);
            // Three of the cases share this look, so one picture is enough and they do not
            // overwrite each other's file.
            if (k.state == StoragePasswordState::custom)
                save("enter-password-container");
        }
        // The choices exclude each other.
        e.devicePasswordRadio->click();
        EXPECT_FALSE(e.containerPasswordRadio->isChecked());
        // Clicking the second choice after the first covers both directions: each button is seen
        // to go off when the other is chosen. In device mode this runs on hidden buttons, which
        // click() allows.
        e.containerPasswordRadio->click();
        EXPECT_FALSE(e.devicePasswordRadio->isChecked());
        e.cancelButtonClicked();
        EXPECT_TRUE(ended(sheet, 0));
        // A cancel is answered too, with no password and the device flag false, even in the mode
        // that asks for the device's password.
        expectAnswer(answer, ModalResponse::cancel, std::nullopt, false);
    }
    // Opening, switching and cancelling sent no password check to the device in any of the four
    // cases.
    EXPECT_EQ(checks(), 0u);
}

TEST_F(PasswordSheets, AWrongPasswordIsShownAndOnlyTheRefusedStoredOneRetired)
{
    // A stored password that was never tried stays; a stored one that was the refused text is
    // retired to the expired item, not lost.
    keep(finance, KeychainItem::password, kFinancePassword);
    auto answer = std::make_shared<PasswordAnswer>();
    auto sheet = enter(finance, StoragePasswordState::custom, false, answer);
    ASSERT_TRUE(sheet.controller);
    EnterPasswordViewController& e = *sheet.controller;
    e.passwordField->setText(kWrong);
    e.okButtonClicked();
    // Off as soon as the check starts, so a second click cannot send another one while the first
    // is pending.
    EXPECT_FALSE(e.okButton->isEnabled());
    EXPECT_EQ(shownError(e.errorLabel), "The password is incorrect.");
    EXPECT_TRUE(e.errorImage->isVisible());
    EXPECT_TRUE(e.okButton->isEnabled());
    EXPECT_TRUE(e.cancelButton->isEnabled());
    EXPECT_EQ(e.passwordField->text(), kWrong);
    save("enter-password-error");
    // The stored password differs from the refused text, so the refusal says nothing about it and
    // it stays where it is.
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_FALSE(keychain(finance, KeychainItem::expiredPassword));
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::expiredPassword));
    // A refusal does not answer the caller: the sheet stays open for another try, and the answer
    // comes with a success or a cancel.
    EXPECT_EQ(answer->count(), 0);

    // The device password typed as the device's and refused, the stored one being that text.
    keep(kDorvex, KeychainItem::password, kWrong);
    // The password field still holds kWrong from the first attempt, so switching the choice is
    // enough to send the same text as the device's password.
    e.devicePasswordRadio->click();
    e.okButtonClicked();
    EXPECT_FALSE(e.errorLabel->isVisible());
    EXPECT_EQ(shownError(e.errorLabel), "The password is incorrect.");
    // The stored device password was the refused text: it is kept as the expired one.
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_EQ(keychain(kDorvex, KeychainItem::expiredPassword), kWrong);
    // The second refusal concerned the device's account, so the container's stored password is
    // left alone.
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_EQ(answer->count(), 0);
    EXPECT_EQ(backups(), 0u);
    e.cancelButtonClicked();
    EXPECT_TRUE(ended(sheet, 0));
}

TEST_F(PasswordSheets, NoChoiceOnCountsAsTheContainersPasswordForAMount)
{
    auto answer = std::make_shared<PasswordAnswer>();
    auto sheet = enter(finance, StoragePasswordState::custom, false, answer);
    ASSERT_TRUE(sheet.controller);
    EnterPasswordViewController& e = *sheet.controller;
    e.containerPasswordRadio->setChecked(false);
    e.devicePasswordRadio->setChecked(false);
    EXPECT_FALSE(e.isDevice());
    // The answer is on the queue before the sheet ends: the queue, drained when it ends, has run it.
    auto atEnd = std::make_shared<std::atomic<int>>(-1);
    QObject::connect(sheet.dialog, &QDialog::finished, sheet.dialog, [this, answer, atEnd](int) {
        // The empty block returns only after everything queued before it has run. An answer queued
        // ahead of the sheet's end is therefore counted as 1 here, while one queued later would
        // still read 0.
        client->notificationQueue().sync([] {});
        atEnd->store(answer->count());
    });
    e.passwordField->setText(kFinancePassword);
    e.okButtonClicked();
    ASSERT_TRUE(ended(sheet, 1));
    // A remaining -1 would mean that the finished handler did not run at all.
    EXPECT_EQ(atEnd->load(), 1);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 1u);
    EXPECT_TRUE(keychain(finance, KeychainItem::containerKey));
}

TEST_F(PasswordSheets, TheDevicePasswordOfAnInheritedContainerIsKeptUnderTheDevice)
{
    auto answer = std::make_shared<PasswordAnswer>();
    auto sheet = enter(archive, StoragePasswordState::inherited, false, answer);
    ASSERT_TRUE(sheet.controller);
    sheet.controller->passwordField->setText(kDevicePassword);
    sheet.controller->okButtonClicked();
    ASSERT_TRUE(ended(sheet, 1));
    // The flag is true here though no radio button was touched: the inherited state alone decides
    // it.
    expectAnswer(answer, ModalResponse::OK, kDevicePassword, true);
    EXPECT_EQ(keychain(kDorvex, KeychainItem::password), kDevicePassword);
    // A copy under the container would go stale with the next change of the device password.
    EXPECT_FALSE(keychain(archive, KeychainItem::password));
    // Backed up without a container GUID: the containers that inherit, not Finance.
    EXPECT_GE(backups(nsid(kDorvex, "Archive")), 1u);
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 0u);
}

TEST_F(PasswordSheets, ADeletionKeepsNothingAndBacksNothingUp)
{
    auto answer = std::make_shared<PasswordAnswer>();
    // The third argument opens the sheet for a deletion, which changes the body text and what
    // happens after a successful check.
    auto sheet = enter(finance, StoragePasswordState::custom, true, answer);
    ASSERT_TRUE(sheet.controller);
    EXPECT_TRUE(sheet.controller->bodyField->text().startsWith("Unlock container “Finance” to delete"));
    sheet.controller->passwordField->setText(kFinancePassword);
    sheet.controller->okButtonClicked();
    ASSERT_TRUE(ended(sheet, 1));
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    // The password is still proved against the device, once, before the deletion is answered with
    // OK.
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(backups(), 0u);
    EXPECT_FALSE(keychain(finance, KeychainItem::password));
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
}

TEST_F(PasswordSheets, WithoutAUserInterfaceTheMountIsStillAnsweredAndEnds)
{
    // Taken away before the sheet opens, so the client has no delegate at the moment the key
    // backup would start.
    client->setUiDelegate({});
    auto answer = std::make_shared<PasswordAnswer>();
    auto sheet = enter(finance, StoragePasswordState::custom, false, answer);
    ASSERT_TRUE(sheet.controller);
    sheet.controller->passwordField->setText(kFinancePassword);
    sheet.controller->okButtonClicked();
    ASSERT_TRUE(ended(sheet, 1));
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    // Only the backup depends on the delegate: the password is still kept and the caller still
    // gets its OK.
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_EQ(backups(), 0u);
    // The skipped backup leaves a log line naming the container, which is the one trace of it this
    // test looks for.
    EXPECT_TRUE(anyLogged("no user interface to back up the keys of " + finance));
}

}  // namespace dialogs_test
