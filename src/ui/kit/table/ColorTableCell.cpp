/*
 * Links one well to a panel that several cells may share: a click hands the well's colour to the
 * panel and makes this cell the target, and a pick comes back through colorChosen().
 */
#include "ui/kit/table/ColorTableCell.h"

#include "ui/kit/table/ColorPanel.h"

#include <QtWidgets/QHBoxLayout>

namespace quiven {

ColorTableCell::ColorTableCell(ColorPanel* panel, QWidget* parent)
    : TableCellView(parent), panel_(panel ? *panel : ColorPanel::shared())
{
    auto* well = new ColorWell(this);
    well->setAction([this](QObject* sender) { colorWellClicked(sender); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 0);
    layout->addWidget(well, 0, Qt::AlignLeft | Qt::AlignVCenter);
    colorWell_ = well;
}

void ColorTableCell::setColor(const QColor& color)
{
    colorWell_->setColor(color);
    colorWell_->setEnabled(false);
}

void ColorTableCell::colorWellClicked(QObject* sender)
{
    panel_.setColor(colorWell_->color());
    // This replaces the previous target, so later picks no longer reach that cell's well.
    panel_.setTarget(this);
    panel_.orderFront(sender);
}

// The call carries no colour, so it is read from the panel.
void ColorTableCell::colorChosen() { colorWell_->setColor(panel_.color()); }

}  // namespace quiven
