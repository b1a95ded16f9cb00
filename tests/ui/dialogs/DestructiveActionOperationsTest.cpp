// The erase and delete confirmation's actions through the real driver client, the in-process
// stand-in, the mock cloud and the main window's password entry.
#include "DestructiveActionFixture.h"

#include "foundation/DisplayNames.h"

using dialogs_test::DestructiveActionFixture;
using dialogs_test::kCarol;
using dialogs_test::kRecoveryCode;
using quiven::AlertStyle;
using quiven::DestructiveActionType;
using quiven::KeychainItem;
using nlohmann::json;

namespace {

// Drives the confirmation's view model through erasing orphaned SSDs, erasing a device and
// deleting a container, and compares what the user is told with what reached the device, the
// cloud, the keychain and the log. A test first arranges passwords, registration and injected
// failures, then calls performAction() and runs the main queue until the model is done, has ended
// or has raised an alert. The waits are needed because an action outlives the call that starts it.
// Success sets actionDone(), while a failure or a cancelled prompt only clears actionStarted(), so
// the dialog can be used again.
const std::string kContact = "Contact quiven Support for assistance.";
const std::string kDorvexDone = "Device \u201CDorvex\u201D has been erased.";
// Projects of Alice's organisation, in the order the mock lists them.
const std::string kFirstProject = "a1000000-0000-4000-8000-000000000001";
const std::string kSecondProject = "a2000000-0000-4000-8000-000000000002";

}  // namespace

class DestructiveActions : public DestructiveActionFixture {};

TEST_F(DestructiveActions, OrphanEraseShowsTheDoneAlertAndEnds)
{
    auto m = model(DestructiveActionType::eraseOrphan("Dorvex"), kDorvex);
    m->setIsConfirmed(true);
    m->performAction();
    // The flag is already set when performAction() returns, before the main queue has run, so a
    // caller can rely on it at once.
    EXPECT_TRUE(m->actionStarted());
    ASSERT_TRUE(done(m));
    EXPECT_FALSE(m->actionStarted());
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::informational);
    EXPECT_EQ(alert.messageText, "All orphaned SSDs have been erased and added to the storage pool.");
    EXPECT_EQ(alert.informativeText, "");
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].title, "OK");
    const auto pool = deviceRequests(kDorvex, kPool);
    ASSERT_EQ(pool.size(), 1u);
    // This is the word that position() compares as the pool event: 5 for the orphan erase, whereas
    // the device erases below announce themselves with 8.
    EXPECT_EQ(pool[0].cdw[2], 5u);
}

TEST_F(DestructiveActions, AFailedOrphanEraseKeepsTheDialogOpen)
{
    // The failure has to be in place before performAction(), since it applies to the pool request
    // that the action sends.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", kPool}});
    auto m = model(DestructiveActionType::eraseOrphan("Dorvex"), kDorvex);
    // The action runs although setIsConfirmed() was not called, so confirmation is no precondition
    // of performAction().
    m->performAction();
    // Waits for the alert and not with done(), because actionDone() stays false after a failure
    // and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(m->actionStarted());
    EXPECT_FALSE(m->actionDone());
    EXPECT_EQ(alerts->shown[0].style, AlertStyle::critical);
    // A result of 0 from rfind with start 0 means "begins with". The reason after the colon is
    // left open.
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Failed to erase orphaned SSDs: ", 0), 0u) << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].informativeText, kContact);
    ASSERT_EQ(alerts->shown[0].buttons.size(), 1u);
    EXPECT_EQ(alerts->shown[0].buttons[0].title, "Cancel");
}

TEST_F(DestructiveActions, AnUnmanagedEraseEjectsAnnouncesAndErasesWithoutTheCloud)
{
    // Starts the span of cloud requests that the checks at the end look at, so that traffic from
    // the set-up is not counted.
    mark();
    auto m = model(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    EXPECT_TRUE(m->needDevicePwd());
    EXPECT_FALSE(m->isDeviceManaged());
    m->setDevicePassword(shell_test::kDevicePassword);
    m->performAction();
    ASSERT_TRUE(done(m));
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, kDorvexDone);
    // The advice about Firmware Recovery mode belongs to this device type; the same erase of the
    // portable model leaves the text empty.
    EXPECT_EQ(alerts->shown[0].informativeText,
              "To resume normal device operation, disable Firmware Recovery mode by pressing the Firmware Recovery "
              "mode button and then restart the device.");
    const long announced = position(kDorvex, kPool, 8u), erased = position(kDorvex, kErase);
    // position() gives -1 for a request that was not sent, and -1 would pass the order check: with
    // the erase at 3 and no announcement, -1 < 3 holds. Both must therefore be found first.
    ASSERT_GE(announced, 0);
    ASSERT_GE(erased, 0);
    EXPECT_LT(announced, erased);
    // None of the managed steps: no user's request (project, secret, device lookup or
    // unregistration) went to the cloud.
    for (const auto& entry : requests("/"))
        EXPECT_NE(bearerSubject(entry).rfind("qca_", 0), 0u) << entry.value("target", "");
    EXPECT_TRUE(sent("DELETE", "/devices/v2/device/{fguid}").empty());
}

TEST_F(DestructiveActions, AWrongPasswordShowsTheDevicesAnswerAndKeepsTheWindowOpen)
{
    const std::string projects = guid(kDorvex, "Projects");
    // The container has to be ejectable before the action starts. Otherwise the later check that
    // it no longer is could pass without any eject having happened.
    ASSERT_TRUE(waitUntil([&] { return client->isContainerEjectable(kDorvex, projects); }));
    auto m = model(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    m->setIsConfirmed(true);
    m->setDevicePassword("Not-the-passw0rd");
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(m->actionStarted());
    EXPECT_FALSE(m->actionDone());
    // The confirmation survives the failure, so the user only has to correct the password.
    EXPECT_TRUE(m->isConfirmed());
    const quiven::Alert& alert = alerts->shown[0];
    EXPECT_EQ(alert.style, AlertStyle::critical);
    EXPECT_EQ(alert.messageText, "Failed to erase device \u201CDorvex\u201D: The password is incorrect.");
    EXPECT_EQ(alert.informativeText, kContact);
    // The wording is the same for managed and unmanaged erases: this device is not managed and
    // still logs it.
    EXPECT_EQ(logged("eraseDevice: unable to erase for managed-device: The password is incorrect."), 1u);
    // Ejected and announced before the refused erase; the containers are still there.
    EXPECT_TRUE(waitUntil([&] { return !client->isContainerEjectable(kDorvex, projects); }));
    // The device judges the password only when the erase request arrives, so the announcement has
    // already been sent by then and a refusal does not take it back.
    EXPECT_GE(position(kDorvex, kPool, 8u), 0);
    EXPECT_FALSE(guid(kDorvex, "Finance").empty());
}

TEST_F(DestructiveActions, AManagedEraseChecksTheProjectsThenErasesAndUnregisters)
{
    project(kFirstProject, 1);  // pending removal
    // Registers the device, stores its recovery code and ends with mark(), so the request counts
    // below leave out the registration's own traffic.
    manage();
    auto m = model(eraseTessuk(), kTessuk);
    EXPECT_TRUE(m->isDeviceManaged());
    EXPECT_TRUE(m->needDevicePwd());
    // For the managed device the recovery code is the device password, so it goes into the same
    // field.
    m->setDevicePassword(kRecoveryCode);
    m->performAction();
    ASSERT_TRUE(done(m));
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "Device \u201CTessuk\u201D has been erased.");
    EXPECT_EQ(alerts->shown[0].informativeText, "");  // the portable model has no recovery mode to leave
    EXPECT_EQ(sent("GET", "/devices/v2/device/{fguid}").size(), 1u);
    // One request for the one project. Its entry for this device is pending removal, which does
    // not stop the erase.
    EXPECT_EQ(sent("GET", "/projects/v1/project/{project}/devices").size(), 1u);
    EXPECT_EQ(sent("DELETE", "/devices/v2/device/{fguid}").size(), 1u);
    const long announced = position(kTessuk, kPool, 8u), erased = position(kTessuk, kErase);
    // Only the announcement needs this check: if the erase were missing, its -1 would already fail
    // the comparison that follows.
    ASSERT_GE(announced, 0);
    EXPECT_LT(announced, erased);
    // Unregistering in the cloud also updates the registration status kept on this side.
    EXPECT_EQ(stored(kTessuk).isRegistered, false);
}

TEST_F(DestructiveActions, AManagedDeviceActiveInItsSecondProjectFailsBeforeAnyEject)
{
    project(kFirstProject, 1);
    // The active project has the higher id and so is listed second. A check that stopped after the
    // first project, which is only pending removal, would let the erase through.
    project(kSecondProject, 0);
    manage();
    auto m = model(eraseTessuk(), kTessuk);
    m->setDevicePassword(kRecoveryCode);
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(m->actionDone());
    EXPECT_EQ(alerts->shown[0].messageText,
              "Failed to erase device \u201CTessuk\u201D: Device is still assigned to an active quiven Cloud project.");
    // Two requests show that the check went on past the first project before it failed.
    EXPECT_EQ(sent("GET", "/projects/v1/project/{project}/devices").size(), 2u);
    EXPECT_TRUE(sent("DELETE", "/devices/v2/device/{fguid}").empty());
    // No pool request at all means that the erase was not even announced, so the device is left as
    // it was.
    EXPECT_EQ(position(kTessuk, kPool), -1);
    EXPECT_EQ(position(kTessuk, kErase), -1);
    EXPECT_EQ(logged("eraseDevice: unable to erase for managed-device: Device is still assigned to an active quiven "
                     "Cloud project."),
              1u);
}

TEST_F(DestructiveActions, AManagedEraseSignedOutFailsWithTheAccountError)
{
    manage();
    // The device stays registered, so the managed steps still apply, but there is no account left
    // to carry them out.
    signOut();
    auto m = model(eraseTessuk(), kTessuk);
    m->setDevicePassword(kRecoveryCode);
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Failed to erase device \u201CTessuk\u201D: ", 0), 0u);
    // The failure comes before the erase request: a managed device is not erased when its projects
    // cannot be checked.
    EXPECT_EQ(position(kTessuk, kErase), -1);
}

TEST_F(DestructiveActions, AFailedUnregistrationAfterTheEraseIsReportedWithTheDoneAlert)
{
    manage();
    // Only the unregistration is made to fail. The device lookup uses GET and still succeeds, so
    // the action gets as far as the erase.
    inject({{"route", "DELETE /devices/v2/device/*"}, {"kind", "status"}, {"status", 500}});
    auto m = model(eraseTessuk(), kTessuk);
    m->setDevicePassword(kRecoveryCode);
    m->performAction();
    // The device is erased: the dialog ends, telling the user what is left to do.
    ASSERT_TRUE(done(m));
    ASSERT_EQ(alerts->shown.size(), 1u);
    // The erase has taken place, so the alert stays informational and the cloud failure moves into
    // its second text.
    EXPECT_EQ(alerts->shown[0].style, AlertStyle::informational);
    EXPECT_EQ(alerts->shown[0].messageText, "Device \u201CTessuk\u201D has been erased.");
    EXPECT_EQ(alerts->shown[0].informativeText.rfind("The device could not be removed from your quiven Cloud organization: ", 0),
              0u)
        << alerts->shown[0].informativeText;
    EXPECT_GE(position(kTessuk, kErase), 0);
}

// The container key is removed in each of these cases, but the container's password item only
// where the container has a password of its own. "Archive" inherits the device's password, so an
// item stored under its own GUID stays.
TEST_F(DestructiveActions, DeletingRemovesTheContainersKeychainItemsByItsProtection)
{
    struct Case {
        const char* fguid;
        const char* name;
        bool passwordGoes;
    };
    for (const Case& c : {Case{kDorvex, "Scratch", false}, Case{kDorvex, "Archive", false}, Case{kDorvex, "Finance", true}}) {
        SCOPED_TRACE(c.name);
        const std::string nguid = guid(c.fguid, c.name);
        ASSERT_FALSE(nguid.empty());
        keep(nguid, KeychainItem::containerKey, "key-of-" + nguid);
        // Finance needs its real password here because the deletion takes it from the keychain
        // instead of prompting. The other two get a value that should play no part and should
        // still be there afterwards.
        keep(nguid, KeychainItem::password, std::string(c.name) == "Finance" ? shell_test::kFinancePassword : "Unused-pw1");
        // An inherited password is kept under the device's GUID and not the container's, so this
        // is where the deletion of "Archive" finds it.
        if (std::string(c.name) == "Archive")
            keep(c.fguid, KeychainItem::password, shell_test::kDevicePassword);
        // Cleared for each case, so that the check for no alerts speaks only of the present
        // deletion.
        alerts->shown.clear();
        auto m = model(DestructiveActionType::deleteContainer(c.name), c.fguid, nguid);
        m->performAction();
        EXPECT_TRUE(m->actionStarted());
        ASSERT_TRUE(done(m));
        EXPECT_TRUE(alerts->shown.empty());  // a deletion ends without an alert
        EXPECT_FALSE(keychain(nguid, KeychainItem::containerKey));
        EXPECT_EQ(keychain(nguid, KeychainItem::password).has_value(), !c.passwordGoes);
        // The container leaves the client's list some time after the action is done, hence the
        // wait.
        EXPECT_TRUE(waitUntil([&] { return guid(c.fguid, c.name).empty(); }));
    }
}

// The protection state decides which password is needed. For a GUID the client does not know there
// is none, so performAction() returns without starting and leaves just a log line.
TEST_F(DestructiveActions, DeletingWithoutAKnownProtectionOnlyLogs)
{
    auto unknown = model(DestructiveActionType::deleteContainer("Nowhere"), kDorvex, std::string("00000000-dead"));
    unknown->performAction();
    EXPECT_FALSE(unknown->actionStarted());
    EXPECT_EQ(logged("deleteContainer: no pwd state"), 1u);
    // Without a container GUID nothing happens at all.
    auto none = model(DestructiveActionType::deleteContainer("Nothing"), kDorvex);
    none->performAction();
    EXPECT_FALSE(none->actionStarted());
    // The count is still 1, which shows that a model without a container GUID returns before it
    // even looks up the protection.
    EXPECT_EQ(logged("deleteContainer: no pwd state"), 1u);
    // Lets queued work run first; without this, the two checks for nothing could pass merely
    // because they came too early.
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(deviceRequests(kDorvex, kDelete).empty());
}

TEST_F(DestructiveActions, ACancelledPasswordPromptEndsTheDeletionWithoutAnAlert)
{
    const std::string finance = guid(kDorvex, "Finance");
    // A container key but no password is stored. The missing password brings up the prompt, and
    // the key shows later that a cancelled deletion leaves the keychain alone.
    keep(finance, KeychainItem::containerKey, "key");
    // Presented through its window controller so that the prompt has a window to hang from. This
    // model is not in the fixture's list, so TearDown() does not wait for it and the test must end
    // the action and finish the controller itself.
    auto controller = quiven::DestructiveActionWindowController::present(
        client, DestructiveActionType::deleteContainer("Finance"), kDorvex, finance, nullptr);
    ASSERT_TRUE(controller);
    auto m = controller->viewModel();
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return !sheets().empty(); }));
    // The prompt hangs from the confirmation window.
    EXPECT_EQ(quiven::kit::sheetParent(qobject_cast<QDialog*>(sheets()[0]->window())), controller->window());
    sheets()[0]->cancelButtonClicked();
    // Waits for the action to end, not to be done: cancelling clears actionStarted() and leaves
    // actionDone() false, which keeps the window open.
    ASSERT_TRUE(ended(m));
    EXPECT_EQ(logged("deleteContainer: unable to collect password"), 1u);
    EXPECT_FALSE(m->actionDone());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(keychain(finance, KeychainItem::containerKey));
    EXPECT_TRUE(deviceRequests(kDorvex, kDelete).empty());
    controller->finish();
}

TEST_F(DestructiveActions, ARefusedDeletionLeavesTheKeychainAndShowsTheFailure)
{
    const std::string scratch = guid(kDorvex, "Scratch");
    keep(scratch, KeychainItem::containerKey, "key");
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"opcode", kDelete}});
    auto m = model(DestructiveActionType::deleteContainer("Scratch"), kDorvex, scratch);
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(m->actionStarted());
    EXPECT_FALSE(m->actionDone());
    EXPECT_EQ(alerts->shown[0].style, AlertStyle::critical);
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Failed to delete container \u201CScratch\u201D: ", 0), 0u);
    // The keychain may be cleared only after the device has accepted the deletion; otherwise the
    // key of a container that still exists would be lost.
    EXPECT_EQ(keychain(scratch, KeychainItem::containerKey), std::optional<std::string>("key"));
}

TEST_F(DestructiveActions, TheDeleteShortcutChecksAnAttachedProtectedContainer)
{
    // Finance is attached here and has a password of its own, which the keychain does not hold:
    // the delete asks for it instead of deleting at once.
    const std::string finance = guid(kDorvex, "Finance");
    auto controller = quiven::DestructiveActionWindowController::present(
        client, DestructiveActionType::deleteContainer("Finance"), kDorvex, finance, nullptr);
    controller->viewModel()->performAction();
    ASSERT_TRUE(waitUntil([&] { return !sheets().empty(); }));
    // The prompt is up and no delete request has gone out, so the password is asked for before the
    // device is touched.
    EXPECT_TRUE(deviceRequests(kDorvex, kDelete).empty());
    sheets()[0]->cancelButtonClicked();
    // The cancelled action has to end before the controller is finished, so that nothing is still
    // waiting on the prompt.
    ASSERT_TRUE(ended(controller->viewModel()));
    controller->finish();
}

TEST_F(DestructiveActions, WithoutAUserInterfaceADeletionFailsVisibly)
{
    controller.reset();  // the main window, and with it the driver client's user interface, goes
    // The rest depends on the client having no user interface, so the test waits until the
    // delegate is really gone.
    ASSERT_TRUE(waitUntil([&] { return !client->uiDelegate(); }));
    const std::string scratch = guid(kDorvex, "Scratch");
    // "Scratch" is deleted elsewhere without a prompt, yet it fails here too: the user interface
    // is required whether or not a password would be asked for.
    auto m = model(DestructiveActionType::deleteContainer("Scratch"), kDorvex, scratch);
    m->performAction();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(m->actionStarted());
    EXPECT_FALSE(m->actionDone());
    EXPECT_EQ(alerts->shown[0].messageText,
              "Failed to delete container \u201CScratch\u201D: The container's password cannot be asked for: no quiven "
              "Utility window is open.");
    EXPECT_FALSE(guid(kDorvex, "Scratch").empty());
}

TEST_F(DestructiveActions, AnAdminsRecoveryCodeFillsTheField)
{
    manage();
    auto m = model(eraseTessuk(), kTessuk);
    // waitFor() runs the event loop until the coroutine has finished, so the checks can follow
    // without another wait.
    QCoro::waitFor(m->loadRecoveryCodeIfAvailable());
    // The mock holds the code as base64, so the field must contain the decoded text.
    EXPECT_EQ(m->devicePassword(), kRecoveryCode);
    EXPECT_FALSE(m->recoveryCodeRetrievalErrorMessage());
    EXPECT_FALSE(m->isRetrievingRecoveryCode());
    EXPECT_EQ(sent("GET", "/devices/v2/device/{fguid}/secrets/{key}").size(), 1u);
}

TEST_F(DestructiveActions, RecoveryCodeFailuresGiveTheirTexts)
{
    // Shared by the cases where the secret was requested but could not be used; the user is not
    // told which of them it was.
    const std::string unavailable =
        "Unable to retrieve the device recovery code automatically. Enter it manually to continue.";
    // secretRequests tells the two kinds of failure apart: 0 where the model refuses before asking
    // the cloud, and 1 where the cloud was asked and the answer was of no use.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
        size_t secretRequests;
    };
    // The arrange steps are stored here and run later, one per pass of the loop. The bytes of the
    // "not UTF-8" case are valid base64 content, so decoding succeeds and the failure comes from
    // the text check after it.
    const std::vector<Case> cases = {
        {"not an admin", [&] { manage(kCarol); },
         "Only organization admins can retrieve the device recovery code automatically. Enter it manually to continue.", 0},
        {"signed out", [&] { manage(); signOut(); mark(); },
         "Sign in to quiven Cloud to retrieve the device recovery code automatically, or enter it manually.", 0},
        {"bad base64", [&] { manage(kAlice, "not base64!"); }, unavailable, 1},
        {"not UTF-8", [&] { manage(kAlice, sim::cloud::base64(std::string("\xff\xfe\x80", 3))); }, unavailable, 1},
        {"failing call", [&] {
             manage();
             inject({{"route", "GET /devices/v2/device/*/secrets/*"}, {"kind", "status"}, {"status", 500}});
         }, unavailable, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // manage() begins by signing Alice in, so the user of the previous case has to be signed
        // out first.
        if (manager->currentAccount())
            signOut();
        // Removes failures injected by an earlier case, which keeps the cases independent of their
        // order.
        mock().control({{"op", "inject"}, {"clear", true}});
        c.arrange();
        auto m = model(eraseTessuk(), kTessuk);
        QCoro::waitFor(m->loadRecoveryCodeIfAvailable());
        EXPECT_EQ(m->recoveryCodeRetrievalErrorMessage(), std::optional<std::string>(c.message));
        // After a failure the field stays empty, ready for the code to be typed in.
        EXPECT_EQ(m->devicePassword(), "");
        EXPECT_FALSE(m->isRetrievingRecoveryCode());
        EXPECT_EQ(sent("GET", "/devices/v2/device/{fguid}/secrets/{key}").size(), c.secretRequests);
        EXPECT_TRUE(anyLogged("loadRecoveryCodeIfAvailable: unable to retrieve recovery code automatically: " + c.message));
    }
}

TEST_F(DestructiveActions, TheMockRefusesANonAdminsDirectSecretRequest)
{
    manage(kCarol);
    auto account = run(manager->authorizedAccount());
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->isAdmin());
    // Goes past the view model, whose own admin check would stop the request, and asks with
    // Carol's valid account. The 403 therefore shows that the mock enforces the rule by itself.
    auto secret = run(manager->api().client().retrieveSecret(kTessuk, "ADMIN_RECOVERY_CODE", account->orgId()));
    EXPECT_FALSE(secret);
    const auto refused = sent("GET", "/devices/v2/device/{fguid}/secrets/{key}");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value("status", 0), 403);
}

TEST_F(DestructiveActions, RecoveryCodeRetrievalChangesNothingWhereItDoesNotApply)
{
    // Alice is an admin and the secret is in place, so retrieval would work. Each case below is
    // then held back only by its own reason.
    manage();
    struct Case {
        const char* what;
        std::shared_ptr<quiven::DestructiveActionViewModel> model;
    };
    auto typed = model(eraseTessuk(), kTessuk);
    // Text already in the field blocks the retrieval, so a stored code cannot overwrite what the
    // user has typed.
    typed->setDevicePassword("typed");
    const std::vector<Case> cases = {
        {"orphan erase", model(DestructiveActionType::eraseOrphan("Tessuk"), kTessuk)},
        {"deletion", model(DestructiveActionType::deleteContainer("Loose"), kTessuk, guid(kTessuk, "Loose"))},
        {"unmanaged device", model(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex)},
        {"a typed code", typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.model->devicePassword();
        QCoro::waitFor(c.model->loadRecoveryCodeIfAvailable());
        EXPECT_EQ(c.model->devicePassword(), before);
        EXPECT_FALSE(c.model->recoveryCodeRetrievalErrorMessage());
    }
    // Checked once after the loop, so it covers all the cases: unchanged fields alone would not
    // show that no request was made.
    EXPECT_TRUE(sent("GET", "/devices/v2/device/{fguid}/secrets/{key}").empty());
}

TEST_F(DestructiveActions, MoreInfoOpensTheActionsSupportPage)
{
    // The page depends on the kind of action alone: performAction() is not needed, and the device
    // erase finds its page even without a device type.
    model(DestructiveActionType::eraseOrphan("Dorvex"), kDorvex)->openMoreInfo();
    model(DestructiveActionType::eraseDevice("Dorvex", std::nullopt), kDorvex)->openMoreInfo();
    model(DestructiveActionType::deleteContainer("Scratch"), kDorvex, guid(kDorvex, "Scratch"))->openMoreInfo();
    ASSERT_EQ(opened.size(), 3u);
    // Only the part of the address that differs between the actions is compared, in the order of
    // the calls above.
    EXPECT_NE(opened[0].find("/hw/erase/orphanssd"), std::string::npos) << opened[0];
    EXPECT_NE(opened[1].find("/hw/erase/device"), std::string::npos) << opened[1];
    EXPECT_NE(opened[2].find("/hw/container/delete"), std::string::npos) << opened[2];
}

TEST_F(DestructiveActions, AnOutcomeForAModelThatHasGoneShowsNothing)
{
    // Created directly because the fixture's model() keeps a shared pointer in its list, which
    // would hold the model alive past the reset.
    auto m = quiven::DestructiveActionViewModel::create(client, DestructiveActionType::eraseOrphan("Dorvex"), kDorvex,
                                                        std::nullopt);
    // Reports a success, whose alert is shown from the main queue. The model is released before
    // that queue runs, so the pending outcome must not keep it alive or use it.
    m->completeAction(std::nullopt);
    m.reset();
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(DestructiveActions, TheModelReadsTheDeviceOnce)
{
    auto dorvex = model(DestructiveActionType::eraseDevice("Dorvex", quiven::DeviceType::dorvex), kDorvex);
    EXPECT_TRUE(dorvex->needDevicePwd());
    EXPECT_FALSE(dorvex->isDeviceManaged());
    auto tessuk = model(eraseTessuk(), kTessuk);
    EXPECT_TRUE(tessuk->needDevicePwd());
    EXPECT_TRUE(tessuk->isDeviceManaged());
    // A device the driver client does not know needs a password and is not managed.
    auto unknown = model(DestructiveActionType::eraseDevice("Gone", std::nullopt), "5A10C3E2D4B6FFFF-00A0B1-0000DEFFFF");
    EXPECT_TRUE(unknown->needDevicePwd());
    EXPECT_FALSE(unknown->isDeviceManaged());
    // A new model starts out the same whatever the device is. Even for the managed one the
    // password is empty, because the recovery code is fetched only when
    // loadRecoveryCodeIfAvailable() is called.
    for (const auto& m : {dorvex, tessuk, unknown}) {
        EXPECT_FALSE(m->isConfirmed());
        EXPECT_FALSE(m->actionStarted());
        EXPECT_EQ(m->devicePassword(), "");
        EXPECT_FALSE(m->isRetrievingRecoveryCode());
        EXPECT_FALSE(m->recoveryCodeRetrievalErrorMessage());
        EXPECT_FALSE(m->actionDone());
    }
}
