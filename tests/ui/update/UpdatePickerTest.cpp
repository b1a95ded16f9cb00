// The picker over the update window: its texts by update type, row 0 checked when it opens, one
// check at a time, the checked image downloaded or installed, cancelling and confirming.
#include "UpdateSheetFixture.h"

#include "ui/kit/Sheets.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/update/UpdateCheckButtonCell.h"
#include "ui/update/UpdatePickerController.h"

#include <memory>
#include <vector>
#include <QtWidgets/QCheckBox>

namespace {

using namespace update_sheet_test;
using quiven::UpdatePickerController;
using quiven::UpdateType;

// Drives the picker through the update window as a user would: images are published or stored, the
// window is presented, and the now button opens the picker. The helpers read the picker back from
// its table, where column 0 holds the check button and column 1 the type text, and the row number
// is also the index into the list of images the test passed in. Outcomes are then read from the
// window's current product, the catalogue's requests or the device.
class UpdatePicker : public UpdateSheetFixture {
protected:
    // Opens the picker with the now button ("Choose").
    UpdatePickerController* openPicker()
    {
        EXPECT_EQ(controller->nowButton->text(), "Choose");
        clickNow();
        UpdatePickerController* picker = controller->picker();
        EXPECT_TRUE(picker);
        if (picker) {
            // The picker exists as soon as the click returns, but the other helpers read cell
            // views, so the first cell has to be there too. This needs at least one row.
            EXPECT_TRUE(waitUntil([&] { return picker->isVisible() && picker->imageTableView->view(0, 0); }));
        }
        return picker;
    }
    static QCheckBox* box(UpdatePickerController* picker, int row)
    {
        // The cast gives null for a missing view as well as for a cell of another kind.
        auto* cell = dynamic_cast<quiven::UpdateCheckButtonCell*>(picker->imageTableView->view(0, row));
        return cell ? cell->checkButton : nullptr;
    }
    static std::vector<bool> checks(UpdatePickerController* picker)
    {
        // One entry per row, so comparing with a three-element vector checks the row count as
        // well.
        std::vector<bool> out;
        for (int row = 0; row < picker->imageTableView->numberOfRows(); ++row)
            out.push_back(box(picker, row) && box(picker, row)->isChecked());
        return out;
    }
    static QString type(UpdatePickerController* picker, int row)
    {
        auto* cell = picker->imageTableView->view(1, row);
        // The marker keeps a missing cell or text field apart from a type that is really empty,
        // which a stored image without its record shows.
        return cell && cell->textField() ? cell->textField()->text() : QString("<none>");
    }
    std::vector<quiven::FirmwareAPIMetadata> threeImages()
    {
        // The first image carries two tags and is expected to show as "Beta", so beta wins over
        // official.
        return publish({dorvexImage("2-1.8-4200", {{"tags", {"beta", "official"}}}),
                        dorvexImage("2-1.8-4100", {{"tags", {"official"}}}),
                        dorvexImage("2-1.8-4000", {{"tags", {"support"}}})});
    }
};

TEST_F(UpdatePicker, SeveralImagesOfferChooseAndThePickedDownloadIsTheOneChecked)
{
    const auto entries = threeImages();
    ASSERT_TRUE(present({withEntries(dorvex(), entries)}));
    EXPECT_EQ(controller->newVersionField->text(), "Multiple");
    EXPECT_TRUE(controller->newVersionField->isVisible());
    EXPECT_TRUE(controller->newVersionLabel->isVisible());
    quiven::test::saveUiShot(*window, "update", "sheet-choose");

    UpdatePickerController* picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_FALSE(controller->nowButton->isEnabled());
    EXPECT_EQ(picker->titleField->text(), "Select an update to download.");
    EXPECT_EQ(picker->actionButton->text(), "Download");
    EXPECT_EQ(checks(picker), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(box(picker, 1)->text().toStdString(), entries[1].filename);
    EXPECT_EQ(type(picker, 0), "Beta");
    EXPECT_EQ(type(picker, 1), "Official");
    EXPECT_EQ(type(picker, 2), "Support");
    quiven::test::saveUiShot(*picker->window(), "update", "picker");

    // Row 2 checked unchecks row 0 and is the one downloaded.
    box(picker, 2)->click();
    EXPECT_EQ(checks(picker), (std::vector<bool>{false, false, true}));
    picker->actionButton->click();
    settle();
    EXPECT_FALSE(controller->picker());
    ASSERT_TRUE(waitUntil([&] { return controller->currentProduct()->updateType == UpdateType::install; }));
    // Exactly one request, for build 4000 from row 2, shows that the initially checked row 0 was
    // not fetched as well.
    const auto asked = requests("/firmware/v1/firmware/image/");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["target"], "/firmware/v1/firmware/image/quiven-dorvex/version/2-1.8-4000+R");
    EXPECT_EQ(controller->currentProduct()->chosenImage, entries[2]);
}

TEST_F(UpdatePicker, CancellingReenablesTheWindowAndConfirmingDoesNot)
{
    const auto entries = threeImages();
    // Holding the answer keeps the download in flight, so the disabled buttons and the progress
    // bar can be looked at before it ends.
    inject({{"route", "GET /firmware/v1/firmware/image/quiven-dorvex/version/*"}, {"kind", "hold"}});
    ASSERT_TRUE(present({withEntries(dorvex(), entries)}));
    UpdatePickerController* picker = openPicker();
    ASSERT_TRUE(picker);
    picker->cancelButton->click();
    ASSERT_TRUE(waitUntil([&] { return buttonsEnabled(); }));
    EXPECT_FALSE(controller->picker());
    EXPECT_EQ(controller->currentProduct()->updateType, UpdateType::download);
    EXPECT_TRUE(requests("/firmware/v1/firmware/image/").empty());

    // Confirmed, the download runs (held by the catalogue) and the buttons stay off.
    picker = openPicker();
    ASSERT_TRUE(picker);
    picker->actionButton->click();
    ASSERT_TRUE(waitUntil([&] { return !requests("/firmware/v1/firmware/image/").empty(); }));
    settle();
    EXPECT_FALSE(controller->nowButton->isEnabled());
    EXPECT_FALSE(controller->laterButton->isEnabled());
    EXPECT_TRUE(controller->progressBarDownload->isVisible());
    // A count of 1 means only the confirmed download was waiting; the cancelled picker left none
    // behind.
    EXPECT_EQ(mock().control({{"op", "release"}}).value("released", 0), 1);
    ASSERT_TRUE(waitUntil([&] { return controller->currentProduct()->updateType == UpdateType::install; }));
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(UpdatePicker, StoredImagesAreInstalledAndOneWithoutARecordShowsNoType)
{
    const auto entries = threeImages();
    std::vector<fs::path> files;
    for (const auto& e : entries)
        files.push_back(stored(dorvex(), e));
    // Only the record beside the second image goes, before the window is presented; the image
    // itself stays and keeps its row.
    fs::remove(files[1].parent_path() / "metadata");
    ASSERT_TRUE(present({withFiles(dorvex(), files)}));
    UpdatePickerController* picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->titleField->text(), "Select an update to install.");
    EXPECT_EQ(picker->actionButton->text(), "Install");
    EXPECT_EQ(box(picker, 0)->text().toStdString(), files[0].filename().string());
    EXPECT_EQ(type(picker, 0), "Beta");
    EXPECT_EQ(type(picker, 1), "");

    // Unchecking the only checked row leaves none; confirming then starts nothing.
    box(picker, 0)->click();
    EXPECT_EQ(checks(picker), (std::vector<bool>{false, false, false}));
    picker->actionButton->click();
    // With nothing picked the window becomes usable again, unlike after a confirmed download, and
    // no bytes reach the device.
    ASSERT_TRUE(waitUntil([&] { return buttonsEnabled(); }));
    EXPECT_EQ(device()["firmware"]["stagedBytes"], 0);

    // The checks are not carried over to be relied on here: row 2 is clicked explicitly and
    // becomes the pending firmware.
    picker = openPicker();
    ASSERT_TRUE(picker);
    box(picker, 2)->click();
    picker->actionButton->click();
    ASSERT_TRUE(waitUntil([&] { return controller->currentProduct()->updateType == UpdateType::restart; }));
    EXPECT_EQ(device()["firmware"]["pending"], "quiven-dorvex-2-1.8-4000+R");
}

TEST_F(UpdatePicker, WithoutAProductOrAKnownTypeThePickerKeepsItsOwnTexts)
{
    for (auto type : {UpdateType::restart, UpdateType::invalid}) {
        auto sheet = std::make_unique<QDialog>();
        // The dialog is the picker's parent and deletes it at the end of each pass.
        auto* picker = new UpdatePickerController(sheet.get());
        picker->updateType = type;
        sheet->show();
        settle();
        EXPECT_EQ(picker->titleField->text(), "Select an update.");
        EXPECT_EQ(picker->actionButton->text(), "OK");
        // With no product there are no rows, so openPicker, which waits for a first cell, cannot
        // serve here.
        EXPECT_EQ(picker->imageTableView->numberOfRows(), 0);
        // Not shown as a sheet: the buttons do nothing.
        picker->actionButton->click();
        picker->cancelButton->click();
        EXPECT_TRUE(sheet->isVisible());
    }
}

}  // namespace
