// Container password requests answered by the main window through the real device check of
// the stand-in: no password, the keychain's password checked, the key backed up when missing, a
// rejected password retired, the Enter Password sheet, the project unlock of a passkey
// container, and every request answered once, also where nothing can be shown.
#include "UserInterfaceFixture.h"

#include "shell/AppDelegateBase.h"
#include "ui/dialogs/DestructiveActionType.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/Sheets.h"

#include "support/HandoffManagerDouble.h"
#include "support/LayoutFaults.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace shell_test {

using quiven::KeychainItem;
using quiven::ModalResponse;
using quiven::StoragePasswordState;

namespace {

class PasswordEntry : public UserInterfaceFixture {
protected:
    void SetUp() override
    {
        UserInterfaceFixture::SetUp();
        if (HasFatalFailure())
            return;
        finance = guid(kDorvex, "Finance");
        archive = guid(kDorvex, "Archive");
        projects = guid(kDorvex, "Projects");
        loose = guid(kTessuk, "Loose");
        travel = guid(kTessuk, "Travel");
    }
    void TearDown() override
    {
        if (delegate)
            delegate->destructiveActionWindows.clear();
        for (auto* sheet : sheets())
            if (auto* w = sheet->window())
                delete w;
        UserInterfaceFixture::TearDown();
    }

    // Until one sheet is shown; it.
    quiven::EnterPasswordViewController* sheet()
    {
        if (!waitUntil([] { return sheets().size() == 1; }))
            return nullptr;
        return sheets().front();
    }
    void expectAbort(const std::shared_ptr<PasswordAnswer>& answer)
    {
        expectAnswer(answer, ModalResponse::abort, std::nullopt, false);
    }

    std::string finance, archive, projects, loose, travel;
};

}  // namespace

TEST_F(PasswordEntry, DeletingAContainerWithoutPasswordIsAnsweredAtOnceWithoutKeychainOrDevice)
{
    keep(projects, KeychainItem::password, "never read");
    auto answer = ask(StoragePasswordState::none, kDorvex, projects, true);
    // Inside the call, on the main thread.
    ASSERT_EQ(answer->count(), 1);
    EXPECT_EQ(answer->response, ModalResponse::OK);
    EXPECT_EQ(answer->password, std::nullopt);
    EXPECT_FALSE(answer->devicePassword);
    EXPECT_TRUE(answer->onMain);
    settleMain();
    EXPECT_EQ(checks(), 0u);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PasswordEntry, DeletingAnAttachedProtectedContainerStillChecksItsPassword)
{
    // Finance is attached here; its delete is not waved through.
    keep(finance, KeychainItem::password, kFinancePassword);
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance, true);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    EXPECT_EQ(checks(), 1u);
    // A delete needs no key: none is backed up.
    EXPECT_EQ(backups(), 0u);

    // Without its password in the keychain, it asks (here on no confirmation window, so the
    // request is answered as one that got nothing).
    forgetSecrets(finance);
    harness->requests().clear();
    auto unknown = ask(StoragePasswordState::custom, kDorvex, finance, true);
    expectAbort(unknown);
    EXPECT_EQ(checks(), 0u);
}

TEST_F(PasswordEntry, AStoredAcceptedPasswordWithItsKeyIsAnsweredWithoutASheet)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    keep(finance, KeychainItem::containerKey, "qvkb1.kept");
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(backups(), 0u);
    EXPECT_TRUE(sheets().empty());
    EXPECT_EQ(keychain(finance, KeychainItem::containerKey), "qvkb1.kept");
}

TEST_F(PasswordEntry, AMissingKeyIsBackedUpFirstAndTheAnswerStillCarriesThePassword)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    EXPECT_EQ(logged("passwordEntryNeeded key for " + finance + " not in keychain"), 1u);
    EXPECT_EQ(backups(nsid(kDorvex, "Finance")), 1u);
    const auto key = keychain(finance, KeychainItem::containerKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->rfind("qvkb1.", 0), 0u);
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_FALSE(anyLogged(kFinancePassword));
}

TEST_F(PasswordEntry, AnInheritedContainerIsCheckedWithTheStoredDevicePassword)
{
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    keep(archive, KeychainItem::containerKey, "qvkb1.kept");
    auto answer = ask(StoragePasswordState::inherited, kDorvex, archive);
    expectAnswer(answer, ModalResponse::OK, kDevicePassword, true);
    EXPECT_EQ(checks(), 1u);

    // Without it in the keychain the user is asked.
    forgetSecrets(kDorvex);
    auto asked = ask(StoragePasswordState::inherited, kDorvex, archive);
    auto* shown = sheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(logged("passwordEntryNeeded password for " + archive + " (inherited) not in keychain"), 1u);
    EXPECT_EQ(shown->titleField->text(), "Enter device password");
    shown->cancelButtonClicked();
    expectAnswer(asked, ModalResponse::cancel, std::nullopt, false);
}

TEST_F(PasswordEntry, AContainerThatNeedsNoDevicePasswordReadsNoKeychain)
{
    // The portable model has no device password: its inherited container opens without one.
    keep(kTessuk, KeychainItem::password, "never read");
    keep(loose, KeychainItem::containerKey, "qvkb1.kept");
    auto answer = ask(StoragePasswordState::inherited, kTessuk, loose);
    expectAnswer(answer, ModalResponse::OK, std::nullopt, true);
    EXPECT_TRUE(sheets().empty());
}

TEST_F(PasswordEntry, ARejectedPasswordIsRetiredAndTheSheetIsShown)
{
    keep(finance, KeychainItem::password, "Wr0ng-password!");
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    auto* shown = sheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(answer->count(), 0);
    EXPECT_EQ(keychain(finance, KeychainItem::expiredPassword), "Wr0ng-password!");
    EXPECT_FALSE(keychain(finance, KeychainItem::password));
    EXPECT_EQ(shown->titleField->text(), "Enter container or device password");
    EXPECT_TRUE(shown->bodyField->text().contains("Finance"));

    // The user types the right one: the device accepts it and the sheet answers with it.
    shown->passwordField->setText(kFinancePassword);
    shown->okButtonClicked();
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    EXPECT_TRUE(waitUntil([] { return sheets().empty(); }));
    EXPECT_FALSE(anyLogged(kFinancePassword));
}

TEST_F(PasswordEntry, AnotherDeviceErrorKeepsTheKeychainAsItWas)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    keep(finance, KeychainItem::expiredPassword, "older");
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", 5}})
                     .contains("error"));
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_EQ(keychain(finance, KeychainItem::expiredPassword), "older");
    EXPECT_EQ(answer->count(), 0);
}

TEST_F(PasswordEntry, TheSheetsCancelAnswersCancelOnTheDriverQueue)
{
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    auto* shown = sheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(logged("passwordEntryNeeded password for " + finance + " (custom) not in keychain"), 1u);
    // A sheet on the main window.
    EXPECT_EQ(quiven::kit::sheetParent(qobject_cast<QDialog*>(shown->window())), window());
    quiven::test::checkShownWindows("enter-password");
    QImage image = picture();
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / "enter-password.png").string())));
    shown->cancelButtonClicked();
    expectAnswer(answer, ModalResponse::cancel, std::nullopt, false);
    EXPECT_TRUE(waitUntil([&] { return anyLogged("promptForPassword response was 0"); }));
}

TEST_F(PasswordEntry, ADeletesSheetIsShownOnItsConfirmationWindow)
{
    const std::string name = quiven::containerName(client->getNSInfoForContainer(kDorvex, finance), finance);
    auto confirmation = std::make_shared<quiven::DestructiveActionWindowController>(
        client, quiven::DestructiveActionType::deleteContainer(name), kDorvex, finance, nullptr);
    EXPECT_EQ(confirmation->id, std::string(kDorvex) + "-" + finance + "-deleteContainer");
    delegate->destructiveActionWindows.push_back(confirmation);
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance, true);
    auto* shown = sheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(quiven::kit::sheetParent(qobject_cast<QDialog*>(shown->window())), confirmation->window());
    EXPECT_TRUE(shown->bodyField->text().startsWith("Unlock container “Finance” to delete"));
    shown->cancelButtonClicked();
    expectAnswer(answer, ModalResponse::cancel, std::nullopt, false);

    // Done, the confirmation leaves the list.
    confirmation->finish();
    EXPECT_TRUE(delegate->destructiveActionWindows.empty());
}

TEST_F(PasswordEntry, APasskeyContainerAnswersOKAfterTheProjectUnlockEvenWhenItFails)
{
    // A full refresh reads the portable model's project page.
    bool refreshed = false;
    client->refresh(kTessuk, false, false, [&](std::optional<quiven::LocalizedError>) { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed && client->getProjectLogForDevice(kTessuk).has_value(); }));
    // Signed out, the unlock fails; the request is answered OK without a password all the same.
    auto answer = ask(StoragePasswordState::passkey, kTessuk, travel);
    expectAnswer(answer, ModalResponse::OK, std::nullopt, false);
    EXPECT_EQ(checks(), 0u);
}

TEST_F(PasswordEntry, ARequestFromAnotherThreadIsCarriedOutOnTheMainQueue)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    keep(finance, KeychainItem::containerKey, "qvkb1.kept");
    auto answer = std::make_shared<PasswordAnswer>();
    auto ui = client->uiDelegate();
    std::thread([&] { ui->passwordEntryNeeded(StoragePasswordState::custom, kDorvex, finance, false, recorder(answer)); })
        .join();
    EXPECT_EQ(answer->count(), 0);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
}

// Requests that would otherwise never be answered get (abort, none, false) on the queue.
TEST_F(PasswordEntry, APasskeyContainerWithoutProjectAlertsAndIsAnswered)
{
    // The desktop model has no project.
    auto answer = ask(StoragePasswordState::passkey, kDorvex, finance);
    expectAbort(answer);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "The required project is not present.");
    EXPECT_EQ(alerts->shown[0].windowTitle, "");
    quiven::kit::AlertDialog dialog(alerts->shown[0]);
    dialog.adjustSize();
    quiven::test::checkLayout(dialog, "project-missing");
    ASSERT_TRUE(dialog.grab().toImage().save(QString::fromStdString((shots() / "project-missing.png").string())));
}

TEST_F(PasswordEntry, ARequestForAGoneControllerIsAnswered)
{
    auto ui = client->uiDelegate();
    ASSERT_TRUE(ui);
    controller.reset();
    settleMain();
    auto answer = std::make_shared<PasswordAnswer>();
    std::thread([&] { ui->passwordEntryNeeded(StoragePasswordState::custom, kDorvex, finance, false, recorder(answer)); })
        .join();
    expectAbort(answer);
}

TEST_F(PasswordEntry, APromptWithoutApplicationDelegateIsAnswered)
{
    quiven::installAppDelegate(nullptr);
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    expectAbort(answer);
    EXPECT_TRUE(sheets().empty());
    quiven::installAppDelegate(delegate.get());
}

TEST_F(PasswordEntry, ABackupWithoutUserInterfaceIsAnswered)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    // The controller answers, but the driver client has no user interface to back the key up.
    client->setUiDelegate({});
    auto answer = std::make_shared<PasswordAnswer>();
    main()->passwordEntryNeeded(StoragePasswordState::custom, kDorvex, finance, false, recorder(answer));
    expectAbort(answer);
    EXPECT_EQ(backups(), 0u);
}

TEST_F(PasswordEntry, AKeyBackupFailureIsShownOnce)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", 0xE7}})
                     .contains("error"));
    auto answer = ask(StoragePasswordState::custom, kDorvex, finance);
    expectAnswer(answer, ModalResponse::OK, kFinancePassword, false);
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Recovery keys were not saved to the keyring: ", 0), 0u);
    EXPECT_FALSE(keychain(finance, KeychainItem::containerKey));
    quiven::kit::AlertDialog dialog(alerts->shown[0]);
    dialog.adjustSize();
    quiven::test::checkLayout(dialog, "key-backup-failure");
    ASSERT_TRUE(dialog.grab().toImage().save(QString::fromStdString((shots() / "key-backup-failure.png").string())));
}

}  // namespace shell_test

namespace shell_test {

namespace {

constexpr const char* kTwo = "HOST-TWO";

// The desktop model with the stand-in's scripted second host on its second port, holding
// Finance; this host takes it over.
class TakeOver : public UserInterfaceFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        nlohmann::json s = UserInterfaceFixture::scenarioFor();
        for (auto& n : s["devices"][0]["namespaces"])
            if (n["name"] == "Finance")
                n["attached"] = nlohmann::json::array();
        return s;
    }
    void TearDown() override
    {
        manager->read([&] {
            manager->held.clear();
            return 0;
        });
        UserInterfaceFixture::TearDown();
    }
    nlohmann::json attachedTo(const std::string& name) const
    {
        const nlohmann::json d = device(kDorvex);
        for (const auto& n : d["namespaces"])
            if (n["name"] == name)
                return n["attached"];
        return {};
    }

    std::shared_ptr<ManagerDouble> manager = std::make_shared<ManagerDouble>();
};

}  // namespace

TEST_F(TakeOver, ATakeToThisHostWithTheStoredPasswordEndsAttachedHereWithoutASheet)
{
    const std::string self = platform::iokit::defaultHostId();
    const std::string finance = guid(kDorvex, "Finance");
    ASSERT_FALSE(harness->addScriptedHost(kDorvex, kTwo, "studio", 2, "confirm").contains("error"));
    ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nsid", nsid(kDorvex, "Finance")}, {"host", kTwo}})
                  .value("result", -1),
              0);
    client->setHandoffManager(manager);
    bool refreshed = false;
    client->refresh(kDorvex, false, false, [&](std::optional<quiven::LocalizedError>) { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    keep(finance, KeychainItem::password, kFinancePassword);

    bool started = false;
    std::optional<quiven::LocalizedError> failure;
    client->handoffContainer(kDorvex, finance, kTwo, self, quiven::HandoffType::take,
                             [&](uint32_t, std::optional<quiven::LocalizedError> error) {
                                 platform::dispatch::Queue::main().async([&, error] {
                                     failure = error;
                                     started = true;
                                 });
                             });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    ASSERT_FALSE(failure) << failure->localizedDescription();
    bool sheetSeen = false;
    ASSERT_TRUE(waitUntil([&] {
        sheetSeen = sheetSeen || !sheets().empty();
        return attachedTo("Finance") == nlohmann::json::array({self});
    })) << attachedTo("Finance").dump();
    EXPECT_FALSE(sheetSeen);
    EXPECT_TRUE(sheets().empty());
    EXPECT_GE(checks(), 1u);
    // The key was missing: the take backed it up.
    EXPECT_TRUE(waitUntil([&] { return keychain(finance, KeychainItem::containerKey).has_value(); }));
    EXPECT_TRUE(alerts->shown.empty());
    for (const auto& r : capture.records())
        EXPECT_EQ(r.message.find(kFinancePassword), std::string::npos) << r.message;
    // The device shows the container attached here while the attach still waits for its disk;
    // the accept is sent only after that. A driver client gone before then would stop the
    // program, so the test ends once the accept has reached the device and the job's end has
    // reached the hand-over manager, and a refresh after it has come back.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& r : harness->requests().all())
            if (r.opcode == 0xD1 && r.cdw[1] == 5)
                return true;
        return false;
    }));
    EXPECT_TRUE(manager->waitFor([&] {
        for (const auto& [job, nguid] : manager->finished)
            if (nguid == finance)
                return true;
        return false;
    }));
    settle();
}

}  // namespace shell_test
