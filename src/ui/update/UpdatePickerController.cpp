/*
 * Lets the user choose one of a product's images and passes the choice on as a download or an
 * install. The product and updateType must be set before the view appears, because viewWillAppear
 * takes the texts from the type and reloads the table from the product. The table then asks
 * numberOfRows and viewFor, and row n stands for entry n of the image list throughout. The check
 * boxes themselves hold the selection; no field repeats it. The action button searches them for
 * the checked row, starts the operation and ends the sheet, while cancel ends it and gives the
 * update window its buttons back.
 */
#include "ui/update/UpdatePickerController.h"

#include "foundation/L10n.h"
#include "foundation/host/AppLog.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/table/QuivenTableCellView.h"
#include "ui/kit/table/TableCellTextField.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/update/UpdateCheckButtonCell.h"
#include "ui/update/UpdateController.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quiven {

namespace fs = std::filesystem;

namespace {

// "official" as "Official", "some words" as "Some Words".
QString capitalized(std::string_view raw)
{
    QString out = QString::fromUtf8(raw);
    bool start = true;
    // Edits the string in place through the reference.
    for (QChar& c : out) {
        // A word that opens with something other than a letter stays as it is: "2nd build" becomes
        // "2nd Build", since the "2" already uses up the word's start. Only white space begins a
        // new word, so "pre-release" becomes "Pre-release".
        if (start && c.isLetter())
            c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

}  // namespace

// Builds the widgets and their layout only. The table stays without rows until viewDidLoad
// connects it and viewWillAppear reloads it.
UpdatePickerController::UpdatePickerController(QWidget* parent)
    : ViewController(parent),
      installTitle(QString::fromStdString(L10n::text("UPDATE_PICK_READY_INSTALL", "Select an update to install.", ""))),
      downloadTitle(QString::fromStdString(L10n::text("UPDATE_PICK_READY_DOWNLOAD", "Select an update to download.", ""))),
      installButtonTitle(QString::fromStdString(L10n::text("UPDATE_PICK_INSTALL", "Install", ""))),
      downloadButtonTitle(QString::fromStdString(L10n::text("UPDATE_PICK_DOWNLOAD", "Download", "")))
{
    setObjectName("updatePicker");
    // The storyboard's own texts, kept for a type that chooses none.
    titleField = new QLabel(QString::fromStdString(L10n::text("UPDATE_PICK_SELECT", "Select an update.", "")), this);
    titleField->setObjectName("titleField");
    QFont font = titleField->font();
    font.setBold(true);
    titleField->setFont(font);
    imageTableView = new ViewBasedTableView(this);
    imageTableView->setObjectName("imageTableView");
    auto name = std::make_unique<TableColumn>(kNameColumn);
    name->setTitle(QString::fromStdString(L10n::text("UPDATE_PICK_IMAGE", "Image", "")));
    name->setWidth(320);
    name->setMinWidth(200);
    auto type = std::make_unique<TableColumn>(kTypeColumn);
    type->setTitle(QString::fromStdString(L10n::text("UPDATE_PICK_RELEASE", "Release", "")));
    type->setWidth(100);
    type->setMinWidth(80);
    type->setMaxWidth(120);
    // The order counts: viewFor fills the first column with the check boxes and the second with
    // the release.
    imageTableView->addTableColumn(std::move(name));
    imageTableView->addTableColumn(std::move(type));
    imageTableView->setColumnAutoresizingStyle(ViewBasedTableView::ColumnAutoresizingStyle::reverseSequential);
    cancelButton = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_CANCEL", "Cancel", "Cancel")), this);
    cancelButton->setObjectName("cancelButton");
    actionButton = new QPushButton(QString::fromStdString(L10n::text("ALERT_CONFIRM_OK", "OK", "OK")), this);
    actionButton->setObjectName("actionButton");
    // Return in the dialog presses this button.
    actionButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addWidget(titleField);
    // The stretch factor gives the table the spare height, so the title and the buttons keep
    // theirs.
    layout->addWidget(imageTableView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(actionButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelButtonClicked(); });
    connect(actionButton, &QPushButton::clicked, this, [this] { actionButtonClicked(); });
}

void UpdatePickerController::viewDidLoad()
{
    // The picker serves as both data source and delegate, so the table calls back into
    // numberOfRows and viewFor.
    imageTableView->setDataSource(this);
    imageTableView->setDelegate(this);
}

void UpdatePickerController::viewWillAppear()
{
    if (updateType == UpdateType::download) {
        titleField->setText(downloadTitle);
        actionButton->setText(downloadButtonTitle);
    } else if (updateType == UpdateType::install) {
        titleField->setText(installTitle);
        actionButton->setText(installButtonTitle);
    }
    // The rows come from the product as it is now; a product set later would need another reload
    // to show.
    imageTableView->reloadData();
}

int UpdatePickerController::numberOfRows(ViewBasedTableView&)
{
    // Without a product or its images the table is simply empty.
    if (!product || !product->images)
        return 0;
    return int(product->images->count());
}

TableCellView* UpdatePickerController::viewFor(ViewBasedTableView& table, TableColumn* column, int row)
{
    // Returns the cell for one image and column, reusing a cell the table offers where it can.
    // Whatever a reused cell showed before must therefore be overwritten here. No view is returned
    // for an unknown column or a row out of range.
    if (!product || !product->images || !column)
        return nullptr;
    const UpdateImages& images = *product->images;
    // The lists below are indexed without a check of their own, so a stale row has to stop here.
    if (row < 0 || row >= int(images.count()))
        return nullptr;
    const auto& columns = table.tableColumns();
    // The kind says which list is filled in: entries for a download, files for an install.
    const bool download = images.kind == UpdateImages::Kind::download;
    if (!columns.empty() && columns[0].get() == column) {
        // The cast also turns away a cell of another class, and a new one is made instead. Its
        // identifier lets later calls find it under the column's name.
        auto* cell = dynamic_cast<UpdateCheckButtonCell*>(table.makeView(kNameColumn));
        if (!cell) {
            cell = new UpdateCheckButtonCell;
            cell->setIdentifier(kNameColumn);
        }
        // An install image shows its file name without the folders: "/a/b/image.bin" shows as
        // "image.bin".
        const QString name = QString::fromStdString(download ? images.entries[size_t(row)].filename
                                                             : images.files[size_t(row)].filename().string());
        cell->checkButton->setText(name);
        // Set for reused cells too, so that no old check mark survives. Rows built anew after a
        // reload start again with the first image chosen.
        cell->checkButton->setChecked(row == 0);
        // A reused cell may have served another row, so its row is renewed each time.
        cell->row = row;
        cell->picker = this;
        return cell;
    }
    if (columns.size() >= 2 && columns[1].get() == column) {
        auto* cell = table.makeView(kTypeColumn);
        if (!cell) {
            cell = new QuivenTableCellView;
            cell->setIdentifier(kTypeColumn);
            // In the size of the name beside it.
            if (cell->textField())
                cell->textField()->setFont(table.font());
        }
        if (!cell->textField())
            return nullptr;
        // A download entry is its own metadata record; for a file on disk the record has to be
        // looked up and may be missing.
        std::optional<FirmwareAPIMetadata> record =
            download ? std::optional(images.entries[size_t(row)]) : UpdateProduct::storedMetadata(images.files[size_t(row)]);
        // Without a record or a tag the text is set to empty, which also clears what a reused cell
        // showed.
        cell->textField()->setText(record && !record->tags.empty() ? capitalized(rawValue(record->tags.front())) : QString());
        return cell;
    }
    return nullptr;
}

// Null when the name column is missing or the row has no check box cell at the moment, so callers
// have to test the result.
QAbstractButton* UpdatePickerController::checkBox(int row) const
{
    const int column = imageTableView->columnIndex(kNameColumn);
    if (column < 0)
        return nullptr;
    auto* cell = dynamic_cast<UpdateCheckButtonCell*>(imageTableView->view(column, row));
    return cell ? cell->checkButton : nullptr;
}

void UpdatePickerController::clearOtherChecks(QAbstractButton* except)
{
    // Passing null unchecks every box found. setChecked does not emit clicked, so clearing a box
    // does not count as a click on it.
    for (int row = 0; row < imageTableView->numberOfRows(); ++row)
        if (QAbstractButton* box = checkBox(row); box && box != except)
            box->setChecked(false);
}

// Starts the operation for the first checked row from the top and then returns, so one call starts
// at most one operation.
void UpdatePickerController::performSelectedUpdate()
{
    for (int row = 0; row < imageTableView->numberOfRows(); ++row) {
        QAbstractButton* box = checkBox(row);
        if (!box || !box->isChecked())
            continue;
        // Without a product, its images or an update window there is nothing to start; the loop
        // runs out and ends at the fallback below.
        if (!product || !product->images || !updateController)
            continue;
        const UpdateImages& images = *product->images;
        if (images.kind == UpdateImages::Kind::download) {
            // The row is the index into the same list that viewFor showed. at() throws rather than
            // reading past the end if the two ever differ.
            const FirmwareAPIMetadata& entry = images.entries.at(size_t(row));
            appLog().log("user selected download image '" + entry.filename + "'");
            updateController->startDownload(*product, entry);
        } else {
            const fs::path& file = images.files.at(size_t(row));
            appLog().log("user selected install image '" + file.filename().string() + "'");
            updateController->startInstall(*product, file);
        }
        return;
    }
    // Nothing checked: nothing starts, and the update window's buttons come back so that it is
    // not left with every way out disabled.
    if (updateController)
        updateController->enableButtons();
}

void UpdatePickerController::actionButtonClicked()
{
    // Acts only while the picker's window is a dialog with a sheet parent; otherwise nothing is
    // started or closed.
    auto* sheet = qobject_cast<QDialog*>(window());
    if (!sheet || !kit::sheetParent(sheet))
        return;
    // Comes before the sheet ends because the choice is read from the check boxes in the table.
    performSelectedUpdate();
    kit::endSheet(sheet, 1);
}

void UpdatePickerController::cancelButtonClicked()
{
    auto* sheet = qobject_cast<QDialog*>(window());
    if (!sheet || !kit::sheetParent(sheet))
        return;
    // The sheet ends with 0 here and with 1 from the action button, which tells the two outcomes
    // apart.
    kit::endSheet(sheet, 0);
    if (updateController)
        updateController->enableButtons();
}

}  // namespace quiven
