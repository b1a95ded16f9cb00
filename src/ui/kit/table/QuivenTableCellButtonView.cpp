/*
 * Places a fixed-size button inside a content view and passes the cell's setters on to it.
 * Geometry is computed by hand in placeContent(), which runs once at setup and again on each
 * resize.
 */
#include "ui/kit/table/QuivenTableCellButtonView.h"

namespace quiven {

QuivenTableCellButtonView::QuivenTableCellButtonView(QSize frame, QWidget* parent)
    : TableCellView(parent), createdSize_(frame), contentView_(new QWidget), button_(new QuivenButton)
{
    resize(frame);
    setupLayout();
}

void QuivenTableCellButtonView::setupLayout()
{
    contentView_->setParent(this);
    // The button belongs to the content view and that to the cell, so deleting the cell frees
    // both.
    button_->setParent(contentView_);
    button_->setFixedSize(createdSize_);
    placeContent();
}

void QuivenTableCellButtonView::resizeEvent(QResizeEvent* event)
{
    TableCellView::resizeEvent(event);
    placeContent();
}

void QuivenTableCellButtonView::placeContent()
{
    const int height = createdSize_.height();
    // A cell made at 24 by 20 and now 100 by 30 gets a content view at (3, 5) of 94 by 20, with
    // the button at x 35. Columns narrower than 6 give width 0, not a negative one.
    contentView_->setGeometry(3, (this->height() - height) / 2, std::max(0, width() - 6), height);
    button_->move((contentView_->width() - button_->width()) / 2, (contentView_->height() - button_->height()) / 2);
}

void QuivenTableCellButtonView::setHidden(bool hidden) { button_->setVisible(!hidden); }

void QuivenTableCellButtonView::setTitle(const QString& title) { button_->setText(title); }

void QuivenTableCellButtonView::setToolTip(const QString& toolTip) { button_->setToolTip(toolTip); }

void QuivenTableCellButtonView::setAction(std::function<void()> action) { button_->setButtonAction(std::move(action)); }

void QuivenTableCellButtonView::configure(const ButtonConfig& config) { button_->configure(config); }

}  // namespace quiven
