#include "ui/kit/PopoverBackgroundShape.h"

namespace quiven {

namespace {

// An arc round the centre from one angle to another, the angles growing clockwise on screen
// (y grows downward), as the outline is described.
void arc(QPainterPath& path, QPointF centre, double radius, double fromDegrees, double toDegrees)
{
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainterPath's angles grow counter-clockwise on screen.
    path.arcTo(box, -fromDegrees, -(toDegrees - fromDegrees));
}

}  // namespace

QPainterPath PopoverBackgroundShape::path(const QRectF& rect) const
{
    const double r = cornerRadius;
    const double w = arrowWidth;
    const double minX = rect.left();
    const double maxX = rect.right();
    const double minY = rect.top();
    const double maxY = rect.bottom();
    const double midX = rect.center().x();

    QPainterPath path;
    path.moveTo(maxX - r, minY);
    arc(path, {maxX - r, minY + r}, r, -90, 0);
    path.lineTo(maxX, maxY - r);
    arc(path, {maxX - r, maxY - r}, r, 0, 90);
    if (arrowPosition == ArrowPosition::bottom) {
        path.lineTo(midX + w / 2, maxY);
        path.lineTo(midX, maxY + arrowHeight);
        path.lineTo(midX - w / 2, maxY);
    }
    path.lineTo(minX + r, maxY);
    arc(path, {minX + r, maxY - r}, r, 90, 180);
    path.lineTo(minX, minY + r);
    arc(path, {minX + r, minY + r}, r, 180, 270);
    if (arrowPosition == ArrowPosition::top) {
        path.lineTo(midX - w / 2, minY);
        path.lineTo(midX, minY - arrowHeight);
        path.lineTo(midX + w / 2, minY);
    }
    path.closeSubpath();
    return path;
}

}  // namespace quiven
