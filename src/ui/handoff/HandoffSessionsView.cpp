#include "ui/handoff/HandoffSessionsView.h"

#include "handoff/HandoffSessionsViewModel.h"
#include "ui/handoff/HandoffRowParts.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quiven {

using handoff_ui::kDefaultPadding;

// A row with its padding, and the divider along its bottom unless it is the last.
class HandoffSessionsView::RowFrame : public QWidget {
public:
    explicit RowFrame(HandoffSessionView* row) : row_(row)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(0);
        layout->addWidget(row);
    }
    HandoffSessionView* row() const { return row_; }
    void place(bool first, bool last)
    {
        // Only the first row loses its top padding.
        layout()->setContentsMargins(0, first ? 0 : kDefaultPadding, 0, kDefaultPadding);
        divider_ = !last;
        update();
    }
    bool hasDivider() const { return divider_; }
    QMargins padding() const { return layout()->contentsMargins(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!divider_)
            return;
        QPainter p(this);
        p.fillRect(QRect(kDefaultPadding, height() - 1, width() - 2 * kDefaultPadding, 1), kit::separatorColor());
    }

private:
    HandoffSessionView* row_;
    bool divider_ = false;
};

HandoffSessionsView::HandoffSessionsView(std::shared_ptr<HandoffSessionsViewModel> viewModel,
                                         std::shared_ptr<HandoffTickSource> ticks, QWidget* parent)
    : QScrollArea(parent),
      viewModel_(std::move(viewModel)),
      ticks_(ticks ? std::move(ticks) : HandoffTickSource::timers()),
      column_(new QWidget),
      columnLayout_(new QVBoxLayout(column_))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    columnLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    column_->setAutoFillBackground(false);
    setWidget(column_);
    viewport()->setAutoFillBackground(false);
    // The list follows every change as it is published; the view model changes only on the main
    // queue, where the widgets live.
    subscription_ = viewModel_->sessionsPublisher().sink([this](const std::vector<HandoffSession>& s) { rebuild(s); });
}

HandoffSessionsView::~HandoffSessionsView()
{
    subscription_.cancel();
    for (RowFrame* frame : order_)
        frame->row()->disappear();
}

void HandoffSessionsView::rebuild(const std::vector<HandoffSession>& sessions)
{
    std::map<std::string, RowFrame*> kept;
    std::vector<RowFrame*> order;
    auto model = std::weak_ptr<HandoffSessionsViewModel>(viewModel_);
    for (const HandoffSession& session : sessions) {
        const std::string id = session.id();
        if (kept.count(id))
            continue;
        auto onClear = [model, id] {
            if (auto m = model.lock())
                m->removeSession(id);
        };
        auto onRequestCancel = [model, session] {
            if (auto m = model.lock())
                m->requestCancel(session);
        };
        RowFrame* frame = nullptr;
        if (auto it = frames_.find(id); it != frames_.end()) {
            frame = it->second;
            frames_.erase(it);
            frame->row()->setSession(session, onClear, onRequestCancel);
        } else {
            frame = new RowFrame(new HandoffSessionView(session, onClear, onRequestCancel, ticks_));
        }
        kept[id] = frame;
        order.push_back(frame);
    }
    // Rows whose session went: stopped now, deleted once the press that removed them is over.
    for (auto& [id, frame] : frames_) {
        frame->row()->disappear();
        frame->hide();
        columnLayout_->removeWidget(frame);
        frame->deleteLater();
    }
    for (RowFrame* frame : order)
        columnLayout_->removeWidget(frame);
    for (size_t i = 0; i < order.size(); ++i) {
        order[i]->place(i == 0, i + 1 == order.size());
        columnLayout_->addWidget(order[i]);
        order[i]->show();
    }
    frames_ = std::move(kept);
    order_ = std::move(order);
    column_->adjustSize();
    updateGeometry();
}

std::vector<HandoffSessionView*> HandoffSessionsView::rows() const
{
    std::vector<HandoffSessionView*> out;
    for (RowFrame* frame : order_)
        out.push_back(frame->row());
    return out;
}

QMargins HandoffSessionsView::rowPadding(size_t index) const
{
    return index < order_.size() ? order_[index]->padding() : QMargins();
}

bool HandoffSessionsView::hasDivider(size_t index) const
{
    return index < order_.size() && order_[index]->hasDivider();
}

QSize HandoffSessionsView::sizeHint() const
{
    // The labels wrap: the height is the one the column needs at the width it is given.
    QLayout* layout = column_->layout();
    const int w = width() - frameWidth() * 2;
    const int column = layout->hasHeightForWidth() && w > 0 ? layout->heightForWidth(w) : layout->sizeHint().height();
    const int content = column + frameWidth() * 2;
    return QSize(QScrollArea::sizeHint().width(), std::min(content, maximumHeight()));
}

}  // namespace quiven
