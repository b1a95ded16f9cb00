// The desktop model's fan table: one row under "COOLING" with the enclosure's three fans side by
// side, each a component cell with its name and fault state. A click on a fan tells the status
// tab which one; the picture's fan buttons select a fan here in turn.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogFRU.h"
#include "ui/status/views/ComponentTableView.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class FanTableView : public ComponentTableView {
public:
    static const QString& headerTitle();

    explicit FanTableView(QWidget* parent = nullptr);

    void update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog);
    // With the state on: highlights the column in the row's next drawing and selects the row.
    void select(int column, Qt::CheckState state);

    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::vector<std::string>>& fanFRUs() const { return fanFRUs_; }

    int numberOfRows(ViewBasedTableView& tableView) override;
    std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView& tableView, int row) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

protected:
    void itemClicked() override;

private:
    std::optional<std::string> fguid_;
    std::optional<FaultDictionary> fmLog_;
    std::optional<std::vector<std::string>> fanFRUs_;
};

}  // namespace quiven
