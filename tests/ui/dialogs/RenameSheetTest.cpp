// The rename sheet over the main window through the real driver client and the in-process
// stand-in: what it shows, what reaches the device (the stand-in's request log), the refusals it
// reports and the sheet's state while the device works.
#include "SheetsFixture.h"

#include "foundation/DisplayNames.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <tuple>

using dialogs_test::SheetsFixture;
using quiven::RenameController;

namespace {

// A logged request is taken as a rename by this opcode; which name it sets is told by the low byte
// of its first command dword.
constexpr uint8_t kSetFeatures = 0x09;
constexpr uint32_t kDeviceName = 0xC2, kContainerName = 0xC5;

class RenameSheet : public SheetsFixture {
protected:
    // The names the device was sent for the feature, in order.
    std::vector<std::string> sentNames(const std::string& fguid, uint32_t feature) const
    {
        // Only the low byte of the dword is compared, so bits set above it do not hide a match:
        // 0x800000C5 still counts as 0xC5.
        std::vector<std::string> out;
        for (const auto& r : harness->requests().all())
            if (r.fguid == fguid && r.opcode == kSetFeatures && (r.cdw[0] & 0xFF) == feature)
                out.push_back(r.text());
        return out;
    }
    // Counts over every device and feature, so 0 means that no name was sent anywhere, not just
    // none to the device under test.
    size_t setFeatures() const
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.opcode == kSetFeatures ? 1 : 0;
        return n;
    }
    // Types the name and presses Apply.
    void apply(RenameController* sheet, const QString& name)
    {
        // click() does nothing on a disabled button, so this needs a sheet that is not waiting for
        // the device. The outcome may come later; callers wait for an alert or a response.
        sheet->newName->setText(name);
        sheet->applyButton->click();
    }
    bool endedWith(std::vector<int> responses)
    {
        // The record keeps the responses of all the test's sheets, so the expected list must name
        // them all: {0, 0} after a second cancel. A sheet that ended twice would make the lists
        // differ.
        return waitUntil([&] { return *ended == responses; });
    }
    static bool editing(RenameController* sheet)
    {
        // Holds only with all three controls usable, so its negation does not show that all are
        // locked; the test of the working device checks them one by one.
        return !sheet->newName->isReadOnly() && sheet->applyButton->isEnabled() && sheet->cancelButton->isEnabled();
    }
    std::string deviceNameNow(const std::string& fguid) const
    {
        // A missing record and a missing name both give the empty string, so a caller polling for
        // a name simply polls on.
        const auto hwconf = client->getHWConfForDevice(fguid);
        return hwconf && hwconf->name ? *hwconf->name : std::string();
    }
    std::string containerNameNow(const std::string& fguid, const std::string& nguid) const
    {
        // A container without a stored name still gets one here, its default name, so the result
        // can be compared with the text in the sheet.
        return quiven::containerName(client->getNSInfoForContainer(fguid, nguid), nguid);
    }
};

}  // namespace

TEST_F(RenameSheet, ShowsTheNameToEditWithTheTitleAndPictureOfWhatItRenames)
{
    const std::string projects = container(kDorvex, "Projects");
    RenameController* sheet = openRename(kDorvex, projects);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->renameTitle->text(), "Rename container “Projects”?");
    EXPECT_EQ(sheet->newName->text(), "Projects");
    EXPECT_EQ(sheet->newName->selectedText(), "Projects") << "typing replaces the old name";
    ASSERT_TRUE(sheet->renameImage->image());
    // Containers of the desktop device have a picture other than the device's own, which is
    // "dorvex_icon" below; on the portable one both are "tessuk".
    EXPECT_EQ(sheet->renameImage->image()->name(), "device-os11");
    // Names are shown as they are spelt, never as markup.
    EXPECT_EQ(sheet->renameTitle->textFormat(), Qt::PlainText);
    EXPECT_TRUE(editing(sheet));
    saveWindow("rename-container");
    sheet->cancelButton->click();
    ASSERT_TRUE(endedWith({0}));

    // A container of the portable device with that device's picture, not the desktop one's.
    sheet = openRename(kTessuk, container(kTessuk, "Travel"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->renameTitle->text(), "Rename container “Travel”?");
    ASSERT_TRUE(sheet->renameImage->image());
    EXPECT_EQ(sheet->renameImage->image()->name(), "tessuk");
    saveWindow("rename-container-tessuk");
    sheet->cancelButton->click();
    ASSERT_TRUE(endedWith({0, 0}));

    // A device with its own model's picture.
    std::vector<int> responses{0, 0};
    // The two zeros are the container sheets cancelled above. Each pass adds one, so the Dorvex
    // pass waits for {0, 0, 0, 0}.
    for (const auto& [fguid, name, picture] : {std::tuple{kTessuk, "Tessuk", "tessuk"}, std::tuple{kDorvex, "Dorvex", "dorvex_icon"}}) {
        // With no container GUID the sheet renames the device itself.
        sheet = openRename(fguid);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->renameTitle->text(), QString("Rename device “%1”?").arg(name));
        EXPECT_EQ(sheet->newName->text(), name);
        EXPECT_EQ(sheet->newName->selectedText(), name);
        ASSERT_TRUE(sheet->renameImage->image());
        EXPECT_EQ(sheet->renameImage->image()->name(), picture) << name;
        saveWindow(std::string("rename-device-") + picture);
        sheet->cancelButton->click();
        responses.push_back(0);
        ASSERT_TRUE(endedWith(responses));
    }
    EXPECT_EQ(setFeatures(), 0u);
}

TEST_F(RenameSheet, ApplyWithTheNameUnchangedEndsWithOKAndSendsNothing)
{
    const std::string projects = container(kDorvex, "Projects");
    // A container without a stored name is named, and compared, by its default name.
    const std::string scratch = container(kDorvex, "Scratch");
    // The GUID is looked up before this step because container() finds a container by its name,
    // which the edit removes. The second function ends the refreshing once the client no longer
    // gives the old name.
    injectContainers(
        kDorvex, [&](quiven::json::Value& page) { page[scratch].erase("name"); },
        [&] { return containerNameNow(kDorvex, scratch) != "Scratch"; });
    quiet();
    const std::string untitled = containerNameNow(kDorvex, scratch);
    EXPECT_EQ(untitled.rfind("Untitled-", 0), 0u) << untitled;

    struct Case {
        const char* what;
        // Empty for the device's own name.
        std::optional<std::string> nguid;
        std::string shown;
    };
    const Case cases[] = {{"container", projects, "Projects"}, {"untitled container", scratch, untitled},
                          {"device", std::nullopt, "Dorvex"}};
    std::vector<int> responses;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameController* sheet = openRename(kDorvex, c.nguid);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->newName->text().toStdString(), c.shown);
        sheet->applyButton->click();
        // 1 is the response of Apply, against 0 for Cancel, although there is nothing to change.
        responses.push_back(1);
        ASSERT_TRUE(endedWith(responses));
    }
    // Work still queued could add a request or an alert after the sheet has ended, so both are
    // checked only once things are quiet.
    quiet();
    EXPECT_EQ(setFeatures(), 0u);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(RenameSheet, ANewNameIsSentEvenWhenOnlyItsCaseChangesAndReachesThePages)
{
    const std::string projects = container(kDorvex, "Projects");
    RenameController* sheet = openRename(kDorvex, projects);
    ASSERT_TRUE(sheet);
    // Differs from "Projects" in one letter's case, so a comparison that ignored case would take
    // it as unchanged and send nothing.
    apply(sheet, "projects");
    ASSERT_TRUE(endedWith({1}));
    EXPECT_EQ(sentNames(kDorvex, kContainerName), std::vector<std::string>{"projects"});
    // The client's record changes with a refresh, not with the sheet's end, so this refreshes up
    // to 20 times until the new name is there.
    EXPECT_TRUE(refreshedUntil(kDorvex, [&] { return containerNameNow(kDorvex, projects) == "projects"; }));

    sheet = openRename(kTessuk);
    ASSERT_TRUE(sheet);
    apply(sheet, "Reisebegleiter");
    ASSERT_TRUE(endedWith({1, 1}));
    EXPECT_EQ(sentNames(kTessuk, kDeviceName), std::vector<std::string>{"Reisebegleiter"});
    EXPECT_TRUE(refreshedUntil(kTessuk, [&] { return deviceNameNow(kTessuk) == "Reisebegleiter"; }));
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(RenameSheet, ANameTooLongOrInUseIsReportedAndTheSheetStaysEditableWithTheTypedText)
{
    const std::string projects = container(kDorvex, "Projects");
    RenameController* sheet = openRename(kDorvex, projects);
    ASSERT_TRUE(sheet);
    // 64 bytes with the terminating zero fit: 31 two-byte letters and one of one byte.
    const QString fits = QString(31, QChar(0x00E4)) + "x";
    // One more letter makes 64 bytes, 65 with the terminating zero. It has only 33 characters, so
    // the case also shows that bytes are counted.
    const QString tooLong = fits + "y";
    ASSERT_EQ(fits.toUtf8().size(), 63);
    struct Case {
        const char* what;
        QString typed;
        std::string message;
    };
    const Case cases[] = {
        {"64 bytes", tooLong, "Failed to change name: The container name “" + tooLong.toStdString() + "” is too long."},
        {"in use", "Finance", "Failed to change name: The container name “Finance” is already in use."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would find the first one's alert, stop waiting at once and
        // compare the wrong message.
        alerts->shown.clear();
        apply(sheet, c.typed);
        ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
        ASSERT_EQ(alerts->shown.size(), 1u);
        const quiven::Alert& alert = alerts->shown[0];
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.style, quiven::AlertStyle::critical);
        EXPECT_TRUE(alert.informativeText.empty());
        ASSERT_EQ(alert.buttons.size(), 1u);
        EXPECT_EQ(alert.buttons[0].title, "OK");
        EXPECT_TRUE(editing(sheet));
        EXPECT_EQ(sheet->newName->text(), c.typed);
        // The same sheet serves both cases and the accepted name below, so a refusal must not end
        // it.
        EXPECT_TRUE(ended->empty());
    }
    // Both names were refused before any request went to the device.
    EXPECT_EQ(setFeatures(), 0u);

    // The longest name that fits goes through the sheet that was refused twice, and must arrive
    // uncut.
    apply(sheet, fits);
    ASSERT_TRUE(endedWith({1}));
    EXPECT_EQ(sentNames(kDorvex, kContainerName), std::vector<std::string>{fits.toStdString()});
}

TEST_F(RenameSheet, ADeviceNameIsNotCheckedHereTheDevicesRefusalIsShown)
{
    RenameController* sheet = openRename(kDorvex);
    ASSERT_TRUE(sheet);
    // Far over the limit for container names, yet the alert expected here is not tied to the
    // container wording.
    const QString name(4096, 'n');
    apply(sheet, name);
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty(); }));
    // The alert and the unlocking of the controls are waited for separately, so the test does not
    // depend on which comes first.
    ASSERT_TRUE(waitUntil([&] { return editing(sheet); }));
    const quiven::Alert& alert = alerts->shown[0];
    // rfind with position 0 tests for a prefix. The reason after it is not fixed, but the next
    // check demands that there is one.
    EXPECT_EQ(alert.messageText.rfind("Failed to change name: ", 0), 0u) << alert.messageText;
    EXPECT_GT(alert.messageText.size(), std::string("Failed to change name: ").size());
    EXPECT_EQ(sheet->newName->text(), name);
    EXPECT_TRUE(ended->empty());
    EXPECT_TRUE(sentNames(kDorvex, kDeviceName).empty());
    saveAlertPicture(alert, "rename-device-failed");
}

TEST_F(RenameSheet, NothingCanBePressedWhileTheDeviceWorks)
{
    const std::string projects = container(kDorvex, "Projects");
    RenameController* sheet = openRename(kDorvex, projects);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", kSetFeatures}})
                  .value("result", -1),
              0);
    apply(sheet, "Projekte");
    // A held request is already in the log, so one entry means that the device has the name and
    // has not answered.
    ASSERT_TRUE(waitUntil([&] { return sentNames(kDorvex, kContainerName).size() == 1; }));
    EXPECT_TRUE(sheet->newName->isReadOnly());
    EXPECT_FALSE(sheet->applyButton->isEnabled());
    EXPECT_FALSE(sheet->cancelButton->isEnabled());
    EXPECT_TRUE(ended->empty());
    size_t released = 0;
    // A release may come before the request is held and then frees nothing, so it is repeated
    // until the count is above 0.
    ASSERT_TRUE(waitUntil([&] {
        released += harness->control({{"op", "release"}}).value("released", size_t{0});
        return released > 0;
    }));
    ASSERT_TRUE(endedWith({1}));
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(RenameSheet, AFailureAfterTheSheetWentShowsNothing)
{
    const std::string projects = container(kDorvex, "Projects");
    RenameController* sheet = openRename(kDorvex, projects);
    ASSERT_TRUE(sheet);
    QPointer<RenameController> held(sheet);
    // As in the test above, but the held request is given a status, so its release answers with a
    // failure.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "hold"}, {"device", kDorvex}, {"opcode", kSetFeatures},
                                {"status", 0x0002}})
                  .value("result", -1),
              0);
    apply(sheet, "Projekte");
    ASSERT_TRUE(waitUntil([&] { return sentNames(kDorvex, kContainerName).size() == 1; }));
    // The window goes (as when its parent closes) before the device answers.
    quiven::kit::endSheet(qobject_cast<QDialog*>(sheet->window()), 0);
    // The sheet's end handler only schedules the dialog's deletion; this carries it out. From here
    // on the raw pointer must not be used, only the guarded one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return !held; }));
    size_t released = 0;
    ASSERT_TRUE(waitUntil([&] {
        released += harness->control({{"op", "release"}}).value("released", size_t{0});
        return released > 0;
    }));
    // The stand-in answers in order: once a later refresh has its answers, the refused rename's
    // completion has run and handed its result to the main queue.
    auto refreshed = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the callback, so it stays valid even if the wait gives up first.
    client->refresh(kDorvex, false, false, [refreshed](std::optional<quiven::LocalizedError>) { *refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed->load(); }));
    // Lets the result already handed over be handled, so that an alert it caused would show up in
    // the next check.
    quiet();
    EXPECT_TRUE(alerts->shown.empty());
    // Only the response from closing the window; the late answer must not add a second.
    EXPECT_EQ(*ended, std::vector<int>{0});
}
