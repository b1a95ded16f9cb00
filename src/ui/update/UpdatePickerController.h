// The picker shown as a sheet over the update window when the current product offers several
// images: a table of the images with one check box a row (row 0 checked when its cell is made)
// and the catalogue's first tag of each, a cancel button and the Install or Download button,
// which hands the checked image back to the update window. Main thread only.
#pragma once

#include "ui/kit/ViewController.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "update/UpdateProduct.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quiven {

class UpdateController;
class ViewBasedTableView;

class UpdatePickerController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static constexpr const char* kNameColumn = "ImageNameColumn";
    static constexpr const char* kTypeColumn = "ImageTypeColumn";

    explicit UpdatePickerController(QWidget* parent = nullptr);

    QPointer<UpdateController> updateController;
    std::optional<UpdateType> updateType;
    std::optional<UpdateProduct> product;

    const QString installTitle, downloadTitle, installButtonTitle, downloadButtonTitle;

    QLabel* titleField = nullptr;
    QPushButton* actionButton = nullptr;
    QPushButton* cancelButton = nullptr;
    ViewBasedTableView* imageTableView = nullptr;

    void cancelButtonClicked();
    void performSelectedUpdate();
    void actionButtonClicked();
    // Unchecks every shown check box but the one the user just changed.
    void clearOtherChecks(QAbstractButton* except);

    int numberOfRows(ViewBasedTableView& tableView) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    // The check box shown in the row, or none.
    QAbstractButton* checkBox(int row) const;
};

}  // namespace quiven
