// The usage view's container table: its data source and delegate, which make a row's cells from
// the view's containerOrder. Private to the usage view's files.
#pragma once

#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "ui/kit/table/ViewBasedTableView.h"
#include "ui/usage/UsageController.h"

#include <memory>

namespace quiven {

// The table's rows are containerOrder; each column's cell is chosen by its identifier.
class UsageController::Table : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Table(UsageController& owner) : owner_(owner) {}

    int numberOfRows(ViewBasedTableView&) override
    {
        return owner_.containerOrder ? int(owner_.containerOrder->size()) : 0;
    }

    double heightOfRow(ViewBasedTableView&, int) override { return 48; }

    TableCellView* viewFor(ViewBasedTableView& table, TableColumn* column, int row) override;

    // A header cell of the table's look with the title.
    static std::unique_ptr<TableHeaderCell> headerCell(const QString& title, Qt::Alignment alignment);

private:
    // The table's cell of the kind for the identifier: a queued one, else a new one.
    template <class Cell>
    static Cell* registeredCell(ViewBasedTableView& table, const QString& identifier)
    {
        if (auto* reused = dynamic_cast<Cell*>(table.makeView(identifier)))
            return reused;
        auto* cell = new Cell;
        cell->setIdentifier(identifier);
        return cell;
    }

    TableCellView* protectionCell(ViewBasedTableView& table, const QString& cellId, const ContainerDisplayData& c);

    UsageController& owner_;
};

}  // namespace quiven
