/*
 * Shows a failure's text beside a clear button, and setData swaps the text and the action without
 * touching the widgets or the button's connection.
 */
#include "ui/handoff/FailedHandoffView.h"

#include "ui/handoff/HandoffRowParts.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace quiven {

FailedHandoffView::FailedHandoffView(std::string errorMessage, std::function<void()> onClear, QWidget* parent)
    : QWidget(parent),
      message_(handoff_ui::wrappingLabel(false)),
      clear_(handoff_ui::xmarkButton([this] {
          // The action is looked up at the press, so the latest setData counts. A copy runs
          // because clearing may replace onClear_ meanwhile; an empty one does nothing.
          if (auto clear = onClear_)
              clear();
      }))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(message_, 1);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    setData(std::move(errorMessage), std::move(onClear));
}

void FailedHandoffView::setData(std::string errorMessage, std::function<void()> onClear)
{
    message_->setText(QString::fromStdString(errorMessage));
    onClear_ = std::move(onClear);
}

QString FailedHandoffView::message() const { return message_->text(); }

}  // namespace quiven
