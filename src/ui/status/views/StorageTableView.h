// The portable model's storage table: one row with its internal SSD under "STORAGE", marked with
// the faults of its NAND flash, and the SSD's remaining life under "Lifespan". Display only: it
// reports no clicks and draws no selection.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogFRU.h"
#include "logpages/LogPortInfo.h"
#include "ui/status/views/ComponentTableView.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class StorageTableView : public ComponentTableView {
public:
    static const QString& headerTitle();
    static const QString& lifespanTitle();
    // The cell's name, and the unit whose faults it shows.
    static const std::string& storageName();
    static const std::string& storageFaultFRU();

    explicit StorageTableView(QWidget* parent = nullptr);

    void update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog,
                std::optional<LogPortInfo> hostPortInfo);

    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::vector<std::string>>& storageFRUs() const { return storageFRUs_; }

    int numberOfRows(ViewBasedTableView& tableView) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

private:
    std::optional<std::string> fguid_;
    std::optional<FaultDictionary> fmLog_;
    std::optional<LogPortInfo> hostPortInfo_;
    std::optional<std::vector<std::string>> storageFRUs_;
};

}  // namespace quiven
