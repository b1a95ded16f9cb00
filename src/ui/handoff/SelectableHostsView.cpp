/*
 * Mirrors the model's hosts as rows and passes clicks back to it. A click asks the model, the
 * model publishes, and the subscriptions made in the constructor set the ticks, so the boxes
 * change by that route alone. Host rows are rebuilt when the ordered row ids differ and updated in
 * place otherwise.
 */
#include "ui/handoff/SelectableHostsView.h"

#include "ui/handoff/ItemRow.h"
#include "ui/onboarding/Separator.h"

#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

SelectableHostsView::SelectableHostsView(std::shared_ptr<SelectableHostsViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto all = viewModel_->allHosts();
    // The rows hold the model weakly, so a row still waiting for deletion does not keep it alive;
    // once the model is gone a click does nothing.
    std::weak_ptr<SelectableHostsViewModel> weak = viewModel_;
    allHostsRow_ = new ItemRow(all.hostId, all.name, all.isShared, [weak](const std::string&, bool isShared) {
        if (auto model = weak.lock())
            model->setAllShared(isShared);
    });
    separator_ = new Separator(true, true);
    layout_->addWidget(allHostsRow_);
    layout_->addWidget(separator_);
    // Both follow every publication; the model changes only on the main thread, where the rows live.
    allHostsSubscription_ = viewModel_->allHostsPublisher().sink([this](const SelectableHostsViewModel::Host& host) {
        allHostsRow_->setShared(host.isShared);
        allHostsRow_->setHostName(host.name);
    });
    hostsSubscription_ = viewModel_->hostsPublisher().sink(
        [this](const std::vector<SelectableHostsViewModel::Host>& hosts) { showHosts(hosts); });
}

SelectableHostsView::~SelectableHostsView()
{
    // Both sinks capture this view, so they end before its rows and members do.
    allHostsSubscription_.cancel();
    hostsSubscription_.cancel();
}

void SelectableHostsView::showHosts(const std::vector<SelectableHostsViewModel::Host>& hosts)
{
    // These are the row ids, not the host ids: the same hosts in another order, or with fresh ids,
    // count as other rows.
    std::vector<QUuid> ids;
    for (const auto& host : hosts)
        ids.push_back(host.id);
    if (ids != rowIds_) {
        // Other rows than before: built anew in the list's order.
        for (ItemRow* row : hostRows_) {
            layout_->removeWidget(row);
            row->hide();
            // A publication can come from inside a row's own click, so the row is hidden now and
            // freed only when control is back in the event loop.
            row->deleteLater();
        }
        hostRows_.clear();
        std::weak_ptr<SelectableHostsViewModel> weak = viewModel_;
        for (const auto& host : hosts) {
            auto* row = new ItemRow(host.hostId, host.name, host.isShared, [weak](const std::string& hostId, bool isShared) {
                if (auto model = weak.lock())
                    model->setShared(hostId, isShared);
            });
            layout_->addWidget(row);
            hostRows_.push_back(row);
        }
        rowIds_ = std::move(ids);
        return;
    }
    // Equal ids mean equal length and order, and hostRows_ holds one row per id, so the index fits
    // both lists.
    for (size_t i = 0; i < hosts.size(); ++i) {
        hostRows_[i]->setShared(hosts[i].isShared);
        hostRows_[i]->setHostName(hosts[i].name);
    }
}

}  // namespace quiven
