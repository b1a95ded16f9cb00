// The desktop model's twelve SSDs in two groups of three columns, six a group: for each SSD a
// component cell with its name and fault state (and a spinner while a scrub resilvers it), its
// capacity and its remaining life. A click tells the status tab which SSD; the picture's SSD
// buttons select an SSD here in turn.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogPortInfo.h"
#include "ui/status/views/ComponentTableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class DriverClient;

class SSDTableView : public ComponentTableView {
public:
    static const QString& headerTitle();
    static const QString& sizeTitle();
    static const QString& lifespanTitle();

    explicit SSDTableView(QWidget* parent = nullptr);

    // Handed to every SSD cell, which follows the device's scrub progress through it.
    void setDataSource(std::weak_ptr<DriverClient> dataSource) { dataSource_ = std::move(dataSource); }

    void update(std::optional<std::string> fguid, std::optional<FaultDictionary> fmLog, const std::optional<LogFRU>& frus,
                std::optional<LogPortInfo> hostPortInfo);
    // Column 0 for the left group, 3 for the right.
    void select(int column, int row, Qt::CheckState state);

    const std::optional<std::string>& fguid() const { return fguid_; }

    int numberOfRows(ViewBasedTableView& tableView) override;
    std::unique_ptr<TableRowView> rowViewForRow(ViewBasedTableView& tableView, int row) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

    ComponentTableCell* componentCell(const std::string& name) const;
    static TableCellView* sizeCell(int64_t slot, const LogPortInfo& hostPortInfo);
    static TableCellView* lifespanCell(int64_t slot, const LogPortInfo& hostPortInfo);

protected:
    void itemClicked() override;

private:
    std::optional<std::string> fguid_;
    std::optional<FaultDictionary> fmLog_;
    std::optional<LogPortInfo> hostPortInfo_;
    std::optional<std::vector<std::string>> ssdFRUs_;
    std::weak_ptr<DriverClient> dataSource_;
};

}  // namespace quiven
