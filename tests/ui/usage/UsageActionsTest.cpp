// The actions on one container, started as the row menus start them, through the main window's
// user interface, the real driver client and the in-process stand-in: attach with its password
// and its three refusals, what the keychain keeps after a refused password, the device actions
// and their failures, mount's choices, and the windows.
#include "UsageActionsFixture.h"

#include "platform/diskarbitration/DiskArbitration.h"
#include "ui/dialogs/views/DestructiveActionWindowController.h"
#include "ui/kit/NoAutofillSecureTextField.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace usage_actions_test;
using quiven::KeychainItem;

namespace {

const char* const kUnableLine = "UsageController unable to collect password for attach\n";

}  // namespace

class UsageActions : public UsageActionsFixture {
protected:
    // The sheet shown on the main window now; none.
    QDialog* openSheet() const
    {
        for (QDialog* d : window()->findChildren<QDialog*>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
};

TEST_F(UsageActions, AStoredCustomPasswordAttaches)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    usage().attachMenuItemClicked(item(kDorvex, finance).get());
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Finance"); })) << ns("Finance").dump() << ::testing::PrintToString(messages());
    refreshDevice();
    EXPECT_TRUE(alerts->shown.empty()) << messages().front();
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
}

TEST_F(UsageActions, ACancelledEntryIsLoggedAndSendsNothing)
{
    usage().attachMenuItemClicked(item(kDorvex, finance).get());
    ASSERT_TRUE(waitUntil([] { return sheets().size() == 1; }));
    sheets().front()->cancelButton->click();
    ASSERT_TRUE(loggedSoon(kUnableLine));
    settleMain();
    EXPECT_EQ(requestsOfSelector(kUnlock), 0u);
    EXPECT_FALSE(attachedHere("Finance"));
    EXPECT_TRUE(alerts->shown.empty());
}

// One attach, refused three ways in turn: a wrong password (Try Again retries without force),
// another failure (the offer to force), and a forced one that fails too.
TEST_F(UsageActions, EachRefusalLeadsToTheNextStepAndAForcedFailureEndsIt)
{
    // A container without password needs no check first: each try is the attach's own unlock,
    // the forced one's too (after it has detached the container from nobody).
    for (uint16_t status : {kIncorrectPassword, kGenericFailure, kGenericFailure})
        failNext(kUnlock, status);
    usage().attachMenuItemClicked(item(kDorvex, scratch).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() >= 3; }));
    settleMain();
    refreshDevice();
    ASSERT_EQ(alerts->shown.size(), 3u) << ::testing::PrintToString(messages());

    const quiven::Alert& wrong = alerts->shown[0];
    EXPECT_EQ(wrong.messageText, "The container “Scratch” failed to attach because the password is incorrect.");
    EXPECT_EQ(wrong.style, quiven::AlertStyle::warning);
    EXPECT_EQ(titles(wrong), (std::vector<std::string>{"Try Again", "Cancel"}));
    // Only an attach without force offers to force.
    const quiven::Alert& offer = alerts->shown[1];
    EXPECT_EQ(offer.messageText, "Failed to attach container “Scratch”. Do you want to force attach?");
    EXPECT_EQ(offer.style, quiven::AlertStyle::informational);
    EXPECT_EQ(titles(offer), (std::vector<std::string>{"Yes", "No"}));
    const quiven::Alert& failed = alerts->shown[2];
    EXPECT_EQ(failed.messageText.rfind("Failed to attach container “Scratch”: ", 0), 0u) << failed.messageText;
    EXPECT_GT(failed.messageText.size(), std::string("Failed to attach container “Scratch”: ").size());
    EXPECT_EQ(failed.style, quiven::AlertStyle::critical);
    EXPECT_EQ(titles(failed), (std::vector<std::string>{"Cancel"}));
    EXPECT_FALSE(attachedHere("Scratch"));
}

TEST_F(UsageActions, TryAgainAttachesOnceThePasswordIsTakenAgain)
{
    failNext(kUnlock, kIncorrectPassword);
    usage().attachMenuItemClicked(item(kDorvex, scratch).get());
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Scratch"); }));
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].messageText, "The container “Scratch” failed to attach because the password is incorrect.");
    refreshDevice();
}

// A refused password: only a stored one that was the text tried is retired, under the account
// it belongs to; a typed one is stored nowhere, and a missing one removes nothing.
TEST_F(UsageActions, ARefusedStoredPasswordIsRetiredAndNothingElse)
{
    keep(finance, KeychainItem::password, kFinancePassword);
    failNext(kUnlock, 0);
    failNext(kUnlock, kIncorrectPassword);
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    usage().attachMenuItemClicked(item(kDorvex, finance).get());
    ASSERT_TRUE(alerted("The container “Finance” failed to attach because the password is incorrect."));
    ASSERT_TRUE(waitUntil([&] { return !keychain(finance, KeychainItem::password); }));
    EXPECT_EQ(keychain(finance, KeychainItem::expiredPassword), kFinancePassword);
    EXPECT_FALSE(attachedHere("Finance"));
}

TEST_F(UsageActions, ARefusedTypedOrMissingPasswordLeavesTheKeychainAlone)
{
    struct Case {
        const char* what;
        std::optional<std::string> tried;
    };
    keep(finance, KeychainItem::password, kFinancePassword);
    const Case cases[] = {{"typed", std::string("not-the-password")}, {"none", std::nullopt}};
    size_t shown = 0;
    for (const Case& c : cases) {
        alerts->answers = {quiven::kAlertSecondButtonReturn};
        // The device itself refuses: no injection.
        usage().attach(kDorvex, finance, "Finance", c.tried, false, false);
        ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() > shown; })) << c.what;
        shown = alerts->shown.size();
        EXPECT_EQ(alerts->shown.back().messageText,
                  "The container “Finance” failed to attach because the password is incorrect.")
            << c.what;
        EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword) << c.what;
        EXPECT_FALSE(keychain(finance, KeychainItem::expiredPassword)) << c.what;
    }
}

TEST_F(UsageActions, ARefusedDevicePasswordIsRetiredUnderTheDeviceOnly)
{
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    keep(finance, KeychainItem::password, kFinancePassword);
    failNext(kUnlock, kIncorrectPassword);
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    usage().attach(kDorvex, finance, "Finance", std::string(kDevicePassword), true, false);
    ASSERT_TRUE(alerted("The container “Finance” failed to attach because the password is incorrect."));
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_EQ(keychain(kDorvex, KeychainItem::expiredPassword), kDevicePassword);
    EXPECT_EQ(keychain(finance, KeychainItem::password), kFinancePassword);
    EXPECT_FALSE(keychain(finance, KeychainItem::expiredPassword));
}

TEST_F(UsageActions, EveryActionWithoutAContainerLogsItsLineAndDoesNothing)
{
    using Action = void (quiven::UsageController::*)(quiven::ActionMenuItem*);
    const std::pair<const char*, Action> actions[] = {
        {"getInfoMenuItemClicked", &quiven::UsageController::getInfoMenuItemClicked},
        {"changeNameMenuItemClicked", &quiven::UsageController::changeNameMenuItemClicked},
        {"changePasswordMenuItemClicked", &quiven::UsageController::changePasswordMenuItemClicked},
        {"attachMenuItemClicked", &quiven::UsageController::attachMenuItemClicked},
        {"detachMenuItemClicked", &quiven::UsageController::detachMenuItemClicked},
        {"writeProtectMenuItemClicked", &quiven::UsageController::writeProtectMenuItemClicked},
        {"weakBindingMenuItemClicked", &quiven::UsageController::weakBindingMenuItemClicked},
        {"ejectMenuItemClicked", &quiven::UsageController::ejectMenuItemClicked},
        {"mountMenuItemClicked", &quiven::UsageController::mountMenuItemClicked},
        {"deleteMenuItemClicked", &quiven::UsageController::deleteMenuItemClicked},
    };
    for (const auto& [name, action] : actions) {
        auto noContainer = item(kDorvex, "");
        noContainer->setNguid(std::nullopt);
        (usage().*action)(noContainer.get());
        EXPECT_EQ(logged(std::string("UsageController: ") + name + ": no guid"), 1u) << name;
    }
    settleMain();
    EXPECT_FALSE(usage().isDisplayingModalWindow());
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_EQ(harness->requests().all().size(), 0u);
}

TEST_F(UsageActions, DetachEjectAndWeakBindingFailuresAlertWithTheirTexts)
{
    // Projects: attached here with its volume mounted.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "da"}, {"operation", "unmount"}, {"status", 0xF8DA0002u}})
                  .value("result", -1),
              0);
    usage().ejectMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Could not eject container “Projects”: ", 0), 0u)
        << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::critical);
    EXPECT_EQ(titles(alerts->shown[0]), (std::vector<std::string>{"Cancel"}));

    failNext(7, 0x0E0A);
    usage().detachMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 2; }));
    EXPECT_EQ(alerts->shown[1].messageText.rfind("Could not detach container “Projects”: ", 0), 0u)
        << alerts->shown[1].messageText;
    EXPECT_TRUE(attachedHere("Projects"));

    if (usage().dataSource()->getNSInfoForContainer(kDorvex, projects)->wb) {
        failNextAdmin(0x09);
        usage().weakBindingMenuItemClicked(item(kDorvex, projects).get());
        ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 3; }));
        EXPECT_EQ(alerts->shown[2].messageText.rfind("Failed to change weak binding of container “Projects”: ", 0), 0u)
            << alerts->shown[2].messageText;
    }
    refreshDevice();
}

TEST_F(UsageActions, WeakBindingAndWriteProtectionSwitchAndComeBack)
{
    auto info = [&] { return usage().dataSource()->getNSInfoForContainer(kDorvex, projects); };
    ASSERT_TRUE(info() && info()->wb && info()->ro);
    const int64_t wb = *info()->wb;
    usage().weakBindingMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        return info()->wb && (*info()->wb != 0) == (wb == 0);
    }));

    ASSERT_EQ(*info()->ro, 0);
    usage().writeProtectMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        return info()->ro && *info()->ro != 0;
    }));
    EXPECT_TRUE(usage().dataSource()->isContainerReadOnly(kDorvex, projects));
    usage().writeProtectMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        return info()->ro && *info()->ro == 0;
    }));
    EXPECT_TRUE(alerts->shown.empty()) << messages().front();

    // The remount takes the container off first; that step fails here.
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Projects"); }));
    failNext(7, kGenericFailure);
    usage().writeProtectMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Failed to change write protection of container “Projects”: ", 0), 0u)
        << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::critical);
    refreshDevice();
}

// With its volume unmounted behind the view's back, an attached container is mountable: mount
// mounts it, and a refused mount is reported.
TEST_F(UsageActions, MountMountsAnUnmountedVolumeAndReportsARefusal)
{
    namespace da = platform::diskarbitration;
    const auto* record = [&]() -> const quiven::UsageController::ContainerDisplayData* {
        for (const auto& c : *usage().containerOrder)
            if (c.nguid == projects)
                return &c;
        return nullptr;
    }();
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(record->diskId.empty());
    da::DASessionRef session = da::DASessionCreate(nullptr);
    ASSERT_TRUE(session);
    platform::dispatch::Queue answers("usage.test.da");
    da::DASessionSetDispatchQueue(session, answers);
    da::DADiskRef volume;
    for (int slice = 1; slice <= 3 && !volume; ++slice) {
        auto disk = da::DADiskCreateFromBSDName(nullptr, session, (record->diskId + "s" + std::to_string(slice)).c_str());
        auto description = disk ? da::DADiskCopyDescription(disk) : std::nullopt;
        if (description && description->value(da::kDADiskDescriptionVolumeNameKey, "") == "Projects")
            volume = disk;
    }
    ASSERT_TRUE(volume);
    struct Done {
        std::atomic<bool> done{false};
    } unmounted;
    da::DADiskUnmount(
        volume, da::kDADiskUnmountOptionDefault,
        [](da::DADiskRef, da::DADissenterRef, void* context) { static_cast<Done*>(context)->done = true; }, &unmounted);
    ASSERT_TRUE(waitUntil([&] { return unmounted.done.load(); }));
    da::DASessionSetDispatchQueue(session, std::nullopt);
    answers.sync([] {});
    ASSERT_TRUE(waitUntil([&] { return usage().dataSource()->isContainerMountable(kDorvex, projects); }));

    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "da"}, {"operation", "mount"}, {"status", 0xF8DA0002u}})
                  .value("result", -1),
              0);
    usage().mountMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Could not mount container “Projects”: ", 0), 0u)
        << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::critical);
    EXPECT_EQ(titles(alerts->shown[0]), (std::vector<std::string>{"Cancel"}));

    usage().mountMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_TRUE(waitUntil([&] { return usage().dataSource()->isContainerEjectable(kDorvex, projects); }));
    EXPECT_EQ(alerts->shown.size(), 1u);
}

TEST_F(UsageActions, MountOnAnAttachedButMountedContainerOnlyLogs)
{
    usage().mountMenuItemClicked(item(kDorvex, projects).get());
    EXPECT_EQ(logged("UsageController: mountMenuItemClicked: already attached"), 1u);
    settleMain();
    EXPECT_TRUE(alerts->shown.empty());
}

// A container nobody holds is attached at once with a plain attach: it ends attached here, with
// no alert (neither the offer to take it nor a failure), and nothing was detached anywhere.
TEST_F(UsageActions, MountOnADetachedTakeableContainerAttachesIt)
{
    usage().mountMenuItemClicked(item(kDorvex, scratch).get());
    ASSERT_TRUE(waitUntil([&] { return attachedHere("Scratch"); })) << ::testing::PrintToString(messages());
    refreshDevice();
    EXPECT_TRUE(alerts->shown.empty()) << ::testing::PrintToString(messages());
    EXPECT_EQ(detachesSent(), 0u);
}

TEST_F(UsageActions, TheSheetsMarkTheViewWhileTheyAreOpen)
{
    usage().changeNameMenuItemClicked(item(kDorvex, projects).get());
    EXPECT_TRUE(usage().isDisplayingModalWindow());
    QDialog* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return !usage().isDisplayingModalWindow(); }));

    usage().getInfoMenuItemClicked(item(kDorvex, projects).get());
    EXPECT_TRUE(usage().isDisplayingModalWindow());
    sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = openSheet()) != nullptr; }));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return !usage().isDisplayingModalWindow(); }));
}

TEST_F(UsageActions, ASecondDeleteRaisesTheOpenWindow)
{
    auto& windows = delegate->destructiveActionWindows;
    usage().deleteMenuItemClicked(item(kDorvex, projects).get());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(usage().isDisplayingModalWindow());
    auto first = windows.front();
    usage().deleteMenuItemClicked(item(kDorvex, projects).get());
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front(), first);
    first->finish();
    ASSERT_TRUE(waitUntil([&] { return !usage().isDisplayingModalWindow(); }));
    settleMain();
}

// A view that went before its password came back does nothing; a device action's failure is
// still reported.
TEST_F(UsageActions, AnAnswerAfterTheViewWentDoesNothingButAFailureStillAlerts)
{
    auto gone = std::make_unique<quiven::UsageController>();
    gone->inject(registry);
    gone->attachMenuItemClicked(item(kDorvex, finance).get());
    ASSERT_TRUE(waitUntil([] { return sheets().size() == 1; }));
    gone.reset();
    auto* sheet = sheets().front();
    sheet->passwordField->setText(kFinancePassword);
    sheet->okButton->click();
    ASSERT_TRUE(waitUntil([] { return sheets().empty(); }));
    // The sheet's own check, and nothing after it.
    ASSERT_TRUE(waitUntil([&] { return requestsOfSelector(kUnlock) == 1; }));
    settleMain();
    refreshDevice();
    EXPECT_EQ(requestsOfSelector(kUnlock), 1u);
    EXPECT_FALSE(attachedHere("Finance"));
    EXPECT_TRUE(alerts->shown.empty());

    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "da"}, {"operation", "unmount"}, {"status", 0xF8DA0002u}})
                  .value("result", -1),
              0);
    gone = std::make_unique<quiven::UsageController>();
    gone->inject(registry);
    gone->ejectMenuItemClicked(item(kDorvex, projects).get());
    gone.reset();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Could not eject container “Projects”: ", 0), 0u);
}

// "Scratch" is held by a computer that is not connected.
class UsageActionsOffline : public UsageActionsFixture {
protected:
    UsageActionsOffline()
    {
        edit = [](json& s) {
            s["hosts"].push_back({{"hostid", "GHOST-1"}, {"hostname", "Ghost"}});
            for (auto& n : s["devices"][0]["namespaces"])
                if (n["name"] == "Scratch")
                    n["attached"] = json::array({"GHOST-1"});
        };
    }
};

TEST_F(UsageActionsOffline, MountOffersToTakeOwnershipWithPlainQuotes)
{
    ASSERT_FALSE(usage().dataSource()->isContainerTakeable(kDorvex, scratch));
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    usage().mountMenuItemClicked(item(kDorvex, scratch).get());
    ASSERT_EQ(alerts->shown.size(), 1u);
    const quiven::Alert& offer = alerts->shown[0];
    EXPECT_EQ(offer.messageText, "A computer that is offline or no longer connected owns container \"Scratch\". Do you "
                                 "want to take ownership?");
    EXPECT_EQ(offer.style, quiven::AlertStyle::informational);
    EXPECT_EQ(titles(offer), (std::vector<std::string>{"Take Ownership", "Cancel"}));
    settleMain();
    EXPECT_EQ(harness->requests().all().size(), 0u);
    EXPECT_FALSE(attachedHere("Scratch"));
}

// Take Ownership of a container an offline computer holds: the forced attach detaches it from
// the controllers it is attached to, none of them connected, and attaches it here.
TEST_F(UsageActionsOffline, TakeOwnershipAttachesTheContainerHere) { mountTakingOwnership(); }

// "Scratch" is attached to a second computer that is connected to the device now.
class UsageActionsOtherHost : public UsageActionsFixture {
protected:
    UsageActionsOtherHost()
    {
        edit = [](json& s) {
            s["hosts"].push_back({{"hostid", "HOST-B"}, {"hostname", "Bravo"}});
            auto& d = s["devices"][0];
            d["connections"] = json::array({{{"host", "self"}, {"port", 1}}, {{"host", "HOST-B"}, {"port", 3}}});
            for (auto& n : d["namespaces"])
                if (n["name"] == "Scratch")
                    n["attached"] = json::array({"HOST-B"});
        };
    }
};

// Held by a computer that is still connected, the container is that computer's: mount only
// logs, with no offer to take it over and no request to the device.
TEST_F(UsageActionsOtherHost, MountOfAContainerAnotherConnectedHostHoldsOnlyLogs)
{
    ASSERT_EQ(usage().dataSource()->getHostsForContainer(kDorvex, scratch, true, {}).count("HOST-B"), 1u);
    usage().mountMenuItemClicked(item(kDorvex, scratch).get());
    EXPECT_EQ(logged("UsageController: mountMenuItemClicked: already attached"), 1u);
    settleMain();
    EXPECT_TRUE(alerts->shown.empty()) << ::testing::PrintToString(messages());
    EXPECT_EQ(harness->requests().all().size(), 0u);
    EXPECT_EQ(ns("Scratch")["attached"], json::array({"HOST-B"}));
}

// A second computer, "Studio", connected to the desktop model on its second port; "Scratch" is
// held by nobody when the view reads its records.
class UsageActionsSecondHost : public UsageActionsFixture {
protected:
    UsageActionsSecondHost()
    {
        edit = [](json& s) {
            s["hosts"].push_back({{"hostid", "HOST-B"}, {"hostname", "Studio"}});
            s["devices"][0]["connections"] =
                json::array({{{"host", "self"}, {"port", 1}}, {{"host", "HOST-B"}, {"port", 2}}});
            addShared(s);
        };
    }
    // The gear menu is opened on the container (Mount offered, as nobody holds it), and before the
    // click the other computer attaches it: the view's records still say nobody holds it.
    void otherComputerAttachesBeforeTheClick(const std::string& name = "Scratch")
    {
        const std::string nguid = guid(kDorvex, name);
        ASSERT_TRUE(ns(name)["attached"].empty());
        ASSERT_TRUE(usage().dataSource()->isContainerTakeable(kDorvex, nguid));
        ASSERT_TRUE(usage().dataSource()->getHostsForContainer(kDorvex, nguid, true, {}).empty());
        ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nguid", nguid}, {"host", "HOST-B"}})
                      .value("result", -1),
                  0);
        ASSERT_EQ(ns(name)["attached"], json::array({"HOST-B"}));
        ASSERT_TRUE(usage().dataSource()->isContainerTakeable(kDorvex, nguid)) << "the records were read again";
        harness->requests().clear();
    }
};

// The click sends a plain attach, which the device refuses while Studio holds the container; the
// question comes then, and its Cancel leaves the container with Studio: nothing was detached.
TEST_F(UsageActionsSecondHost, AMountAfterAnotherComputerAttachedAsksAndCancelLeavesItThere)
{
    otherComputerAttachesBeforeTheClick();
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    usage().mountMenuItemClicked(item(kDorvex, scratch).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; })) << ::testing::PrintToString(messages());
    settleMain();
    refreshDevice();
    ASSERT_EQ(alerts->shown.size(), 1u) << ::testing::PrintToString(messages());
    EXPECT_EQ(alerts->shown[0].messageText, "A computer that is offline or no longer connected owns container "
                                            "\"Scratch\". Do you want to take ownership?");
    EXPECT_EQ(titles(alerts->shown[0]), (std::vector<std::string>{"Take Ownership", "Cancel"}));
    EXPECT_EQ(attachesSent(), 1u);
    EXPECT_EQ(detachesSent(), 0u);
    EXPECT_EQ(ns("Scratch")["attached"], json::array({"HOST-B"}));
    // The view now knows who holds it: Mount only logs.
    usage().mountMenuItemClicked(item(kDorvex, scratch).get());
    EXPECT_EQ(logged("UsageController: mountMenuItemClicked: already attached"), 1u);
}

// Only the question's answer forces: Take Ownership detaches the container from Studio and
// attaches it here.
TEST_F(UsageActionsSecondHost, AMountAfterAnotherComputerAttachedTakesItOnlyWhenTheAnswerSaysSo)
{
    otherComputerAttachesBeforeTheClick();
    mountTakingOwnership();
    EXPECT_EQ(detachesSent(), 1u);
    const json holders = ns("Scratch")["attached"];
    EXPECT_EQ(std::count(holders.begin(), holders.end(), "HOST-B"), 0) << holders.dump();
}

// A write-protected container may be shared: the plain attach joins Studio's, and as making it
// writable would take it from Studio, the question comes first; Cancel leaves it shared and
// write-protected.
TEST_F(UsageActionsSecondHost, AMountOfAReadOnlyContainerSharedSinceAsksBeforeMakingItWritable)
{
    otherComputerAttachesBeforeTheClick("Shared");
    const std::string shared = guid(kDorvex, "Shared");
    ASSERT_TRUE(usage().dataSource()->isContainerReadOnly(kDorvex, shared));
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    usage().mountMenuItemClicked(item(kDorvex, shared).get());
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; })) << ::testing::PrintToString(messages());
    settleMain();
    refreshDevice();
    ASSERT_EQ(alerts->shown.size(), 1u) << ::testing::PrintToString(messages());
    EXPECT_EQ(titles(alerts->shown[0]), (std::vector<std::string>{"Take Ownership", "Cancel"}));
    EXPECT_EQ(detachesSent(), 0u);
    const json n = ns("Shared");
    EXPECT_EQ(std::count(n["attached"].begin(), n["attached"].end(), "HOST-B"), 1) << n.dump();
    EXPECT_TRUE(attachedHere("Shared")) << n.dump();
    EXPECT_EQ(n["settings"].value("writeProtected", false), true) << n.dump();
}

class UsageActionsReadOnly : public UsageActionsFixture {
protected:
    UsageActionsReadOnly() { edit = addShared; }
};

// A write-protected container nobody holds is taken by switching its protection off, not by an
// attach: it ends writable, with no alert.
TEST_F(UsageActionsReadOnly, MountOnADetachedReadOnlyContainerRunsTheWriteProtection)
{
    const std::string shared = guid(kDorvex, "Shared");
    ASSERT_TRUE(usage().dataSource()->isContainerReadOnly(kDorvex, shared));
    usage().mountMenuItemClicked(item(kDorvex, shared).get());
    ASSERT_TRUE(waitUntil([&] {
        const json n = ns("Shared");
        return n.contains("settings") && n["settings"].value("writeProtected", true) == false;
    })) << ::testing::PrintToString(messages());
    refreshDevice();
    EXPECT_TRUE(alerts->shown.empty()) << ::testing::PrintToString(messages());
}
