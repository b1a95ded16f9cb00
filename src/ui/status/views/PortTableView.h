// The desktop model's Thunderbolt ports: one row of four columns under "PORT PAIRS", the ports in
// slots 2, 1, 4 and 3 from left to right, each a port cell with its state glyph and the host on
// the port. A click on a port tells the status tab which column; the picture's port buttons
// highlight a column here in turn.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogPortInfo.h"
#include "ui/status/views/ComponentTableView.h"

#include <optional>
#include <string>

namespace quiven {

class PortTableView : public ComponentTableView {
public:
    static const QString& headerTitle();

    explicit PortTableView(QWidget* parent = nullptr);

    void update(std::optional<std::string> fguid, std::optional<LogPortInfo> data, std::optional<FaultDictionary> fmLog);
    void select(int column, Qt::CheckState state);

    const std::optional<std::string>& fguid() const { return fguid_; }

    int numberOfRows(ViewBasedTableView& tableView) override;
    std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView& tableView, int row) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

protected:
    void itemClicked() override;

private:
    std::optional<std::string> fguid_;
    std::optional<FaultDictionary> fmLog_;
    std::optional<LogPortInfo> data_;
};

}  // namespace quiven
