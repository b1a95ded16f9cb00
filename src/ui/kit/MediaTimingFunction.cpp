/*
 * Turns a named timing into a Qt easing curve: linear takes Qt's own, the others choose two
 * control points for one cubic segment.
 */
#include "ui/kit/MediaTimingFunction.h"

#include <QtCore/QPointF>

namespace quiven {

QEasingCurve easingCurve(MediaTimingFunction timing)
{
    QPointF c1, c2;
    switch (timing) {
    case MediaTimingFunction::linear: return QEasingCurve(QEasingCurve::Linear);
    case MediaTimingFunction::easeIn: c1 = {0.42, 0}, c2 = {1, 1}; break;
    case MediaTimingFunction::easeOut: c1 = {0, 0}, c2 = {0.58, 1}; break;
    case MediaTimingFunction::easeInEaseOut: c1 = {0.42, 0}, c2 = {0.58, 1}; break;
    case MediaTimingFunction::systemDefault: c1 = {0.25, 0.1}, c2 = {0.25, 1}; break;
    }
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) implicitly and must end at (1, 1).
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

}  // namespace quiven
