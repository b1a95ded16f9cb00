// The host picker: the "All Hosts" row, a separator, then one row per host of the model, each
// showing the tick the model last published; a click asks the model, which reports the change.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "ui/handoff/SelectableHostsViewModel.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QVBoxLayout;

namespace quiven {

class ItemRow;
class Separator;

class SelectableHostsView : public QWidget {
public:
    explicit SelectableHostsView(std::shared_ptr<SelectableHostsViewModel> viewModel, QWidget* parent = nullptr);
    ~SelectableHostsView() override;

    ItemRow* allHostsRow() const { return allHostsRow_; }
    Separator* separator() const { return separator_; }
    // The host rows in list order.
    const std::vector<ItemRow*>& hostRows() const { return hostRows_; }

private:
    void showHosts(const std::vector<SelectableHostsViewModel::Host>& hosts);

    std::shared_ptr<SelectableHostsViewModel> viewModel_;
    QVBoxLayout* layout_;
    ItemRow* allHostsRow_;
    Separator* separator_;
    std::vector<ItemRow*> hostRows_;
    std::vector<QUuid> rowIds_;
    platform::combine::AnyCancellable allHostsSubscription_, hostsSubscription_;
};

}  // namespace quiven
