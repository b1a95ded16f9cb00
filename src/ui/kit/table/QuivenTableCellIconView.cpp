/*
 * Centres a fixed-size image view by hand on each resize and hides the standard text field if the
 * cell has one.
 */
#include "ui/kit/table/QuivenTableCellIconView.h"

#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/table/TableCellTextField.h"

namespace quiven {

namespace {

constexpr int kIconSide = 16;

}  // namespace

QuivenTableCellIconView::QuivenTableCellIconView(QWidget* parent) : TableCellView(parent), iconView_(new kit::ImageView(this))
{
    iconView_->setContentTintColor(QuivenColor(QuivenColor::Case::Olive).qColor());
    iconView_->resize(kIconSide, kIconSide);
    if (textField())
        textField()->hide();
}

void QuivenTableCellIconView::setImage(std::optional<kit::Image> image) { iconView_->setImage(std::move(image)); }

void QuivenTableCellIconView::setImageTint(std::optional<QColor> tint)
{
    // Clearing the tint does not bring back the Olive set in the constructor.
    iconView_->setContentTintColor(tint.value_or(kit::controlTextColor()));
}

void QuivenTableCellIconView::resizeEvent(QResizeEvent* event)
{
    TableCellView::resizeEvent(event);
    // A 40 by 24 cell puts the icon at (12, 4); a cell smaller than the icon gives negative
    // offsets, so it overhangs evenly.
    iconView_->move((width() - kIconSide) / 2, (height() - kIconSide) / 2);
}

}  // namespace quiven
