#include "ui/kit/table/QuivenTableCellLifespanView.h"

#include "ui/kit/LayoutCheck.h"
#include "ui/kit/table/TableCellTextField.h"

#include <cmath>

namespace quiven {

QuivenTableCellLifespanView::QuivenTableCellLifespanView(QWidget* parent)
    : TableCellView(parent), lifespanView_(new kit::ImageView(this))
{
    lifespanView_->setImage(lifespanImage(0));
    // Centred, the picture keeps its own size, taller than a row: only its blank margin reaches
    // past the cell.
    kit::setOverhangs(lifespanView_);
    if (textField())
        textField()->hide();
}

QString QuivenTableCellLifespanView::lifespanImageName(int percentUsed)
{
    const long long remaining = percentUsed <= 100 ? 100LL - percentUsed : 0;
    if (remaining == 0)
        return QStringLiteral("ssd_000");
    if (remaining >= 1 && remaining <= 25)
        return QStringLiteral("ssd_025");
    if (remaining >= 26 && remaining <= 50)
        return QStringLiteral("ssd_050");
    if (remaining >= 51 && remaining <= 75)
        return QStringLiteral("ssd_075");
    return QStringLiteral("ssd_100");
}

std::optional<kit::Image> QuivenTableCellLifespanView::lifespanImage(int percentUsed) const
{
    return kit::Image::named(lifespanImageName(percentUsed));
}

void QuivenTableCellLifespanView::setLifespan(int percentUsed) { lifespanView_->setImage(lifespanImage(percentUsed)); }

void QuivenTableCellLifespanView::setupConstraints(bool centered)
{
    centered_ = centered;
    placeImage();
}

void QuivenTableCellLifespanView::resizeEvent(QResizeEvent* event)
{
    TableCellView::resizeEvent(event);
    placeImage();
}

void QuivenTableCellLifespanView::placeImage()
{
    if (!centered_)
        return;
    // Both placements keep the picture's own size: the pictures carry a blank margin round the
    // battery, so a 31 by 13 box drew the one at the leading edge at a third of its neighbours'.
    const auto& image = lifespanView_->image();
    const QSize size = image ? image->size().toSize() : QSize();
    const int x = *centered_ ? (width() - size.width()) / 2 : 6;
    lifespanView_->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
}

}  // namespace quiven
