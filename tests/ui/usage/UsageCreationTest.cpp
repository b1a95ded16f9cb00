// The add button: the set-up check, the collection of every device's LBA formats and the New
// Container sheet, through the real driver client and the in-process stand-in.
#include "UsageFixture.h"

#include "ui/kit/Sheets.h"
#include "ui/kit/AlertDialog.h"

#include <QtWidgets/QLabel>

#include <QtWidgets/QPushButton>

using namespace usage_test;
using quiven::invalidGUID;
using quiven::UsageController;

namespace {

// The New Container sheet that is shown, if any.
quiven::NewContainerViewController* shownSheet()
{
    // Polled while events run, so null is the usual answer until the sheet is up. The dialog and
    // the controller inside it must both be visible, which keeps a closed sheet that still awaits
    // deletion from counting.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && w->isVisible())
            for (auto* c : w->findChildren<quiven::NewContainerViewController*>())
                if (c->isVisible())
                    return c;
    return nullptr;
}

}  // namespace

class UsageCreation : public UsageFixture {};

// Two clicks on the same view take the two answers in turn: the first button offers the set-up
// again, the second leaves things as they were.
TEST_F(UsageCreation, ADeviceNotSetUpIsOfferedItsSetUpInstead)
{
    // Keeps only the first device and replaces its whole settings object, so the mode of -1 is
    // what marks it as not set up.
    startWith(only({0}, [](json& s) { s["devices"][0]["settings"] = {{"mode", -1}}; }));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    // The answer has to be in place before the click, because the alert is already shown and
    // answered when addButtonClicked returns; the next assertion runs no event loop.
    presenter->answers = {quiven::kAlertFirstButtonReturn};
    // Counted before the click, since starting up may already have recorded such changes; the wait
    // below then needs one more than this.
    const size_t onDemand = recorded().count(quiven::DriverChange::onDemond);
    v.addButtonClicked();
    ASSERT_EQ(presenter->shown.size(), 1u);
    const quiven::Alert& alert = presenter->shown[0];
    EXPECT_EQ(alert.style, quiven::AlertStyle::critical);
    EXPECT_EQ(alert.messageText, "Your device “Dorvex” must be set up before you can create containers.");
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, "Set Up Device");
    EXPECT_EQ(alert.buttons[1].title, "Cancel");
    EXPECT_EQ(delegate.resumed, std::vector<std::string>{kDorvex});
    EXPECT_TRUE(recorded().waitForCount(quiven::DriverChange::onDemond, onDemand + 1));
    EXPECT_FALSE(v.isDisplayingModalWindow());
    // Compared with the rule rather than with true, so the check is that the button agrees with
    // canCreateContainer once the alert is gone.
    EXPECT_TRUE(v.provisionButton->isEnabled() == v.canCreateContainer());
    // Cancel does nothing more.
    presenter->answers = {quiven::kAlertSecondButtonReturn};
    v.addButtonClicked();
    // Still the one entry from the first click; the second click added none.
    EXPECT_EQ(delegate.resumed.size(), 1u);
    EXPECT_EQ(shownSheet(), nullptr);
    // The alert as the application's presenter shows it.
    quiven::kit::AlertDialog dialog(presenter->shown[0]);
    dialog.adjustSize();
    quiven::test::saveUiShot(dialog, "usage", "setup-alert");
}

TEST_F(UsageCreation, ADeviceWithoutFormatsFailsAndTheButtonComesBack)
{
    startWith(scenario());
    // Tessuk comes again, and its Identify read of the formats fails.
    plug(kTessuk, false);
    // Injected while the device is unplugged, so that the failure is waiting when plugging it in
    // makes the client read the formats.
    harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kTessuk}, {"opcode", 6}});
    plug(kTessuk, true);
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    // The precondition of the test: the device is listed with its containers, yet the client holds
    // no formats for it.
    ASSERT_FALSE(client->getLBAFormatsForDevice(kTessuk));
    v.addButtonClicked();
    // The button goes off within the click itself and stays off while the formats are gathered,
    // which keeps a second click from starting another collection.
    EXPECT_FALSE(v.provisionButton->isEnabled());
    ASSERT_TRUE(until([&] { return !presenter->shown.empty(); }));
    const quiven::Alert& alert = presenter->shown[0];
    EXPECT_EQ(alert.style, quiven::AlertStyle::critical);
    EXPECT_EQ(alert.messageText, "Please retry.\n\nFailed to gather necessary device information to create container: "
                                 "Failed to retrieve device configuration formats.");
    ASSERT_EQ(alert.buttons.size(), 1u);
    EXPECT_EQ(alert.buttons[0].title, "Cancel");
    EXPECT_TRUE(until([&] { return v.provisionButton->isEnabled(); }));
    EXPECT_EQ(shownSheet(), nullptr);
    EXPECT_FALSE(v.isDisplayingModalWindow());
}

TEST_F(UsageCreation, TheSheetGetsEveryDevicesFormatsAndKeepsTheFlagUntilItEnds)
{
    startWith(scenario());
    auto& v = open([](const UsageController& v) { return showing(v, invalidGUID(), 6); });
    v.addButtonClicked();
    quiven::NewContainerViewController* sheet = nullptr;
    // The assignment inside the condition keeps the pointer found by the last poll, for use after
    // the wait.
    ASSERT_TRUE(until([&] { return (sheet = shownSheet()) != nullptr; }));
    EXPECT_TRUE(v.isDisplayingModalWindow());
    // All Containers preselects the first device of the display order.
    EXPECT_EQ(sheet->currentGUID, kDorvex);
    ASSERT_EQ(sheet->allFormats.size(), 2u);
    EXPECT_EQ(sheet->allFormats.at(kDorvex).size(), client->getLBAFormatsForDevice(kDorvex)->size());
    EXPECT_EQ(sheet->allFormats.at(kTessuk).size(), client->getLBAFormatsForDevice(kTessuk)->size());
    EXPECT_EQ(quiven::kit::sheetParent(qobject_cast<QDialog*>(sheet->window())), &v);
    EXPECT_EQ(sheet->instructionsLabel->text().toStdString(),
              "Allocate available space on “Dorvex” to a container using the options below.");
    // Ending the sheet does not clear the flag at once, so the flag and the button are awaited
    // together.
    quiven::kit::endSheet(qobject_cast<QDialog*>(sheet->window()), 0);
    EXPECT_TRUE(until([&] { return !v.isDisplayingModalWindow() && v.provisionButton->isEnabled(); }));
}

TEST_F(UsageCreation, WithoutAWindowNoSheetOpensAndTheViewIsAsBefore)
{
    startWith(only({0}));
    auto& v = open([](const UsageController& v) { return showing(v, kDorvex, 4); });
    // Returns before the collection has ended, and no events run until the wait below, so the view
    // is hidden in time.
    v.addButtonClicked();
    // Hidden before the refresh ends: there is no window to take the sheet.
    v.hide();
    ASSERT_TRUE(until([&] { return v.provisionButton->isEnabled(); }));
    EXPECT_FALSE(v.isDisplayingModalWindow());
    EXPECT_EQ(shownSheet(), nullptr);
}
