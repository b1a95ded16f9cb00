/*
 * Draws the focus ring, either directly or through a child widget that watches its control.
 * FocusMark filters the control's events: keyboard focus shows the mark, losing focus hides it and
 * a resize refits it. The filter returns false throughout, so the control still handles its events
 * itself.
 */
#include "ui/kit/FocusMark.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>

namespace quiven::kit {

bool isKeyboardFocusMove(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen straddles its path, so an inset of 1 keeps the stroke inside: at width 100
    // the path runs from 1 to 99 and the ink from 0 to 100.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 4, 4);
    painter.restore();
}

FocusMark* FocusMark::install(QWidget* control) { return new FocusMark(control); }

FocusMark::FocusMark(QWidget* control) : QWidget(control)
{
    setObjectName(QStringLiteral("focusMark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide() keeps the mark hidden when the control itself is shown.
    hide();
    control->installEventFilter(this);
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != parentWidget())
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (isKeyboardFocusMove(static_cast<QFocusEvent*>(event)->reason())) {
            setGeometry(parentWidget()->rect());
            // Children added to the control since install() would otherwise lie above the mark.
            raise();
            show();
        }
        break;
    case QEvent::FocusOut:
        hide();
        break;
    case QEvent::Resize:
        setGeometry(parentWidget()->rect());
        break;
    default:
        break;
    }
    return false;
}

void FocusMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), palette());
}

}  // namespace quiven::kit
