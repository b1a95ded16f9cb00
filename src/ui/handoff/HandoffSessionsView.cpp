#include "ui/handoff/HandoffSessionsView.h"

#include "handoff/HandoffSessionsViewModel.h"
#include "ui/handoff/HandoffRowParts.h"
#include "ui/handoff/HandoffSessionView.h"
#include "ui/kit/PlatformColor.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLayout>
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
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    // The rows stand at the top; a trailing stretch (not an alignment, which would deny the rows
    // the height their wrapped texts need) takes what is left.
    columnLayout_->addStretch(1);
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
        columnLayout_->insertWidget(int(i), order[i]);
        order[i]->show();
    }
    frames_ = std::move(kept);
    order_ = std::move(order);
    updateScrollPolicy();
    updateGeometry();
}

int HandoffSessionsView::contentHeight(int width) const
{
    // Measured as it will be drawn: a row whose text just changed has told only its own layout
    // so far (the layouts above it learn it from posted events), so every cached size goes.
    column_->ensurePolished();
    for (QWidget* child : column_->findChildren<QWidget*>())
        child->updateGeometry();
    for (QLayout* nested : column_->findChildren<QLayout*>())
        nested->invalidate();
    QLayout* layout = column_->layout();
    layout->invalidate();
    layout->activate();
    return layout->hasHeightForWidth() && width > 0 ? layout->heightForWidth(width) : layout->sizeHint().height();
}

void HandoffSessionsView::updateScrollPolicy()
{
    // Decided at the full width: a bar that came and went with the width it takes would change
    // the wrapping it was decided on.
    const int full = width() - frameWidth() * 2;
    const bool scrolls = contentHeight(full) + frameWidth() * 2 > maximumHeight();
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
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
    const int full = width() - frameWidth() * 2;
    const int content = contentHeight(full) + frameWidth() * 2;
    return QSize(QScrollArea::sizeHint().width(), std::min(content, maximumHeight()));
}

}  // namespace quiven
