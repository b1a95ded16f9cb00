// The New Container sheet over the main window, through the real driver client, the in-process
// stand-in (its disk tool formats, or a stub of the test refuses to) and the test process's
// keychain: the device, RAID, type and protection choices for an unprotected, a password and a
// passkey device, the custom layout option, the locked form while the progress rests at 0.9,
// the ExFAT warning, and creation with what the keychain keeps and what a failure leaves.
#include "UserInterfaceFixture.h"

#include "shell/PasswordCheck.h"
#include "platform/security/SecItem.h"
#include "support/AnsweringAlertPresenter.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/AlertDialog.h"
#include "ui/kit/ImageView.h"
#include "ui/kit/NoAutofillSecureTextField.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/kit/WindowController.h"
#include "support/LayoutFaults.h"
#include "support/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtGui/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialogs_test {

using quiven::KeychainItem;
using quiven::NewContainerViewController;
using shell_test::kDevicePassword;

namespace {

// Typed into both password fields for a custom container, and one of the two texts that TearDown
// looks for in the log after a test.
constexpr const char* kQuarterlyPassword = "Quarter1y-pass";

// Titles in menu order with hidden items left out, so a test compares what a user could pick. An
// index into itemArray() counts the hidden ones too.
std::vector<std::string> visibleTitles(const quiven::kit::PopUpButton* popup)
{
    std::vector<std::string> out;
    for (QAction* a : popup->itemArray())
        if (a->isVisible())
            out.push_back(quiven::kit::PopUpButton::title(a).toStdString());
    return out;
}

// Titles in the order the alert holds them. The order matters because scripted answers name a
// button by its position: the first is answered with kAlertFirstButtonReturn.
std::vector<std::string> buttonsOf(const quiven::Alert& alert)
{
    std::vector<std::string> out;
    for (const auto& b : alert.buttons)
        out.push_back(b.title);
    return out;
}

// Stands in for a user's pick: takes the first item with this title and then runs the popup's
// action by hand. Visibility is not checked, so a hidden item would be chosen as well. An unknown
// title marks the test as failed but does not stop it.
void choose(quiven::kit::PopUpButton* popup, const std::string& title)
{
    for (QAction* a : popup->itemArray())
        if (quiven::kit::PopUpButton::title(a).toStdString() == title) {
            // The selection comes before the action, so that a handler asking for the selected
            // item gets the new one.
            popup->selectItem(a);
            if (popup->action())
                popup->action()();
            return;
        }
    ADD_FAILURE() << "no item " << title;
}

class NewContainerSheet : public shell_test::UserInterfaceFixture {
protected:
    // The desktop model has a device password (or none, or a passkey, by the fixture); the
    // portable one's firmware takes only passwords.
    nlohmann::json scenarioFor() const override
    {
        // Starts from the base scenario and changes the first device alone. In mode 0 the password
        // entry is removed as well, so the scenario does not describe an unprotected device that
        // has a password.
        nlohmann::json s = UserInterfaceFixture::scenarioFor();
        s["devices"][0]["settings"]["mode"] = dorvexMode;
        if (dorvexMode == 0)
            s["devices"][0].erase("password");
        return s;
    }
    void SetUp() override
    {
#ifndef QUIVEN_SIM_TOOL
        // The skip leaves SetUp before the base set-up has run, yet gtest still calls TearDown.
        // Code there has to cope with a fixture that never started.
        GTEST_SKIP() << "the stand-in's disk tool is not built here";
#else
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
#endif
        simToolSocket = true;
        UserInterfaceFixture::SetUp();
    }
    // The order counts: pending main-thread work is settled while the sheet still exists, then the
    // sheet is ended and deleted, then deferred deletions run, and the base fixture goes last.
    void TearDown() override
    {
        for (const char* secret : {kDevicePassword, kQuarterlyPassword})
            EXPECT_FALSE(anyLogged(secret)) << secret;
        // The refusal count lives outside the fixture. A refusal armed by a test but not used up
        // would otherwise hit a keychain write of the next one.
        platform::security::refuseNextAddOrUpdate(0);
        if (client)
            settleMain();
        // The pointer is null if no sheet was opened or if the dialog has already been destroyed,
        // so neither case leads to a second delete.
        if (dialog) {
            // A sheet that was cancelled or that finished has no parent any more; one still
            // attached must be ended before it is deleted.
            if (quiven::kit::sheetParent(dialog))
                quiven::kit::endSheet(dialog, 0);
            // The window controller was made a child of the dialog in open(), so this delete
            // destroys it too.
            delete dialog.data();
        }
        // Objects handed to deleteLater() wait for an event loop. Sending their events here
        // destroys them before the base fixture is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserInterfaceFixture::TearDown();
        ::unsetenv("QUIVEN_DISK_TOOL");
    }

    static std::filesystem::path dialogShots()
    {
        std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "dialogs";
        std::filesystem::create_directories(dir);
        return dir;
    }
    // Handles pending events first, so that layout and painting are up to date, then checks the
    // shown windows and writes the picture. A failed ASSERT leaves this helper, not the test that
    // called it.
    void save(const char* name)
    {
        QCoreApplication::processEvents();
        quiven::test::checkShownWindows(name);
        ASSERT_TRUE(picture().save(QString::fromStdString((dialogShots() / (std::string(name) + ".png")).string())));
    }
    // Alerts are recorded by the presenter as data, so this builds a real dialog from the record
    // to check its layout and picture it. The dialog is local and goes when the function returns.
    void saveAlert(const quiven::Alert& alert, const char* name)
    {
        quiven::kit::AlertDialog d(alert);
        d.show();
        QCoreApplication::processEvents();
        quiven::test::checkLayout(d, name);
        ASSERT_TRUE(d.grab().toImage().save(QString::fromStdString((dialogShots() / (std::string(name) + ".png")).string())));
    }

    // The sheet over the main window, handed over as the usage view's add button does.
    NewContainerViewController* open(const std::string& fguid, int64_t customLevel = -1)
    {
        quiven::WindowController* wc = quiven::StoryboardManager::instantiateWindowController(
            quiven::StoryboardName::newContainer, quiven::SceneIdentifier::newContainerWindow);
        // A missing scene and a content controller of another type both end in null. Callers must
        // check the result before using it.
        auto* sheet = wc ? dynamic_cast<NewContainerViewController*>(wc->contentViewController()) : nullptr;
        if (!sheet) {
            ADD_FAILURE() << "no New Container scene";
            return nullptr;
        }
        dialog = wc->window();
        // Gives the controller an owner: deleting the dialog in TearDown deletes it as well.
        wc->setParent(dialog);
        // Registry, custom level, device and formats all go in before setUpForm(), which fills the
        // controls. The sheet is attached to the main window after that, with its form complete.
        sheet->inject(registry);
        sheet->customRAIDLevel = customLevel;
        sheet->currentGUID = fguid;
        // Formats are fetched for all connected devices, not just the current one, since the user
        // can switch device inside the sheet. A device that gives no answer gets an empty list
        // instead of no entry.
        for (const std::string& device : client->connectedDevices())
            sheet->allFormats[device] = client->getLBAFormatsForDevice(device).value_or(std::vector<nvme_identify_lbaf>{});
        sheet->setUpForm();
        // The callback holds its own share of code, so a response that comes late writes to live
        // memory even if the fixture is gone.
        quiven::kit::beginSheet(window(), dialog, [code = code](int response) { code->store(response); });
        QCoreApplication::processEvents();
        return sheet;
    }
    // The device's containers of that name, as the stand-in holds them.
    std::vector<nlohmann::json> named(const std::string& fguid, const std::string& name) const
    {
        std::vector<nlohmann::json> out;
        // A named copy keeps the list alive while the loop walks it. As it is const, looking up a
        // key does not add it, so "namespaces" and each "name" have to exist.
        const nlohmann::json d = device(fguid);
        for (const auto& n : d["namespaces"])
            if (n["name"] == name)
                out.push_back(n);
        return out;
    }
    // The last alert shown, once there is one more than before.
    bool alertAfter(size_t before) { return waitUntil([&] { return alerts->shown.size() > before; }); }

    // 0 is no protection, 1 a device password, 2 a passkey. Derived fixtures set it in their
    // constructors, which gtest runs before SetUp.
    int dorvexMode = 1;
    QPointer<QDialog> dialog;
    // Stays at -1 until the sheet ends, then holds the response: 0 for cancel, 1 for a created
    // container. Starting at -1 lets a test tell a cancelled sheet from one still open.
    std::shared_ptr<std::atomic<int>> code = std::make_shared<std::atomic<int>>(-1);
};

class NewContainerUnprotected : public NewContainerSheet {
protected:
    NewContainerUnprotected() { dorvexMode = 0; }
};

class NewContainerPasskey : public NewContainerSheet {
protected:
    NewContainerPasskey() { dorvexMode = 2; }
};

}  // namespace

TEST_F(NewContainerSheet, APasswordDeviceOffersInheritAndCustom)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    // Two devices: the popup, in the driver client's order, Dorvex chosen.
    EXPECT_TRUE(s->deviceNameStatic->isHidden());
    EXPECT_EQ(visibleTitles(s->deviceNamePopUp), (std::vector<std::string>{"Dorvex", "Tessuk"}));
    auto* chosen = dynamic_cast<quiven::ActionMenuItem*>(s->deviceNamePopUp->selectedItem());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->fguid(), kDorvex);
    EXPECT_EQ(s->instructionsLabel->text().toStdString(),
              "Allocate available space on “Dorvex” to a container using the options below.");
    EXPECT_EQ(visibleTitles(s->typePopUp), (std::vector<std::string>{"APFS", "APFS (Case-sensitive)", "ExFAT", "Raw"}));
    // The type tag travels in the item's data and has to match the item's place, from 0 for APFS
    // to 3 for Raw. Reordering the menu without its tags would ask for the wrong type.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s->typePopUp->itemArray()[i]->data().toInt(), i);
    EXPECT_EQ(visibleTitles(s->raidPopUp), (std::vector<std::string>{"RAID-6", "RAID-0"}));
    // The popup's choice is read as a layout factor, not as a RAID number: RAID-6 gives 0 here,
    // and RAID-0 gives 2 further down.
    EXPECT_EQ(s->selectedLayoutFactor(), 0);
    ASSERT_TRUE(s->currentFree);
    EXPECT_FALSE(s->sizeFreeField->isHidden());
    EXPECT_EQ(s->sizeField->text(), "100");

    // Inherit; without a stored device password the one field asks for it.
    EXPECT_EQ(s->passwordLabel->text(), "Password");
    EXPECT_EQ(visibleTitles(s->passwordPopUp), (std::vector<std::string>{"Inherit", "Custom", "None"}));
    EXPECT_EQ(s->passwordPopUp->titleOfSelectedItem(), "Inherit");
    EXPECT_FALSE(s->customPasswordField->isHidden());
    EXPECT_TRUE(s->confirmPasswordField->isHidden());
    EXPECT_EQ(s->customPasswordLabel->text(), "Device Password");
    EXPECT_EQ(s->explainerAnchor(), NewContainerViewController::ExplainerAnchor::toPassword);
    EXPECT_EQ(s->passwordExplainer->text(), "The device password grants container access.");
    save("new-container-password");
    // With it stored, no field.
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    // The password was put in the keychain after the form was set up, so the controls have to be
    // refreshed by hand to take it in.
    s->updatePasswordControls();
    EXPECT_EQ(s->currentDevPwd, kDevicePassword);
    EXPECT_TRUE(s->customPasswordField->isHidden());
    EXPECT_EQ(s->explainerAnchor(), NewContainerViewController::ExplainerAnchor::toPopup);
    // Custom: both fields, the rule after the explainer; what was typed stays.
    s->customPasswordField->setText("typed");
    choose(s->passwordPopUp, "Custom");
    EXPECT_FALSE(s->customPasswordField->isHidden());
    EXPECT_FALSE(s->confirmPasswordField->isHidden());
    EXPECT_EQ(s->customPasswordLabel->text(), "Custom Password");
    EXPECT_EQ(s->explainerAnchor(), NewContainerViewController::ExplainerAnchor::toConfirm);
    EXPECT_EQ(s->passwordExplainer->text().toStdString(),
              "Custom passwords are independent from the device password. " + quiven::passwordCheckRequirements());
    EXPECT_EQ(s->customPasswordField->text(), "typed");

    // Units convert through the byte count; a RAID change keeps the size text.
    const double freeTB = double(*s->currentFree) / 1e12;
    choose(s->sizeUnitPopUp, "TB");
    // The tolerance is half of the last decimal shown: TB has three decimals, so rounding moves
    // the number by up to 0.0005, and GB has none, so by up to 0.5.
    EXPECT_NEAR(s->sizeNumber(), freeTB, 0.0005);
    choose(s->sizeUnitPopUp, "GB");
    EXPECT_NEAR(s->sizeNumber(), double(*s->currentFree) / 1e9, 0.5);
    choose(s->sizeUnitPopUp, "%");
    EXPECT_EQ(s->sizeField->text(), "100");
    choose(s->raidPopUp, "RAID-0");
    EXPECT_EQ(s->selectedLayoutFactor(), 2);
    EXPECT_EQ(s->sizeField->text(), "100");

    // Cancel ends the sheet with 0 and sends nothing.
    harness->requests().clear();
    s->cancelButtonClicked();
    EXPECT_TRUE(waitUntil([&] { return code->load() == 0; }));
}

TEST_F(NewContainerPasskey, APasskeyDeviceOffersPasskeyAndPassword)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->passwordLabel->text(), "Security");
    EXPECT_EQ(visibleTitles(s->passwordPopUp), (std::vector<std::string>{"Passkey", "Password", "None"}));
    EXPECT_EQ(s->passwordPopUp->titleOfSelectedItem(), "Passkey");
    EXPECT_EQ(s->passwordExplainer->text(), "A project passkey grants container access.");
    EXPECT_EQ(s->explainerAnchor(), NewContainerViewController::ExplainerAnchor::toPopup);
    save("new-container-passkey");
    choose(s->passwordPopUp, "Password");
    EXPECT_FALSE(s->confirmPasswordField->isHidden());
    // The item is called "Password" on a passkey device, but it acts like "Custom" on a password
    // device: same label, and a field to confirm.
    EXPECT_EQ(s->customPasswordLabel->text(), "Custom Password");
    EXPECT_EQ(s->passwordExplainer->text().toStdString(), quiven::passwordCheckRequirements());
}

// What a user types: a share of the free space that the field shows, then the same size in
// terabytes and gigabytes; the units in the order percent, TB, GB.
TEST_F(NewContainerSheet, ATypedPercentageConvertsToTheSizeItNames)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s && s->currentFree);
    EXPECT_EQ(visibleTitles(s->sizeUnitPopUp), (std::vector<std::string>{"%", "TB", "GB"}));
    // Selecting the text makes the typed digit replace the "100" already there; without it the
    // field could read "1002".
    s->sizeField->selectAll();
    // Key events pass through the field's own input handling, as a user's typing does, which
    // setText() would bypass.
    QTest::keyClicks(s->sizeField, "2");
    choose(s->sizeUnitPopUp, "TB");
    const double free = double(*s->currentFree);
    // With 3.2 TB free, 2 percent would be 0.064 TB, and 64 GB after the next change of unit.
    EXPECT_NEAR(s->sizeNumber(), 0.02 * free / 1e12, 0.0005);
    choose(s->sizeUnitPopUp, "GB");
    EXPECT_NEAR(s->sizeNumber(), 0.02 * free / 1e9, 0.5);
}

TEST_F(NewContainerSheet, ThePortableModelHasNoRAID0AndAChangeOfDeviceResetsTheForm)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->instructionsImage->image()->name(), "dorvex_icon");
    // Moves the unit away from its default, so that the return to "%" after the change of device
    // can be seen.
    choose(s->sizeUnitPopUp, "GB");
    choose(s->deviceNamePopUp, "Tessuk");
    EXPECT_EQ(s->instructionsImage->image()->name(), "tessuk") << "the chosen device's picture";
    EXPECT_EQ(s->currentGUID, kTessuk);
    EXPECT_EQ(s->instructionsLabel->text().toStdString(),
              "Allocate available space on “Tessuk” to a container using the options below.");
    EXPECT_EQ(visibleTitles(s->raidPopUp), std::vector<std::string>{"RAID-6"});
    EXPECT_EQ(s->sizeField->text(), "100");
    EXPECT_EQ(s->sizeUnitPopUp->titleOfSelectedItem(), "%");
    // Choosing the device already shown changes nothing.
    s->setSizeNumber(5);
    choose(s->deviceNamePopUp, "Tessuk");
    EXPECT_EQ(s->sizeField->text(), "5");
    // Back on the desktop model, RAID-0 is offered again.
    choose(s->deviceNamePopUp, "Dorvex");
    EXPECT_EQ(visibleTitles(s->raidPopUp), (std::vector<std::string>{"RAID-6", "RAID-0"}));
    EXPECT_EQ(s->instructionsImage->image()->name(), "dorvex_icon");
}

TEST_F(NewContainerUnprotected, AnUnprotectedDeviceOffersNoPasswordOnly)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    EXPECT_EQ(visibleTitles(s->passwordPopUp), std::vector<std::string>{"None"});
    EXPECT_EQ(s->passwordPopUp->titleOfSelectedItem(), "None");
    EXPECT_TRUE(s->customPasswordField->isHidden());
    EXPECT_TRUE(s->confirmPasswordField->isHidden());
    EXPECT_EQ(s->explainerAnchor(), NewContainerViewController::ExplainerAnchor::toPopup);
    EXPECT_EQ(s->passwordExplainer->text(),
              "All containers are encrypted, but those without passwords can be mounted by any computer.");
    save("new-container-none");
}

TEST_F(NewContainerSheet, ACustomLevelAddsOneItemWhateverTheDevice)
{
    NewContainerViewController* s = open(kDorvex, 5);
    ASSERT_TRUE(s);
    // Going back and forth would pile up custom items if one were added at each change of device.
    for (const char* device : {"Tessuk", "Dorvex", "Tessuk"})
        choose(s->deviceNamePopUp, device);
    // The loop ends on Tessuk, which offers RAID-6 alone when no custom level is set. With one
    // set, RAID-0 is shown there as well.
    EXPECT_EQ(visibleTitles(s->raidPopUp), (std::vector<std::string>{"RAID-6", "RAID-0", "Custom RAID LF 5"}));
    choose(s->raidPopUp, "Custom RAID LF 5");
    EXPECT_EQ(s->selectedLayoutFactor(), 5);
    // Beyond the device's free-space list: no free space known.
    EXPECT_FALSE(s->currentFree);
    EXPECT_TRUE(s->sizeFreeField->isHidden());
    // A level without an 8-bit layout factor is not offered.
    NewContainerViewController* again = nullptr;
    {
        // The first sheet has to go here, because open() overwrites the pointer and TearDown would
        // then know about the second sheet alone. The pointer s is dead from this point on.
        quiven::kit::endSheet(dialog, 0);
        delete dialog.data();
        // 256 is the first level that does not fit in eight bits, whose largest value is 255.
        again = open(kTessuk, 256);
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(visibleTitles(again->raidPopUp), std::vector<std::string>{"RAID-6"});
    EXPECT_FALSE(again->raidPopUpItemCustom);
}

TEST_F(NewContainerSheet, TheProgressRestsAt90WithTheFormLocked)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    // Clock and tick are shared with the lambdas because the sheet outlives this function: it is
    // deleted in TearDown, when plain locals would be gone.
    auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    auto tick = std::make_shared<std::function<void()>>();
    s->progressClock = [now] { return *now; };
    // Keeps the tick function instead of starting a timer, so the test decides when a tick
    // happens. The interval is ignored.
    s->progressTicks = [tick](double, std::function<void()> t) {
        *tick = std::move(t);
        // Cancelling empties the stored function, so a tick that is still set means the progress
        // is still running.
        return platform::combine::AnyCancellable([tick] { *tick = {}; });
    };
    s->startFakeProgress(10);
    EXPECT_FALSE(s->fakeProgressIndicator->isHidden());
    *now += std::chrono::seconds(5);
    ASSERT_TRUE(*tick);
    (*tick)();
    // Half of the 10 seconds gives half of 0.9, which is 0.45, or 450 on the bar. The time is
    // scaled to 0.9, not cut off there, or the bar would stand at 500.
    EXPECT_TRUE(waitUntil([&] { return s->fakeProgressIndicator->value() == 450; }));
    *now += std::chrono::seconds(60);
    (*tick)();
    // 65 seconds have passed on a 10 second estimate, and the bar still waits at 900; the last
    // tenth is left for the real end.
    EXPECT_TRUE(waitUntil([&] { return s->fakeProgressIndicator->value() == 900; }));
    EXPECT_TRUE(s->nameField->isReadOnly());
    EXPECT_TRUE(s->sizeField->isReadOnly());
    // Popups and buttons are disabled while text fields are made read-only, so the two kinds need
    // different checks.
    for (QWidget* w : std::initializer_list<QWidget*>{s->raidPopUp, s->typePopUp, s->passwordPopUp, s->deviceNamePopUp,
                                                      s->sizeUnitPopUp, s->cancelButton, s->provisionButton})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(s->customPasswordField->isReadOnly());
    // Called directly because no creation is running in this test; it hides the bar and unlocks
    // the form.
    s->endProvisioning(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
    EXPECT_TRUE(s->fakeProgressIndicator->isHidden());
    EXPECT_FALSE(s->nameField->isReadOnly());
}

TEST_F(NewContainerSheet, ExFATEditSendsNothingAndUnlocksTheForm)
{
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    choose(s->typePopUp, "ExFAT");
    s->nameField->setText("Photos");
    const size_t before = device(kDorvex)["namespaces"].size();
    // Answers the coming warning with its first button, "Edit". The answer has to be in place
    // before the click, because the alert is expected as soon as the click returns.
    alerts->answers = {quiven::kAlertFirstButtonReturn};
    s->provisionButtonClicked();
    ASSERT_EQ(alerts->shown.size(), 1u);
    // A copy, since the list of shown alerts grows later and a reference into it could then
    // dangle.
    const quiven::Alert warning = alerts->shown[0];
    EXPECT_EQ(buttonsOf(warning), (std::vector<std::string>{"Edit", "Use ExFAT"}));
    EXPECT_EQ(warning.informativeText,
              "Use ExFAT only if you require it for cross-platform compatibility, or Edit your container to select APFS "
              "for protection and best performance.");
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
    // Lets queued work finish before counting, so that a late alert or a container made after all
    // would be noticed.
    settleMain();
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(device(kDorvex)["namespaces"].size(), before);
    saveAlert(warning, "exfat-warning");
    // A name too long for ExFAT, after "Use ExFAT".
    s->nameField->setText("TwelveBytes!");
    alerts->answers = {quiven::kAlertSecondButtonReturn};
    s->provisionButtonClicked();
    // The list still holds the first warning and gets a second one from this click, so the failure
    // is the third alert.
    ASSERT_TRUE(alertAfter(2));
    EXPECT_EQ(alerts->shown.back().messageText,
              "Container creation failed: The container name “TwelveBytes!” is too long for type ExFAT.");
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
}

TEST_F(NewContainerSheet, AnInheritedContainerIsMadeFormattedAndItsKeyKept)
{
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    s->nameField->setText("Quarterly");
    // The unit is chosen before the number, because a change of unit converts what the field
    // holds: 8 entered first would have meant 8 percent.
    choose(s->sizeUnitPopUp, "GB");
    s->sizeField->setText("8");
    s->setSizeNumber(8);
    s->provisionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return code->load() == 1; }));
    const auto made = named(kDorvex, "Quarterly");
    ASSERT_EQ(made.size(), 1u) << device(kDorvex)["namespaces"].dump();
    EXPECT_EQ(made[0]["pwd"], 2);
    EXPECT_EQ(made[0]["size"], 8'000'000'000);
    // The container's own identifier is the account its key is kept under, while the device
    // password stays under the device's.
    const std::string nguid = made[0]["nguid"];
    // The inherited password stays the device's; the key is the container's.
    EXPECT_EQ(keychain(kDorvex, KeychainItem::password), kDevicePassword);
    EXPECT_FALSE(keychain(nguid, KeychainItem::password));
    // Waits, because the key may reach the keychain after the sheet has already reported success.
    EXPECT_TRUE(waitUntil([&] { return keychain(nguid, KeychainItem::containerKey).has_value(); }));
    EXPECT_EQ(s->fakeProgressIndicator->value(), s->fakeProgressIndicator->maximum());
}

TEST_F(NewContainerSheet, ACustomContainerKeepsItsPasswordAndARefusedSaveIsToldButGoesOn)
{
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    s->nameField->setText("Quarterly");
    choose(s->sizeUnitPopUp, "GB");
    s->setSizeNumber(8);
    choose(s->passwordPopUp, "Custom");
    s->customPasswordField->setText(kQuarterlyPassword);
    s->confirmPasswordField->setText(kQuarterlyPassword);
    // Armed right before the click, so that the single refusal falls on the write that saves the
    // container's password.
    platform::security::refuseNextAddOrUpdate(1);
    s->provisionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return code->load() == 1; }));
    ASSERT_FALSE(alerts->shown.empty());
    // rfind() with position 0 matches at the start alone, making this a prefix check; the reason
    // that follows the colon is left open.
    EXPECT_EQ(alerts->shown[0].messageText.rfind(
                  "Container creation succeeded, but the password was not saved to the keyring: ", 0),
              0u)
        << alerts->shown[0].messageText;
    const auto made = named(kDorvex, "Quarterly");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["pwd"], 1);
    EXPECT_FALSE(keychain(made[0]["nguid"], KeychainItem::password));
}

TEST_F(NewContainerSheet, AFailedFormatDeletesTheContainerAndUnlocksTheForm)
{
    // The disk tool refuses with its reason.
    const std::filesystem::path stub = std::filesystem::path(quiven::test::temporaryFolder("qv-refusing-tool")) / "tool.sh";
    {
        // The inner block closes the script before it is run. Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream out(stub);
        out << "#!/bin/sh\necho 'the disk is write-protected' >&2\nexit 1\n";
    }
    // A file written through a stream is not executable; owner_all adds that right.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    ::setenv("QUIVEN_DISK_TOOL", stub.c_str(), 1);
    // With the right password stored, creation gets past the device's check and reaches the disk
    // tool, which is where it should fail.
    keep(kDorvex, KeychainItem::password, kDevicePassword);
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    s->nameField->setText("Quarterly");
    choose(s->sizeUnitPopUp, "GB");
    s->setSizeNumber(8);
    s->provisionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown[0].messageText.rfind("Container creation failed: ", 0), 0u) << alerts->shown[0].messageText;
    EXPECT_EQ(alerts->shown[0].style, quiven::AlertStyle::critical) << "a failure";
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
    // Still -1, so the sheet has not ended and the user can try again with what was typed.
    EXPECT_EQ(code->load(), -1);
    EXPECT_TRUE(named(kDorvex, "Quarterly").empty());
    // The device's own items stay.
    EXPECT_EQ(keychain(kDorvex, KeychainItem::password), kDevicePassword);
    EXPECT_EQ(s->nameField->text(), "Quarterly");
    saveAlert(alerts->shown[0], "creation-failed");
}

TEST_F(NewContainerSheet, ARefusedStoredDevicePasswordIsRetiredAndAskedFor)
{
    // Differs from the device's password, so the device will refuse it.
    keep(kDorvex, KeychainItem::password, "Stale-pass-1");
    NewContainerViewController* s = open(kDorvex);
    ASSERT_TRUE(s);
    // A stored password hides the field even though it is wrong: the refusal comes with the
    // attempt to create, not on opening.
    EXPECT_TRUE(s->customPasswordField->isHidden());
    s->nameField->setText("Quarterly");
    choose(s->sizeUnitPopUp, "GB");
    s->setSizeNumber(8);
    s->provisionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown[0].messageText, "Container creation failed: The password is incorrect.");
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
    // The refused password moves from the current item to the expired one, and with none current
    // the sheet asks for the device password again.
    EXPECT_EQ(keychain(kDorvex, KeychainItem::expiredPassword), "Stale-pass-1");
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
    EXPECT_FALSE(s->customPasswordField->isHidden());
    EXPECT_EQ(s->customPasswordLabel->text(), "Device Password");
    // A typed password the device refuses is stored nowhere.
    alerts->shown.clear();
    s->customPasswordField->setText("Typed-wrong-1");
    s->provisionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    EXPECT_TRUE(waitUntil([&] { return s->provisionButton->isEnabled(); }));
    // The expired item still holds the earlier stored password, so the refused typed one has not
    // replaced it.
    EXPECT_EQ(keychain(kDorvex, KeychainItem::expiredPassword), "Stale-pass-1");
    EXPECT_FALSE(keychain(kDorvex, KeychainItem::password));
}

}  // namespace dialogs_test
