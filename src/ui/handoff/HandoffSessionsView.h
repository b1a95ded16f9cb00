// The content of the hand-over sessions window: a scrolling column with one row per session of
// the view model, in its order. A row keeps its identity (and its count-down) for as long as its
// session id stays in the list. The first row is padded below only, every other row above and
// below; every row but the last has a divider along its bottom.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "ui/handoff/HandoffTicks.h"

#include <QtWidgets/QScrollArea>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QVBoxLayout;

namespace quiven {

class HandoffSessionsViewModel;
class HandoffSessionView;
struct HandoffSession;

class HandoffSessionsView : public QScrollArea {
public:
    explicit HandoffSessionsView(std::shared_ptr<HandoffSessionsViewModel> viewModel,
                                 std::shared_ptr<HandoffTickSource> ticks = {}, QWidget* parent = nullptr);
    ~HandoffSessionsView() override;

    // The rows in list order.
    std::vector<HandoffSessionView*> rows() const;
    // The padding of a row (top and bottom) and whether it carries the divider, by position.
    QMargins rowPadding(size_t index) const;
    bool hasDivider(size_t index) const;

    // The column's full height at the view's width, up to the view's maximum height.
    QSize sizeHint() const override;
    // Shows the scroll bar exactly when the column is higher than the view may be.
    void updateScrollPolicy();

private:
    class RowFrame;
    void rebuild(const std::vector<HandoffSession>& sessions);
    int contentHeight(int width) const;

    std::shared_ptr<HandoffSessionsViewModel> viewModel_;
    std::shared_ptr<HandoffTickSource> ticks_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    std::map<std::string, RowFrame*> frames_;
    std::vector<RowFrame*> order_;
    platform::combine::AnyCancellable subscription_;
};

}  // namespace quiven
