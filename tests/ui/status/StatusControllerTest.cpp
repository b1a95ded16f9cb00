// The Status tab's controller through the real driver client against the stand-in's status
// scenario: the state table of devices and selection, the selector, the panels of each model,
// the fault button, the cloud-account elements, its observers and its appear-time refresh.
#include "StatusFixture.h"

#include "foundation/DisplayNames.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "ui/kit/ActionMenuItem.h"
#include "ui/kit/Animator.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/QuivenButton.h"
#include "ui/status/views/DevicesView.h"
#include "ui/status/views/NoDeviceConnectedView.h"
#include "ui/status/views/FanTableView.h"
#include "ui/status/views/PortTableView.h"
#include "ui/status/views/RudevuTableView.h"
#include "ui/status/views/SSDTableView.h"
#include "ui/status/views/StorageTableView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using nlohmann::json;
using quiven::ActionMenuItem;
using quiven::DriverChange;
using quiven::Preferences;
using quiven::StatusController;
using quiven::StatusViews;
using quiven::invalidGUID;

namespace status_test {

namespace {

// Reads the selector top to bottom and writes each separator as "---", so one expected list pins
// the entries, their order and the dividers. Titles come from PopUpButton::title and not from the
// action's text, because the text carries doubled ampersands (see NamesReadAsWritten).
std::vector<std::string> menuTitles(const StatusController& c)
{
    std::vector<std::string> out;
    for (QAction* a : c.deviceSelectionButton->itemArray())
        out.push_back(a->isSeparator() ? "---" : quiven::kit::PopUpButton::title(a).toStdString());
    return out;
}

// The selector's titles once they are `expected`: a device whose records have not arrived yet is
// listed as "Untitled-..." until they do, which under load can be after the tab first settled.
testing::AssertionResult titlesBecome(const StatusController& c, const std::vector<std::string>& expected)
{
    // The steady clock keeps the limit at 20 seconds of real waiting even if the system time is
    // changed while the test runs.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The menu can only change while events are handled, so the loop pumps the event loop, for up
    // to 20 ms a pass, and reads the titles again each time.
    while (menuTitles(c) != expected && std::chrono::steady_clock::now() < bound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The loop ends on a match or on the time limit, so the titles are read once more to tell
    // which it was. On failure the message prints what the selector really held.
    if (menuTitles(c) == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the selector reads " << testing::PrintToString(menuTitles(c));
}

// Looks an entry up by device GUID, so it does not depend on the titles. Separators and other
// plain actions fail the cast and are passed over. invalidGUID() finds the "All Devices" entry.
// The result is null when the device is not listed, so a caller that triggers it directly must
// know that the entry exists.
ActionMenuItem* menuItem(const StatusController& c, const std::string& fguid)
{
    for (QAction* a : c.deviceSelectionButton->itemArray())
        if (auto* item = dynamic_cast<ActionMenuItem*>(a); item && item->fguid() == fguid)
            return item;
    return nullptr;
}

// A panel belongs to the current view when contentView is its direct parent. This says nothing
// about whether it is visible: a panel of another model still exists, but hangs elsewhere.
bool inContent(const StatusController& c, const QWidget* table) { return table->parentWidget() == c.contentView; }

class NoDevice : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) { s["devices"] = json::array(); });
    }
};

class OneDevice : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        // Index 1 is Field (kTessuk), so the device left over is Studio (kDorvex), the one the
        // OneDevice tests wait for.
        return statusScenario([](json& s) { s["devices"].erase(1); });
    }
};

class ThreeDevices : public StatusFixture {
protected:
    json scenarioFor() const override { return statusScenario(addLab); }
};

class Capitals : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        // The names run against the scenario's own order: the first device becomes "alpha" and the
        // second "Beta". A selector that kept the scenario's order would therefore fail the test.
        return statusScenario([](json& s) {
            s["devices"][0]["name"] = "alpha";
            s["devices"][1]["name"] = "Beta";
        });
    }
};

class LinkOnly : public StatusFixture {
protected:
    // Lab reaches this host only through a port that never came up.
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            // Lab has to be added before the next line, which edits the last device in the array.
            // In the other order it would rewrite the connections of Field.
            addLab(s);
            s["devices"].back()["connections"] = json::array({{{"host", "self"}, {"port", 2}, {"state", "PS_LINK"}}});
        });
    }
};

class UnknownModel : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        // Only the platform of the remaining device, kDorvex, is changed. It keeps its GUID, so
        // the test can still wait for it as usual.
        return statusScenario([](json& s) {
            s["devices"].erase(1);
            s["devices"][0]["platform"] = "quiven-vantor";
        });
    }
};

class Recovery : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            // Erasing index 0 moves Field (kTessuk) down into its place, so the next line sets the
            // slot of Field and not of Studio. The same shift applies in Passkey below.
            s["devices"].erase(0);
            s["devices"][0]["slot"] = 0;
        });
    }
};

class DifferingDrivers : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            // Field is kept because it has no container fault of its own. If the fault button
            // shows, the differing bundle version is what brought it up.
            s["devices"].erase(0);
            s["kext"]["bundle"] = {{"CFBundleShortVersionString", "0.9.0"}, {"CFBundleVersion", "90"},
                                   {"com.quiven.version", "0.9.0-older"}};
        });
    }
};

class Passkey : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        return statusScenario([](json& s) {
            s["devices"].erase(0);
            s["devices"][0]["settings"]["mode"] = 2;
            s["devices"][0]["password"] = "Field-pass-1";
        });
    }
};

class MarkupName : public StatusFixture {
protected:
    json scenarioFor() const override
    {
        // The name holds both a tag and an ampersand, the two things that Qt's labels and menus
        // would otherwise interpret instead of showing.
        return statusScenario([](json& s) { s["devices"][0]["name"] = "<b>&Lab"; });
    }
};

}  // namespace

TEST_F(NoDevice, ShowsTheNoDeviceStateWithTheViewPinnedToTheBottom)
{
    auto& c = open([](const StatusController& c) { return c.noDeviceHostingView != nullptr; });
    EXPECT_EQ(c.displayName->text().toStdString(), "No device detected");
    EXPECT_FALSE(c.displayName->isHidden());
    EXPECT_TRUE(c.deviceSelectionButton->isHidden());
    // No device means no selection at all, which differs from invalidGUID(), the selection that
    // stands for the list of all devices.
    EXPECT_EQ(c.currentlyDisplayed(), std::nullopt);
    EXPECT_EQ(c.viewToDisplay(), StatusViews::dorvexStatusView(""));
    // QRect::bottom() is top + height - 1, so a view flush with the lower edge of a 600 pixel high
    // parent reports 599. Hence the - 1.
    EXPECT_EQ(c.noDeviceHostingView->geometry().bottom(), c.height() - 1);
    EXPECT_EQ(c.noDeviceHostingView->width(), c.width());
    EXPECT_TRUE(c.contentView->isHidden());
    EXPECT_TRUE(c.deviceImageView->isHidden());
    EXPECT_TRUE(c.scrubUIStack->isHidden());
    // The tables are pointers to different classes, so the list's element type has to be spelled
    // out; it could not be deduced from a bare brace list.
    for (const QWidget* t : std::initializer_list<const QWidget*>{c.fanTableView, c.ssdTableView, c.portTableView})
        EXPECT_FALSE(inContent(c, t)) << t->objectName().toStdString();
    // No device: the cloud area hides.
    ASSERT_TRUE(waitUntil([&] { return c.quivenCloudLabel->isHidden(); }));
    EXPECT_TRUE(c.notSignedInButton->isHidden());
    EXPECT_TRUE(c.registerDeviceBtn->isHidden());
    save(c, "none");
}

TEST_F(OneDevice, ShowsItsOnlyDeviceWithoutASelector)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    EXPECT_TRUE(c.deviceSelectionButton->isHidden());
    // With one device the selector is empty as well as hidden, so no stale entry is left behind
    // it.
    EXPECT_TRUE(c.deviceSelectionButton->itemArray().isEmpty());
    EXPECT_EQ(c.displayName->text().toStdString(), "Studio");
    EXPECT_EQ(c.headline().toStdString(), "Studio");
    EXPECT_FALSE(c.displayName->isHidden());
    EXPECT_EQ(c.viewToDisplay(), StatusViews::dorvexStatusView(kDorvex));
    for (const QWidget* t : std::initializer_list<const QWidget*>{c.fanTableView, c.ssdTableView, c.portTableView})
        EXPECT_TRUE(inContent(c, t)) << t->objectName().toStdString();
    // The storage table belongs to the view of the other model; Field's test below finds it in the
    // content area.
    EXPECT_FALSE(inContent(c, c.storageTableView));
    EXPECT_EQ(c.noDeviceHostingView, nullptr);
    EXPECT_EQ(c.devicesView, nullptr);
    // "Scratch" is faulted.
    EXPECT_TRUE(waitUntil([&] { return !c.deviceFaultButton->isHidden(); }));
    // The buttons' visibility is read only after the fades have run, since a button may still be
    // on its way in or out before that.
    settleFades();
    EXPECT_FALSE(c.deviceInfoButton->isHidden());
    EXPECT_FALSE(c.deviceLocateButton->isHidden());
    EXPECT_FALSE(c.deviceDisconnectButton->isHidden());
    EXPECT_TRUE(c.deviceMuteButton->isHidden());
    EXPECT_EQ(c.productName->text().toStdString(), quiven::productName(client->getFWInfoForDevice(kDorvex)));
    ASSERT_TRUE(waitUntil([&] { return !c.notSignedInButton->isHidden(); }));
    EXPECT_FALSE(c.quivenCloudLabel->isHidden());
    EXPECT_TRUE(c.registerDeviceBtn->isHidden());
    save(c, "studio");
}

// Assigning the value already held is not ignored: it still asks for a refresh, but puts it off to
// a later turn of the event loop and runs it once.
TEST_F(OneDevice, AnEqualAssignmentRefreshesOnceLater)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    settleFades();
    quiet(c);
    const int before = c.refreshes;
    c.setCurrentlyDisplayed(std::string(kDorvex));
    EXPECT_EQ(c.refreshes, before);  // not inside the assignment
    ASSERT_TRUE(waitUntil([&] { return c.refreshes > before; }));
    // The condition is never true, so this spends the whole 200 ms handling events. A second
    // refresh would get its chance to run here and break the exact count below.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(c.refreshes, before + 1);
}

TEST_F(OneDevice, EveryDriverChangeTakesTheSameThreeStepsAndSendsNothing)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    settleFades();
    settle();
    // Opening the tab sends requests of its own. They are cleared once things have settled, so
    // that whatever is in the log at the end must come from the changes below.
    harness->requests().clear();
    const DriverChange changes[] = {DriverChange::onDemond,     DriverChange::refresh,       DriverChange::portAdded,
                                    DriverChange::portRemoved,  DriverChange::storageAdded,  DriverChange::storageRemoved,
                                    DriverChange::deviceAdded,  DriverChange::deviceRemoved, DriverChange::mediaAdded,
                                    DriverChange::volumeAdded,  DriverChange::volumeRemoved, DriverChange::volumeChanged};
    for (DriverChange change : changes) {
        const int refreshes = c.refreshes;
        const int tracking = c.trackingRefreshes;
        // Both counters are read straight after the call with no event handling between, so the
        // refresh has to happen inside driverChanged and not on a later turn.
        c.driverChanged(change);
        EXPECT_EQ(c.refreshes, refreshes + 1);
        EXPECT_EQ(c.trackingRefreshes, tracking + 1);
        // The device order is worked out from what is attached, not from the kind of change: even
        // deviceAdded and deviceRemoved leave the one device listed, because nothing was plugged
        // or unplugged.
        EXPECT_EQ(c.displayOrder().size(), 1u);
    }
    EXPECT_TRUE(showing(c, kDorvex));
    EXPECT_TRUE(harness->requests().all().empty());
}

// A button that is hidden and shown again within one refresh looks right at the end, so checking
// the final state is not enough. The test counts Hide events on the four buttons over three
// refreshes.
TEST_F(OneDevice, ItsButtonsStayShownThroughEveryRefresh)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    ASSERT_TRUE(waitUntil([&] { return !c.deviceFaultButton->isHidden(); }));
    settleFades();
    quiet(c);
    // Every hide of a shown button, counted as the screen would see it.
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // The comparison adds 1 for a Hide event and 0 for any other. Returning false lets the
            // event go on to the button, so counting does not alter its behaviour.
            hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;
    // The counter lives on the stack while the buttons outlive it. That works because Qt drops an
    // event filter when the filter object is destroyed.
    for (QPushButton* b : {c.deviceInfoButton, c.deviceDisconnectButton, c.deviceFaultButton, c.deviceLocateButton})
        b->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i) {
        const int before = c.refreshes;
        c.driverChanged(DriverChange::refresh);
        ASSERT_EQ(c.refreshes, before + 1);
        // Letting the fades finish inside the loop means that a hide which comes only at the end
        // of an animation is counted too.
        settleFades();
    }
    EXPECT_EQ(counter.hides, 0);
    EXPECT_FALSE(c.deviceInfoButton->isHidden());
    EXPECT_FALSE(c.deviceDisconnectButton->isHidden());
    EXPECT_FALSE(c.deviceLocateButton->isHidden());
    EXPECT_FALSE(c.deviceFaultButton->isHidden());
}

// With more than one device and no launch device stored, the tab opens on the list, and the
// selector replaces the name label. Of the buttons for a single device only the disconnect button
// stays.
TEST_F(StatusFixture, TwoDevicesStartOnAllDevices)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    EXPECT_TRUE(titlesBecome(c, {"All Devices", "---", "Field", "Studio"}));
    EXPECT_EQ(c.deviceSelectionButton->titleOfSelectedItem().toStdString(), "All Devices");
    EXPECT_EQ(c.deviceSelectionButton->itemArray().front()->objectName().toStdString(), "allDevicesId");
    EXPECT_FALSE(c.deviceSelectionButton->isHidden());
    EXPECT_TRUE(c.displayName->isHidden());
    EXPECT_EQ(c.viewToDisplay(), StatusViews::allDevicesStatusView());
    settleFades();
    EXPECT_TRUE(c.deviceInfoButton->isHidden());
    EXPECT_TRUE(c.deviceLocateButton->isHidden());
    EXPECT_TRUE(c.deviceMuteButton->isHidden());
    EXPECT_FALSE(c.deviceDisconnectButton->isHidden());
    // The list lies over the content area, one point higher.
    EXPECT_EQ(c.devicesView->geometry().top(), c.contentView->geometry().top() - 1);
    EXPECT_EQ(c.devicesView->geometry().bottom(), c.contentView->geometry().bottom());
    ASSERT_TRUE(waitUntil([&] { return c.quivenCloudLabel->isHidden(); }));
}

TEST_F(StatusFixture, ChoosingADeviceWritesTheLaunchDeviceFirstAndShowsItsPanels)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    ActionMenuItem* field = menuItem(c, kTessuk);
    ASSERT_TRUE(field);
    // trigger() runs the connected handlers before it returns, so the two checks that follow see
    // the preference and the selection without handling events.
    field->trigger();
    // Written at once; shown on a later turn.
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    EXPECT_EQ(c.currentlyDisplayed(), kTessuk);
    // Both conditions are needed: the selection has already changed, and the list view is taken
    // down only on a later turn.
    ASSERT_TRUE(waitUntil([&] { return showing(c, kTessuk) && c.devicesView == nullptr; }));
    EXPECT_EQ(c.viewToDisplay(), StatusViews::tessukStatusView(kTessuk));
    EXPECT_EQ(c.deviceSelectionButton->titleOfSelectedItem().toStdString(), "Field");
    EXPECT_TRUE(inContent(c, c.storageTableView));
    EXPECT_TRUE(inContent(c, c.rudevuTableView));
    EXPECT_FALSE(inContent(c, c.fanTableView));
    // The expected bell symbol is derived from the mute value the driver client reports, so the
    // test holds whichever way the scenario sets it. The optional and its mute field must both be
    // present before they are read.
    const auto hwconf = client->getHWConfForDevice(kTessuk);
    ASSERT_TRUE(hwconf && hwconf->mute);
    EXPECT_EQ(c.muteSymbolName().toStdString(), *hwconf->mute ? "bell.slash.circle" : "bell.circle");
    settleFades();
    EXPECT_FALSE(c.deviceMuteButton->isHidden());
    EXPECT_FALSE(c.deviceInfoButton->isHidden());
    // Field has no container fault and the drivers agree.
    EXPECT_TRUE(c.deviceFaultButton->isHidden());
    save(c, "field");

    // "All Devices" again goes back to the list and writes nothing.
    Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
    menuItem(c, invalidGUID())->trigger();
    ASSERT_TRUE(waitUntil([&] { return showing(c, invalidGUID()); }));
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    // While the list is on screen, choosing it again changes nothing.
    const int before = c.refreshes;
    menuItem(c, invalidGUID())->trigger();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(c.refreshes, before);
}

// Steps down from two devices to one to none. With one left the selection moves from the list to
// that device and the selector hides; with none left the selection becomes empty.
TEST_F(StatusFixture, TheListFollowsDetachingDevices)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    plug(kDorvex, false);
    ASSERT_TRUE(waitUntil([&] { return showing(c, kTessuk); }));
    EXPECT_TRUE(c.deviceSelectionButton->isHidden());
    EXPECT_EQ(c.displayName->text().toStdString(), "Field");
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return c.noDeviceHostingView != nullptr; }));
    EXPECT_EQ(c.currentlyDisplayed(), std::nullopt);
    EXPECT_EQ(c.displayName->text().toStdString(), "No device detected");
}

TEST_F(ThreeDevices, ADetachedSelectionGivesWayToTheFirstByName)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    EXPECT_TRUE(titlesBecome(c, {"All Devices", "---", "Field", "Lab", "Studio"}));
    menuItem(c, kLab)->trigger();
    ASSERT_TRUE(waitUntil([&] { return showing(c, kLab); }));
    plug(kLab, false);
    // With Field and Studio left, the selection falls to Field, the first by name, and not to the
    // list of all devices, although two devices would still fill it.
    ASSERT_TRUE(waitUntil([&] { return showing(c, kTessuk); }));
    EXPECT_TRUE(titlesBecome(c, {"All Devices", "---", "Field", "Studio"}));
}

// The names are ordered by character code and not alphabetically: 'B' is 66 and 'a' is 97, so
// "Beta" comes before "alpha".
TEST_F(Capitals, CapitalsComeFirstInTheSelector)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    EXPECT_TRUE(titlesBecome(c, {"All Devices", "---", "Beta", "alpha"}));
}

TEST_F(LinkOnly, ADeviceWithoutARunningPortIsNotListed)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    EXPECT_TRUE(titlesBecome(c, {"All Devices", "---", "Field", "Studio"}));
    // The device order leaves Lab out too, so the selector is not merely filtering a longer list.
    EXPECT_EQ(c.displayOrder().size(), 2u);
}

TEST_F(UnknownModel, AModelOfNoKnownKindGetsTheDesktopView)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    // The unknown type is an answer: the model was read and matched no kind. It differs from
    // std::nullopt, where no answer has come yet and the view is kept, as
    // ADeviceOfNoKnownModelYetKeepsTheView checks.
    EXPECT_EQ(client->getDeviceTypeForDevice(kDorvex), quiven::DeviceType::unknown);
    EXPECT_EQ(c.viewToDisplay(), StatusViews::dorvexStatusView(kDorvex));
    EXPECT_TRUE(inContent(c, c.fanTableView));
}

TEST_F(Recovery, ADeviceInRecoveryShowsTheFaultButtonUnlessItsFaultsAreHidden)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kTessuk); });
    ASSERT_TRUE(waitUntil([&] { return !c.deviceFaultButton->isHidden(); }));
    // Writing the preference is enough: its observer hides the button with no driver change or new
    // selection.
    Preferences::quivenHideFaultsForDevices().setWrappedValue(std::vector<std::string>{kTessuk});
    ASSERT_TRUE(waitUntil([&] { return c.deviceFaultButton->isHidden(); }));
    // A list without the device, or none, does not refresh the button.
    settleFades();
    quiet(c);
    // The refresh count is compared and not the button's visibility, because an unneeded refresh
    // could leave the button looking the same.
    const int before = c.faultButtonRefreshes;
    Preferences::quivenHideFaultsForDevices().setWrappedValue(std::vector<std::string>{kDorvex});
    Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(c.faultButtonRefreshes, before);
}

TEST_F(DifferingDrivers, DifferingDriverVersionsShowTheFaultButton)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kTessuk); });
    EXPECT_TRUE(waitUntil([&] { return !c.deviceFaultButton->isHidden(); }));
}

TEST_F(OneDevice, TheCloudAreaFollowsTheSignIn)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    ASSERT_TRUE(waitUntil([&] { return !c.notSignedInButton->isHidden(); }));
    EXPECT_TRUE(c.registerDeviceBtn->isHidden());
    signInPlain(kAlice);
    // Both buttons are awaited in one condition, since they need not change on the same turn. The
    // device is not registered, so signing in swaps the sign-in button for the register button.
    ASSERT_TRUE(waitUntil([&] { return c.notSignedInButton->isHidden() && !c.registerDeviceBtn->isHidden(); }));
    EXPECT_FALSE(c.quivenCloudLabel->isHidden());
    signOutPlain();
    ASSERT_TRUE(waitUntil([&] { return !c.notSignedInButton->isHidden() && c.registerDeviceBtn->isHidden(); }));
}

TEST_F(Passkey, APasskeyProtectedDeviceHidesTheCloudArea)
{
    // Checks the scenario first: if the device were not seen as protected, the hidden cloud area
    // below would prove nothing.
    ASSERT_TRUE(client->isDevicePasskeyProtected(kTessuk));
    // Signing in before the tab opens rules out the signed-out state, in which the cloud area
    // would ask for a sign-in. What hides it here is the passkey protection.
    signInPlain(kAlice);
    auto& c = open([&](const StatusController& c) { return showing(c, kTessuk); });
    ASSERT_TRUE(waitUntil([&] { return c.quivenCloudLabel->isHidden(); }));
    EXPECT_TRUE(c.notSignedInButton->isHidden());
    EXPECT_TRUE(c.registerDeviceBtn->isHidden());
}

TEST_F(OneDevice, TheUpdateButtonFollowsThePreference)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    EXPECT_TRUE(c.updateAvailableButton->isHidden());
    EXPECT_FALSE(c.updateAvailableButton->isEnabled());
    // Written through a defaults object of its own, as another program writes the suite.
    auto other = platform::defaults::Defaults::suite(quiven::AppGroupDefaults::appGroup().defaults()->domainName());
    ASSERT_TRUE(other);
    // The preference holds a date, and its mere presence shows the button; removing the key hides
    // it again. Both changes reach the controller while waitUntil handles events.
    other->set("quivenUpdateAvailable", platform::defaults::Value(std::chrono::system_clock::now()));
    ASSERT_TRUE(waitUntil([&] { return !c.updateAvailableButton->isHidden(); }));
    EXPECT_TRUE(c.updateAvailableButton->isEnabled());
    other->remove("quivenUpdateAvailable");
    ASSERT_TRUE(waitUntil([&] { return c.updateAvailableButton->isHidden(); }));
    EXPECT_FALSE(c.updateAvailableButton->isEnabled());
}

TEST_F(StatusFixture, EveryAppearanceReturnsToTheLaunchDevice)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    // Changing the preference does not by itself count as an appearance; the hide and show that
    // follow make the controller read it again.
    Preferences::quivenLaunchDevice().setWrappedValue(std::string(kDorvex));
    c.hide();
    c.show();
    ASSERT_TRUE(waitUntil([&] { return showing(c, kDorvex); }));
    // Setting the selection in code, unlike choosing from the menu, does not store a launch
    // device. That is why the next appearance goes back to kDorvex and the preference still holds
    // it at the end.
    c.setCurrentlyDisplayed(std::string(kTessuk));
    ASSERT_TRUE(waitUntil([&] { return showing(c, kTessuk); }));
    c.hide();
    c.show();
    ASSERT_TRUE(waitUntil([&] { return showing(c, kDorvex); }));
    EXPECT_EQ(Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
}

TEST_F(OneDevice, AFailedAppearTimeRefreshIsLoggedAndChangesNothing)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    settle();
    // The failure is injected only after the tab has settled, so that the opening's own requests
    // do not run into it. The default of -1 makes a reply without a result fail the check.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"opcode", 2}, {"status", 0x4002}})
                  .value("result", -1),
              0);
    c.hide();
    c.show();
    ASSERT_TRUE(waitUntil([&] { return logged("StatusController failed to refresh data source: "); }));
    EXPECT_TRUE(showing(c, kDorvex));
}

TEST_F(MarkupName, NamesReadAsWritten)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    ActionMenuItem* lab = menuItem(c, kDorvex);
    ASSERT_TRUE(lab);
    EXPECT_EQ(quiven::kit::PopUpButton::title(lab).toStdString(), "<b>&Lab");
    // Qt reads a single '&' in an action's text as the mark of a shortcut key and does not draw
    // it. Doubling it displays one '&', while title() gives back the name as it was written.
    EXPECT_EQ(lab->text().toStdString(), "<b>&&Lab");
    lab->trigger();
    ASSERT_TRUE(waitUntil([&] { return showing(c, kDorvex); }));
    EXPECT_EQ(c.headline().toStdString(), "<b>&Lab");
    EXPECT_EQ(c.deviceSelectionButton->text().toStdString(), "<b>&&Lab");
    // With the other device gone the selector gives way to the name label, which brings the
    // label's own handling of the name under test.
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return !c.displayName->isHidden(); }));
    EXPECT_EQ(c.displayName->text().toStdString(), "<b>&Lab");
    // A QLabel left on automatic format could take "<b>" for rich text and swallow the tag. Plain
    // text shows it literally, and needs no doubled ampersand either.
    EXPECT_EQ(c.displayName->textFormat(), Qt::PlainText);
}

}  // namespace status_test

namespace status_test {

TEST_F(OneDevice, OnlyAnAnnouncementForTheShownDeviceRefreshesTheFaultButton)
{
    auto& c = open([&](const StatusController& c) { return showing(c, kDorvex); });
    settleFades();
    quiet(c);
    int before = c.faultButtonRefreshes;
    // This announcement names a device that is not on screen, so the count must stay put through
    // the 200 ms that follow.
    service->updateRegistrationStatus(kUnknown, quiven::RegistrationStatus{});
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(c.faultButtonRefreshes, before);
    quiven::RegistrationStatus status = stored(kDorvex);
    // The same call for the shown device must raise the count. It shows that the earlier silence
    // came from the GUID and not from announcements going unheard.
    service->updateRegistrationStatus(kDorvex, status);
    ASSERT_TRUE(waitUntil([&] { return c.faultButtonRefreshes > before; }));
}

TEST_F(StatusFixture, ADeviceOfNoKnownModelYetKeepsTheView)
{
    auto& c = open([&](const StatusController& c) { return showing(c, invalidGUID()); });
    // Field is unplugged first so that it has to be read afresh on its return, after the hang
    // below is in place. Meanwhile the tab settles on kDorvex, the view that must survive.
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return showing(c, kDorvex); }));
    // Its firmware page is never answered when it comes back, so its model stays unknown.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "hang"}, {"device", kTessuk}, {"opcode", 2}, {"lid", 0xC2}})
                  .value("result", -1),
              0);
    plug(kTessuk, true);
    // A device is listed as soon as it is attached, even while its model is unknown, so it can be
    // selected before the controller can tell which panels it needs.
    ASSERT_TRUE(waitUntil([&] { return c.displayOrder().size() == 2; }));
    ASSERT_EQ(client->getDeviceTypeForDevice(kTessuk), std::nullopt);
    c.setCurrentlyDisplayed(std::string(kTessuk));
    // Nothing is expected to happen, so there is no condition to wait for; the 300 ms give a wrong
    // change of view time to show itself.
    waitUntil([] { return false; }, 300);
    // Selection and view part ways here: the selection is already kTessuk, while the view remains
    // that of kDorvex until a model is known.
    EXPECT_EQ(c.currentlyDisplayed(), kTessuk);
    EXPECT_EQ(c.viewToDisplay(), StatusViews::dorvexStatusView(kDorvex));
}

}  // namespace status_test
