// The cell of the usage table's action column: one button whose menu holds the actions on the
// row's container. Each container keeps its own cell (the table gives it back under an identifier
// that ends in the container's GUID), so a cell stays bound to the device and container it was
// configured for; still, every showing of the menu sets every item property anew from the
// driver client's current knowledge, so a cell given to another container shows that one's
// state. A click refreshes the device first and builds the menu when the refresh has ended, with
// the Option key (Qt's Alt) as it is then. The items run the usage view's container actions.
// Main thread.
#pragma once

#include "ui/kit/table/TableCellView.h"

#include <QtCore/QPointer>

#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace quiven {

class ActionMenuItem;
class DriverClient;
class QuivenButton;
class UsageController;

class ActionTableCell : public TableCellView {
public:
    explicit ActionTableCell(QWidget* parent = nullptr);

    // Keeps the driver client (weakly) and the two GUIDs.
    void configure(std::weak_ptr<DriverClient> dataSource, std::optional<std::string> fguid,
                   std::optional<std::string> nguid);
    // The view whose actions the items run (held weakly).
    void setActions(UsageController* actions) { actions_ = actions; }

    std::shared_ptr<DriverClient> dataSource() const { return dataSource_.lock(); }
    const std::optional<std::string>& fguid() const { return fguid_; }
    const std::optional<std::string>& nguid() const { return nguid_; }
    QuivenButton* actionButton() const { return actionButton_; }
    // The button's menu (the button's child; it has no menu of Qt's own, which would open at
    // once, before the refresh).
    QMenu* menu() const { return menu_.data(); }
    // The menu's item with the identifier; none.
    ActionMenuItem* item(const QString& identifier) const;

    // The button's action: a fast refresh of the device, then showActionMenu on the main queue.
    void actionButtonClicked();
    // Sets every item from the driver client's answers and pops the menu up under the pointer
    // in the main window; without a main window nothing is shown.
    void showActionMenu();

private:
    void buildMenu();

    std::weak_ptr<DriverClient> dataSource_;
    std::optional<std::string> fguid_;
    std::optional<std::string> nguid_;
    QuivenButton* actionButton_;
    QPointer<QMenu> menu_;
    QPointer<UsageController> actions_;
};

}  // namespace quiven
