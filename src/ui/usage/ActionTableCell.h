// The cell of the usage table's action column: one button for the actions on the row's
// container. Each container keeps its own cell (the table gives it back under an identifier that
// ends in the container's GUID), so a cell stays bound to the device and container it was
// configured for. The button's menu is not part of the cell yet. Main thread.
#pragma once

#include "ui/kit/table/TableCellView.h"

#include <memory>
#include <optional>
#include <string>

namespace quiven {

class DriverClient;
class QuivenButton;

class ActionTableCell : public TableCellView {
public:
    explicit ActionTableCell(QWidget* parent = nullptr);

    // Keeps the driver client (weakly) and the two GUIDs.
    void configure(std::weak_ptr<DriverClient> dataSource, std::optional<std::string> fguid,
                   std::optional<std::string> nguid);

    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::string>& nguid() const { return nguid_; }
    QuivenButton* actionButton() const { return actionButton_; }

private:
    std::weak_ptr<DriverClient> dataSource_;
    std::optional<std::string> fguid_;
    std::optional<std::string> nguid_;
    QuivenButton* actionButton_;
};

}  // namespace quiven
