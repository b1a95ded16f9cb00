/*
 * Builds a small table that shows the container type cell both ways, as plain text and as a fault
 * button. One object supplies the rows and makes the cells, and hands each type cell an optional
 * fault together with the usage controller. The controller is also the widget that goes on the
 * page with the table inside it, so it is made first and then sized to the table.
 */
#include "UsageCellPages.h"

#include "GalleryPages.h"

#include "ui/kit/QuivenColor.h"
#include "ui/kit/containercell/ContainerTypeTableCell.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/kit/table/TableColumn.h"
#include "ui/kit/table/TableHeaderCell.h"
#include "ui/kit/table/TableHeaderView.h"
#include "ui/kit/table/TableViewDataSource.h"
#include "ui/kit/table/TableViewDelegate.h"
#include "ui/usage/UsageController.h"

#include <QtWidgets/QVBoxLayout>

namespace quiven::gallery {

namespace {

// Usage-like rows: the container's name and its type cell, one row with a fault.
class TypeRows : public QObject, public TableViewDataSource, public TableViewDelegate {
public:
    struct Row {
        const char* name;
        const char* size;
        const char* type;
        bool faulted;
    };
    // The controller is only pointed to, not owned, and must outlive the cells that are configured
    // with it.
    TypeRows(QObject* parent, UsageController* usage) : QObject(parent), usage_(usage) {}

    int numberOfRows(ViewBasedTableView&) override { return int(rows.size()); }
    double heightOfRow(ViewBasedTableView&, int) override { return 52; }
    // The name column gets a two-text cell with the size as its second line. Any other identifier
    // gets a type cell, new on each call.
    TableCellView* viewFor(ViewBasedTableView& table, TableColumn* column, int row) override
    {
        const Row& r = rows[row];
        if (column->identifier() == QStringLiteral("name"))
            return QuivenTableView::makeTwoTextFieldCell(table, column->identifier(), QString::fromUtf8(r.name),
                                                         QString::fromUtf8(r.size));
        auto* cell = new ContainerTypeTableCell;
        // Stays empty for a container without a fault, and the cell then shows the type text. For
        // Archive it is filled and the fault button takes that place.
        std::optional<FaultInfo> fault;
        if (r.faulted)
            fault = FaultInfo{.event = "ns.faulty", .fguid = "5A10C3E2D4B60001-00A0B1-0000DE0001",
                              .visible = true, .prio = FaultPriority::high};
        cell->configure(fault, QString::fromUtf8(r.type), usage_);
        return cell;
    }

    std::vector<Row> rows = {{"Projects", "8 TB", "APFS", false}, {"Archive", "20 TB", "ExFAT", true},
                             {"Scratch", "1 TB", "APFS (Case-sensitive)", false}};

private:
    UsageController* usage_;
};

// Adds a left-aligned column after the existing ones and passes its ownership to the table.
void addColumn(ViewBasedTableView& table, const char* id, const char* title, double width)
{
    auto column = std::make_unique<TableColumn>(QString::fromLatin1(id));
    column->setWidth(width);
    column->setHeaderCell(std::make_unique<TableHeaderCell>(QString::fromLatin1(title), QuivenFont::regular(12),
                                                            TableParagraphStyle{Qt::AlignLeft}, true, true,
                                                            QuivenColor(QuivenColor::Case::Eerie).qColor()));
    table.addTableColumn(std::move(column));
}

}  // namespace

std::unique_ptr<QWidget> usageFaultRowPage()
{
    auto* usage = new UsageController;
    auto* table = new QuivenTableView(QuivenTableView::FromLayout{}, usage);
    // A child of the table, so it goes when the table does. It must be set as source and delegate
    // before reloadData asks for rows.
    auto* rows = new TypeRows(table, usage);
    table->setDataSource(rows);
    table->setDelegate(rows);
    addColumn(*table, "name", "Container", 220);
    addColumn(*table, "type", "Type", 200);
    auto* header = new TableHeaderView;
    header->setHeight(28);
    table->setHeaderView(header);
    table->reloadData();
    // The columns take 220 + 200 = 420 of the 430, and the height is a 28 header plus three rows
    // of 52, 184.
    table->setFixedSize(430, 28 + 52 * 3);
    // No layout here ties the controller's size to the table, so it is copied by hand.
    usage->setFixedSize(table->size());
    auto* column = new QVBoxLayout;
    column->addWidget(captioned(usage, QStringLiteral("ContainerTypeTableCell: the type text, or the fault button in its place "
                                                      "(row 2, a faulted container)")));
    return pageWidget(QStringLiteral("Usage: container type cell"), column);
}

}  // namespace quiven::gallery
