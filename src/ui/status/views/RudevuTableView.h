// The portable model's cooling-module table: its two Rudevu modules, North and South, side by
// side in one row under "COOLING", each with its fault state. Display only: it reports no clicks
// and draws no selection. The two modules are fixed, whatever the device's FRU page lists.
#pragma once

#include "faults/FaultInfo.h"
#include "logpages/LogFRU.h"
#include "ui/status/views/ComponentTableView.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

class RudevuTableView : public ComponentTableView {
public:
    static const QString& headerTitle();

    explicit RudevuTableView(QWidget* parent = nullptr);

    void update(std::optional<std::string> fguid, const std::optional<LogFRU>& frus, std::optional<FaultDictionary> fmLog);

    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::vector<std::string>>& rudevuFRUs() const { return rudevuFRUs_; }

    int numberOfRows(ViewBasedTableView& tableView) override;
    TableCellView* viewFor(ViewBasedTableView& tableView, TableColumn* column, int row) override;

private:
    std::optional<std::string> fguid_;
    std::optional<FaultDictionary> fmLog_;
    std::optional<std::vector<std::string>> rudevuFRUs_;
};

}  // namespace quiven
