// The Usage tab's states, header and container creation through the real driver client and
// the in-process stand-in. Pictures go to the build's ui-shots/usage/.
#include "UsageFixture.h"

#include "ui/kit/PlatformColor.h"
#include "ui/kit/PopUpButton.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/status/views/NoDeviceConnectedView.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <functional>

using namespace usage_test;
using quiven::invalidGUID;
using quiven::UsageController;

namespace {

// Gives -1 for a column the table does not hold. Tests compare with that value, and columnWidth
// checks the sign before it uses the index.
int columnIndex(const UsageController& v, const char* id) { return v.containerTableView->columnIndex(QString::fromLatin1(id)); }
double columnWidth(const UsageController& v, const char* id)
{
    // A missing column has the width -1, so a test that compares widths fails on it instead of
    // indexing the vector with a negative number cast to size_t.
    const int i = columnIndex(v, id);
    return i < 0 ? -1 : v.containerTableView->tableColumns()[size_t(i)]->width();
}
// The label can be null, which counts here as an empty text, so a comparison fails cleanly without
// a null pointer being followed.
QString instructions(const UsageController& v) { return v.instructionsLabel ? v.instructionsLabel->toPlainText() : QString(); }

// The font of the instructions at the first occurrence of the text.
QFont fontAt(const UsageController& v, const QString& text)
{
    QTextCursor c(v.instructionsLabel->document());
    // QTextCursor::charFormat describes the character before the cursor, hence the + 1: for a text
    // found at index 40 the cursor goes to 41 and reads the character at 40. A text that is not
    // found gives -1 + 1 = 0, the format at the document's start, so callers must ask for a text
    // that is there.
    c.setPosition(v.instructionsLabel->toPlainText().indexOf(text) + 1);
    return c.charFormat().font();
}

}  // namespace

// Adds nothing to the fixture and only gives the suite its name. GoogleTest makes a new instance
// for each test, so no state passes from one test to the next.
class Usage : public UsageFixture {};

TEST_F(Usage, ADeviceUnderThePlatformsDriverShowsTheExtensionProblem)
{
    // The connection is appended and the device's first one left as it was: a single connection
    // under the nvme driver is enough to raise the error.
    startWith(only({0}, [](json& s) { s["devices"][0]["connections"].push_back({{"host", "self"}, {"port", 2}, {"driver", "nvme"}}); }));
    auto& v = open([](const UsageController& v) { return v.kextError == true && v.instructionsLabel; });
    // With the extension problem no device is chosen at all. This is an unset value, not
    // invalidGUID(), which stands for all devices.
    EXPECT_EQ(v.currentlyDisplayed, std::nullopt);
    EXPECT_EQ(instructions(v), v.kextProblemInstructions);
    EXPECT_EQ(v.displayName->text(), "No device detected");
    EXPECT_FALSE(v.diagnoseButton->isHidden());
    EXPECT_TRUE(v.containerScrollView->isHidden());
    EXPECT_TRUE(v.deviceFaultButton->isHidden());
    EXPECT_TRUE(v.deviceInfoButton->isHidden());
    EXPECT_FALSE(v.noDeviceHostingView);
    const QFont heading = fontAt(v, "System Extension");
    EXPECT_EQ(heading.family(), "Clear Sans");
    EXPECT_TRUE(heading.bold());
    EXPECT_EQ(heading.pointSizeF(), 16);
    // The body text is smaller than the heading, 13 against 16 points, so the text is not all in
    // one format.
    EXPECT_EQ(fontAt(v, "Diagnose").pointSizeF(), 13);
    shot("kext-error");
}

TEST_F(Usage, WithoutTheDriverLoadedTheTextSaysSo)
{
    startWith(only({0}, [](json& s) {
        // The whole kext object is replaced, not just its flag. The error is the same as with the
        // driver loaded, but the text must be the one about loading.
        s["kext"] = {{"loaded", false}};
        s["devices"][0]["connections"][0]["driver"] = "nvme";
    }));
    auto& v = open([](const UsageController& v) { return v.kextError == true && v.instructionsLabel; });
    EXPECT_EQ(instructions(v), v.kextLoadInstructions);
}

TEST_F(Usage, NoDevicePlacesThePlaceholderBelowTheBarAcrossTheView)
{
    // The device stays in the scenario and is only unplugged.
    startWith(only({0}, [](json& s) { s["devices"][0]["plugged"] = false; }));
    auto& v = open([](const UsageController& v) { return v.kextError == false && v.noDeviceHostingView; });
    EXPECT_EQ(v.displayName->text(), "No device detected");
    EXPECT_FALSE(v.displayName->isHidden());
    EXPECT_TRUE(v.deviceSelectionButton->isHidden());
    // The named list type turns every member into a QWidget*, so one loop can check them all. The
    // class name in the message tells which kind of widget was still shown.
    for (QWidget* w : std::initializer_list<QWidget*>{v.deviceInfoButton, v.deviceDisconnectButton, v.deviceFaultButton,
                                                      v.containerScrollView, v.instructionLabelView, v.instructionsImage,
                                                      v.diagnoseButton, v.provisionButton, v.containerCountLabel})
        EXPECT_TRUE(w->isHidden()) << w->metaObject()->className();
    const QRect placeholder = v.noDeviceHostingView->geometry();
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. A bar at 50 with a
    // height of 20 ends at 69, so a placeholder directly below starts at 70, without gap or
    // overlap.
    EXPECT_EQ(placeholder.top(), v.barChart->geometry().bottom() + 1);
    EXPECT_EQ(placeholder.left(), 0);
    EXPECT_EQ(placeholder.width(), v.width());
    EXPECT_FALSE(v.canCreateContainer());
    shot("no-device");
}

TEST_F(Usage, ADeviceInRecoveryHidesTheListAndShowsItsButtons)
{
    // Slot 0 is what puts the device in recovery here. It is still plugged in and still chosen, so
    // its name and buttons stay while the list goes.
    startWith(only({0}, [](json& s) { s["devices"][0]["slot"] = 0; }));
    auto& v = open([](const UsageController& v) { return v.currentlyDisplayed == kDorvex && !v.deviceInfoButton->isHidden(); });
    EXPECT_TRUE(v.containerScrollView->isHidden());
    // The pane says why it lists nothing.
    EXPECT_FALSE(v.instructionLabelView->isHidden());
    ASSERT_TRUE(v.instructionsLabel);
    EXPECT_EQ(v.instructionsLabel->toPlainText().toStdString(), "Device \u201CDorvex\u201D is in Firmware Recovery mode.");
    EXPECT_FALSE(v.deviceDisconnectButton->isHidden());
    EXPECT_FALSE(v.deviceFaultButton->isHidden()) << "a device in recovery counts as faulted";
    // The list is set but empty, which differs from a list that was never built.
    EXPECT_TRUE(v.containerOrder && v.containerOrder->empty());
    EXPECT_EQ(v.displayName->text(), "Dorvex");
    shot("recovery");
}

TEST_F(Usage, ADeviceWithoutContainersInvitesTheFirstWithItsPicture)
{
    // One pass of the loop: the device's index in the full scenario, the GUID the tab must show
    // and the name of the picture.
    struct Case {
        int device;
        const char* fguid;
        const char* image;
    };
    for (const Case& c : {Case{0, kDorvex, "empty_dorvex"}, Case{1, kTessuk, "empty_tessuk"}}) {
        SCOPED_TRACE(c.image);
        // The edit uses index 0 for both cases, because the one device that is kept is the first
        // of the reduced scenario, whatever its index was before.
        startWith(only({c.device}, [](json& s) { s["devices"][0]["namespaces"] = json::array(); }));
        auto& v = open([&](const UsageController& v) { return showing(v, c.fguid, 0) && v.instructionsLabel; });
        EXPECT_EQ(v.containerCountLabel->text(), "Create your first container →");
        EXPECT_EQ(v.instructionsImageName(), c.image);
        EXPECT_FALSE(v.instructionsImage->isHidden());
        EXPECT_TRUE(v.containerScrollView->isHidden());
        EXPECT_EQ(instructions(v), v.containerInstructions);
        // The link sentence carries the support address.
        QTextCursor cursor(v.instructionsLabel->document());
        // Two past the start puts the cursor behind the link's second character, so the format
        // read is from inside the link and not from its edge. A link at 10 gives position 12 and
        // reads the character at 11.
        cursor.setPosition(instructions(v).indexOf(v.containerLink) + 2);
        EXPECT_TRUE(cursor.charFormat().isAnchor());
        EXPECT_FALSE(cursor.charFormat().anchorHref().isEmpty());
        EXPECT_TRUE(v.canCreateContainer());
        EXPECT_TRUE(v.provisionButton->isEnabled());
        if (c.device == 0)
            shot("empty-device");
        // Each case needs a fresh fixture, and GoogleTest makes one only per test. The SetUp after
        // the last case balances the TearDown that the runner still calls itself. The reference v
        // belongs to one pass and must not be kept beyond it.
        TearDown();
        SetUp();
    }
}

TEST_F(Usage, OneDeviceShowsItsNameTheListAndItsCount)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    EXPECT_EQ(v.displayName->text(), "Dorvex");
    EXPECT_TRUE(v.deviceSelectionButton->isHidden());
    EXPECT_FALSE(v.deviceInfoButton->isHidden());
    EXPECT_EQ(v.containerCountLabel->text(), "4 Containers");
    EXPECT_FALSE(v.containerScrollView->isHidden());
    // With one device the column would repeat the same name in each row, so it is not in the table
    // at all.
    EXPECT_EQ(columnIndex(v, "UsageDeviceNameColumn"), -1);
    // By name; the colours by size: Archive is the largest.
    std::vector<std::string> names;
    for (const auto& c : *v.containerOrder)
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Archive", "Finance", "Projects", "Scratch"}));
    EXPECT_EQ(v.containerOrder->front().colorGradient, quiven::kit::containerGradient(0, false));
    // Ranks count from 0, so the smallest of the four has rank 3. Scratch is at the end by name as
    // well as by size.
    EXPECT_EQ(v.containerOrder->back().colorGradient, quiven::kit::containerGradient(3, false));
    EXPECT_EQ(v.containerTableView->numberOfRows(), 4);
    EXPECT_TRUE(v.canCreateContainer());
    shot("one-device");
}

TEST_F(Usage, TwoDevicesShowAllContainersWithTheDeviceColumnUntilOneGoes)
{
    startWith(scenario());
    // invalidGUID() stands for all devices. The 6 rows are the 4 of Dorvex and the 2 of Tessuk.
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    EXPECT_EQ(columnIndex(v, "UsageDeviceNameColumn"), 2);
    EXPECT_EQ(columnWidth(v, "UsageDeviceNameColumn"), 77);
    EXPECT_EQ(columnWidth(v, "UsageContainerColumn"), 120);
    ASSERT_NE(v.deviceColumn, nullptr);
    EXPECT_TRUE(v.deviceInfoButton->isHidden());
    EXPECT_FALSE(v.deviceDisconnectButton->isHidden());
    // The pop-up: All Containers, a separator, the names in order.
    ASSERT_FALSE(v.deviceSelectionButton->isHidden());
    QStringList titles;
    // The separator is an item too and takes an index: Dorvex is at 2 and Tessuk at 3. Other tests
    // pick items by these numbers.
    for (QAction* a : v.deviceSelectionButton->itemArray())
        titles << (a->isSeparator() ? QStringLiteral("-") : quiven::kit::PopUpButton::title(a));
    EXPECT_EQ(titles, (QStringList{"All Containers", "-", "Dorvex", "Tessuk"}));
    EXPECT_EQ(v.deviceSelectionButton->titleOfSelectedItem(), "All Containers");
    // Each container takes its device's pair.
    for (const auto& c : *v.containerOrder)
        EXPECT_EQ(c.colorGradient, c.device.deviceGradient) << c.name;
    shot("all-containers");

    // With one device left the view of all devices has no use, so the tab must go over to Dorvex
    // by itself.
    plug(kTessuk, false);
    ASSERT_TRUE(until([&] { return showing(v, kDorvex, 4); }));
    EXPECT_EQ(columnIndex(v, "UsageDeviceNameColumn"), -1);
    // The name column grows from 120 to 200 once the device column with its 77 is gone.
    EXPECT_EQ(columnWidth(v, "UsageContainerColumn"), 200);
    EXPECT_EQ(v.deviceColumn, nullptr);
    EXPECT_TRUE(v.deviceSelectionButton->isHidden());
    EXPECT_EQ(v.displayName->text(), "Dorvex");
}

// The main window is 785 points wide whatever the tab: the share and action columns must not
// need sideways scrolling, with or without the device column.
TEST_F(Usage, InTheMainWindowsWidthEveryColumnFitsTheTable)
{
    startWith(scenario());
    // Here the size is given, as the widths depend on it.
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); }, QSize(785, 568));
    const auto fits = [&](const char* what) {
        // Pending layout and resize events must run first, or the widths measured would be those
        // from before the change.
        QCoreApplication::processEvents();
        double sum = 0;
        for (const auto& c : v.containerTableView->tableColumns())
            if (!c->isHidden())
                sum += c->width();
        EXPECT_LE(sum, v.containerTableView->viewport()->width()) << what;
        EXPECT_FALSE(v.containerTableView->horizontalScrollBar()->isVisible()) << what;
        // Fitting must not be reached by squeezing this column to nothing. A missing column fails
        // here too, since its width counts as -1.
        EXPECT_GE(columnWidth(v, "UsageHostNameColumn"), 80) << what;
    };
    fits("all containers");
    plug(kTessuk, false);
    ASSERT_TRUE(until([&] { return showing(v, kDorvex, 4); }));
    fits("one device");
}

TEST_F(Usage, AStaleChoiceGivesWayAndAListedOneStays)
{
    startWith(scenario());
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    // This GUID is in neither device's record. With two devices the choice falls back to all of
    // them.
    v.currentlyDisplayed = kUnknown;
    v.refresh();
    EXPECT_EQ(v.currentlyDisplayed, invalidGUID());
    v.currentlyDisplayed = kTessuk;
    v.refresh();
    EXPECT_EQ(v.currentlyDisplayed, kTessuk);
    EXPECT_EQ(v.deviceSelectionButton->titleOfSelectedItem(), "Tessuk");
    EXPECT_EQ(v.containerOrder->size(), 2u);
}

TEST_F(Usage, EqualListsKeepTheTableAndAChangedRecordReloadsIt)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    const int reloads = v.tableReloads();
    // Two refreshes, because a build may write over the last rows or over those of two refreshes
    // ago. Neither may count as a change.
    v.refresh();
    v.refresh();
    EXPECT_EQ(v.tableReloads(), reloads);
    // A record that differs in one field (as a new busy state would) reloads it.
    auto changed = *v.containerOrder;
    // Only the list held by the tab is altered, not the driver's data. The next refresh builds the
    // record without the deleting state, finds it different from the held one and reloads once.
    changed[0].busyState = quiven::StorageBusyState::deleting;
    v.containerOrder = changed;
    v.refresh();
    EXPECT_EQ(v.tableReloads(), reloads + 1);
}

// A refresh writes its rows over the last ones or over those of two refreshes ago: whatever
// those held (another device's, more or fewer, a hidden container's slot), the rows are those of a
// build from nothing, and the table reloads exactly when they differ from the last ones.
TEST_F(Usage, RowsWrittenOverAnEarlierListEqualAFreshBuild)
{
    // Dorvex lists 3 of its 4 containers, which with the 2 of Tessuk makes 5 rows.
    startWith(scenario([](json& s) { s["devices"][0]["namespaces"][1]["hidden"] = true; }));
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 5); });
    // The row counts run 5, 2, 3, 5, 2, so lists both grow and shrink over earlier rows of other
    // devices.
    for (const std::string& shown : std::vector<std::string>{invalidGUID(), kTessuk, kDorvex, invalidGUID(), kTessuk}) {
        SCOPED_TRACE(shown);
        v.currentlyDisplayed = shown;
        // The first round brings the change of device, the later ones write over rows of the same
        // choice.
        for (int round = 0; round < 3; ++round) {
            // This must be a copy: a reference would show the new rows after the refresh, and the
            // comparison below would find no difference.
            const auto last = *v.containerOrder;
            const int reloads = v.tableReloads();
            v.refresh();
            const auto fresh = quiven::usage::buildContainerDisplayData(
                *client, quiven::usage::devicesInView(v.displayOrder, shown), shown == invalidGUID());
            ASSERT_TRUE(v.containerOrder);
            EXPECT_EQ(*v.containerOrder, fresh);
            // Changing from all devices to Tessuk gives 1 in round 0, then 0 in rounds 1 and 2.
            // The first choice is already on show, so it gives 0 from the start.
            EXPECT_EQ(v.tableReloads() - reloads, fresh != last ? 1 : 0) << "round " << round;
        }
    }
    EXPECT_EQ(v.containerOrder->size(), 2u);
}

// The same containers read again after their names, sizes and hidden flags changed: a build
// writes each record over its own last one, the rows are still those of a build from nothing, and
// only the changed list reloads the table.
TEST_F(Usage, RowsOfTheSameContainersAfterTheirNamesAndSizesChangeEqualAFreshBuild)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    // One more build from the same records, so the rows written over later already belong to these
    // containers.
    v.refresh();
    const auto nsinfos = client->getNSInfoForDevice(kDorvex);
    ASSERT_TRUE(nsinfos);
    // Replaces every container record through the driver client and checks the rows that follow.
    // The argument n is the container's place in the driver's order, and listed is the number of
    // rows expected once hidden ones are left out.
    const auto rewrite = [&](const std::function<json(int n)>& entry, size_t listed) {
        json page = json::object();
        int n = 0;
        for (const auto& [nguid, info] : nsinfos->nsinfos) {
            page[nguid] = entry(n++);
            // Set after the assignment above, which replaces the whole object and would drop an
            // nguid written earlier.
            page[nguid]["nguid"] = nguid;
        }
        const int reloads = v.tableReloads();
        // A fatal assertion inside a helper only ends that helper. The macro makes this lambda
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(injectContainerPage(kDorvex, page));
        // The counts go 4, 3, 4 over the two calls. Each differs from the one before, so the old
        // list cannot end the wait early.
        ASSERT_TRUE(until([&] { return v.containerOrder && v.containerOrder->size() == listed; }));
        EXPECT_GT(v.tableReloads(), reloads) << "changed records";
        for (int round = 0; round < 2; ++round) {
            const int unchanged = v.tableReloads();
            v.refresh();
            const auto fresh =
                quiven::usage::buildContainerDisplayData(*client, quiven::usage::devicesInView(v.displayOrder, kDorvex), false);
            ASSERT_TRUE(v.containerOrder);
            EXPECT_EQ(*v.containerOrder, fresh);
            EXPECT_EQ(v.tableReloads(), unchanged) << "the same records";
        }
    };
    // Names and sizes in the reverse of the driver's order, the second container hidden.
    rewrite([](int n) { return json{{"name", "Z" + std::to_string(9 - n)}, {"lsize", 1'000'000 * (n + 1)}, {"hidden", n == 1}}; },
            3);
    // The names in the driver's order are Z9, Z8, Z7 and Z6, with Z8 hidden. Sorted by name, the
    // driver's last container comes first.
    ASSERT_EQ(v.containerOrder->front().name, "Z6");
    // Then one name and one size for all: the driver's order decides, not the last build's.
    rewrite([](int) { return json{{"name", "Same"}, {"lsize", 1'000'000}, {"hidden", false}}; }, 4);
}

TEST_F(Usage, HiddenContainersAreNeitherListedNorCounted)
{
    startWith(only({0}, [](json& s) { s["devices"][0]["namespaces"][1]["hidden"] = true; }));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 3); });
    EXPECT_EQ(v.containerCountLabel->text(), "3 Containers");
    ASSERT_EQ(v.displayOrder.size(), 1u);
    // The hidden container is left out of the used number as well: 4 - 1 = 3.
    EXPECT_EQ(v.displayOrder[0].deviceUsedContainers, 3);
    EXPECT_EQ(v.displayOrder[0].deviceMaxContainers, 64);
}

TEST_F(Usage, AContainerWithoutAHiddenFlagIsListedButNotCounted)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    // The next reading of the container page leaves the flag out of one container.
    json page = json::object();
    bool first = true;
    const auto nsinfos = client->getNSInfoForDevice(kDorvex);
    ASSERT_TRUE(nsinfos);
    for (const auto& [nguid, info] : nsinfos->nsinfos) {
        json entry = {{"nguid", nguid}, {"name", info.name.value_or("")}, {"lsize", info.lsize.value_or(0)}};
        // Only the first container of the page lacks the flag. The others say false outright, so
        // an absent flag is told apart from a false one.
        if (!first)
            entry["hidden"] = false;
        first = false;
        page[nguid] = entry;
    }
    ASSERT_NO_FATAL_FAILURE(injectContainerPage(kDorvex, page));
    // The wait is on the used number, since the list keeps its 4 rows and would not show that the
    // new page has arrived. The check for an empty list guards the index.
    ASSERT_TRUE(until([&] { return !v.displayOrder.empty() && v.displayOrder[0].deviceUsedContainers == 3; }));
    EXPECT_EQ(v.containerOrder->size(), 4u);
    // The label follows the rows listed, not the used number, which is 3 at this point.
    EXPECT_EQ(v.containerCountLabel->text(), "4 Containers");
}

TEST_F(Usage, UsedContainersEqualToTheMostLeaveNoRoom)
{
    // 4 used of at most 4: equality already blocks a new container, both in canCreateContainer and
    // on the button.
    startWith(only({0}, [](json& s) { s["devices"][0]["maxContainers"] = 4; }));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    EXPECT_EQ(v.displayOrder[0].deviceMaxContainers, 4);
    EXPECT_FALSE(v.canCreateContainer());
    EXPECT_FALSE(v.provisionButton->isEnabled());
}

TEST_F(Usage, HiddenFaultsRefreshOnlyTheDisplayedDevice)
{
    startWith(scenario([](json& s) { s["devices"][1]["faults"] = json::array({{{"event", "host.port_tbt"}, {"visible", true}}}); }));
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    // The choice is set directly, so a refresh is needed before the header and the list follow it.
    v.currentlyDisplayed = kTessuk;
    v.refresh();
    ASSERT_FALSE(v.deviceFaultButton->isHidden());
    // Another device's list: no refresh, the button stays.
    v.deviceFaultButton->show();
    quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(quiven::Preferences::Strings{kDorvex});
    // Gives a refresh started by the change the chance to run, so that a wrong one would show in
    // the check of the button.
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.containerOrder && v.containerOrder->size() == 2u);
    const int before = v.tableReloads();
    // The displayed device's: refreshed, its fault button hidden.
    quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(quiven::Preferences::Strings{kTessuk});
    ASSERT_TRUE(until([&] { return v.deviceFaultButton->isHidden(); }));
    // Hiding a fault changes the header only. The rows are equal, so the table must not reload.
    EXPECT_EQ(v.tableReloads(), before) << "the same records";
}

TEST_F(Usage, ChoosingInThePopUpWritesTheLaunchDeviceAndAppearingReadsItBack)
{
    startWith(scenario());
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    // Index 3 is Tessuk, after All Containers, the separator and Dorvex.
    QAction* tessuk = v.deviceSelectionButton->itemArray().at(3);
    v.deviceSelectionButton->selectItem(tessuk);
    v.deviceSelectionChanged();
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    EXPECT_EQ(v.currentlyDisplayed, kTessuk);
    v.deviceSelectionButton->selectItem(v.deviceSelectionButton->itemArray().at(0));
    v.deviceSelectionChanged();
    // All Containers is stored as invalidGUID(), not as an unset preference.
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), invalidGUID());
    v.hide();
    // Set while hidden to something other than the stored device, so the value after show() can
    // only come from the preference.
    v.currentlyDisplayed = kTessuk;
    v.show();
    EXPECT_EQ(v.currentlyDisplayed, invalidGUID());
    EXPECT_EQ(v.containerOrder->size(), 6u);
}

TEST_F(Usage, TheFaultButtonOpensTheStatusTabOfTheFirstFaultedDevice)
{
    startWith(scenario([](json& s) { s["devices"][1]["faults"] = json::array({{{"event", "host.port_tbt"}, {"visible", true}}}); }));
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    // All devices are shown, so the click has to search: Dorvex comes first without a fault, and
    // Tessuk is the first that has one.
    v.deviceFaultButtonClicked();
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), kTessuk);
    EXPECT_EQ(quiven::Preferences::quivenLaunchTab().wrappedValue(), "status");
    // None faulted: the device is cleared, the tab still written.
    for (auto& d : v.displayOrder)
        d.deviceFaulted = false;
    // Cleared so that finding the tab set below proves the second click wrote it.
    quiven::Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
    v.deviceFaultButtonClicked();
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), std::nullopt);
    EXPECT_EQ(quiven::Preferences::quivenLaunchTab().wrappedValue(), "status");
    // A single device: that one.
    v.currentlyDisplayed = kDorvex;
    // Dorvex has no fault now and is still written: with one device shown, the click takes it
    // without searching.
    v.deviceFaultButtonClicked();
    EXPECT_EQ(quiven::Preferences::quivenLaunchDevice().wrappedValue(), kDorvex);
}

TEST_F(Usage, DisconnectAsksTheDriverClientForOneOrAllDevices)
{
    startWith(scenario());
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    v.deviceDisconnectButtonClicked();
    // The result may be null when nothing was asked, so this stops the test before the lines below
    // follow the pointer.
    ASSERT_NE(ui->last("disconnect"), nullptr);
    EXPECT_EQ(ui->last("disconnect")->fguid, invalidGUID());
    EXPECT_FALSE(ui->last("disconnect")->named) << "all devices: empty records";
    v.currentlyDisplayed = kDorvex;
    v.refresh();
    v.deviceDisconnectButtonClicked();
    EXPECT_EQ(ui->last("disconnect")->fguid, kDorvex);
    EXPECT_TRUE(ui->last("disconnect")->named);
    EXPECT_EQ(ui->count("finished"), 0u) << "both declined";
}

TEST_F(Usage, InfoKeepsTheModalFlagUntilItsSheetEnds)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    v.deviceInfoButtonClicked();
    EXPECT_TRUE(v.isDisplayingModalWindow());
    QDialog* sheet = nullptr;
    // The sheet is not assumed to be up when the click returns, so the visible dialog is looked
    // for among the top-level windows until there is one.
    ASSERT_TRUE(until([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                sheet = d;
        return sheet != nullptr;
    }));
    quiven::kit::endSheet(sheet, 1);
    // Ending the sheet need not clear the flag at once, hence the wait.
    EXPECT_TRUE(until([&] { return !v.isDisplayingModalWindow(); }));
}

TEST_F(Usage, NamesAreShownAsWritten)
{
    startWith(scenario([](json& s) { s["devices"][1]["name"] = "R&D <b>"; }));
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    QAction* item = v.deviceSelectionButton->itemArray().at(3);
    EXPECT_EQ(quiven::kit::PopUpButton::title(item), "R&D <b>");
    // Qt menus take a single ampersand as the mark of a shortcut key and show a doubled one as one
    // character. The item's text is therefore escaped, while title() gives the name back
    // unescaped.
    EXPECT_EQ(item->text(), "R&&D <b>") << "no shortcut mark in the menu";
    // Leaves only the device with the odd name, which brings that name into the header label.
    plug(kDorvex, false);
    ASSERT_TRUE(until([&] { return showing(v, kTessuk, 2); }));
    EXPECT_EQ(v.displayName->text(), "R&D <b>");
    // With its default format QLabel may take such a name for rich text and swallow the tag. Plain
    // text keeps every character.
    EXPECT_EQ(v.displayName->textFormat(), Qt::PlainText);
}
