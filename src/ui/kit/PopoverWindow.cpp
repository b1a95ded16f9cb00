#include "ui/kit/PopoverWindow.h"

#include "ui/kit/Compositing.h"
#include "ui/kit/PopoverBackground.h"
#include "ui/kit/PopoverBackgroundShape.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMoveEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QShowEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

constexpr Qt::WindowFlags kPopoverFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;

}  // namespace

PopoverWindow::PopoverWindow(bool canBecomeKey, bool canBecomeMain, bool hasArrow, ArrowPosition arrowPosition)
    : QWidget(nullptr, kPopoverFlags), canBecomeKey_(canBecomeKey), canBecomeMain_(canBecomeMain), hasArrow_(hasArrow),
      arrowPosition_(arrowPosition)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !canBecomeKey_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(0, 0);
}

void PopoverWindow::setCanBecomeKey(bool canBecomeKey)
{
    canBecomeKey_ = canBecomeKey;
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !canBecomeKey_);
}

void PopoverWindow::attachTo(QWidget* parentWindow)
{
    if (parentWindow_)
        parentWindow_->removeEventFilter(this);
    parentWindow_ = parentWindow;
    const QSize size = this->size();
    setParent(parentWindow, windowFlags());
    resize(size);
    if (parentWindow)
        parentWindow->installEventFilter(this);
}

void PopoverWindow::setContent(QWidget* content, bool topLeft, QPointF point)
{
    if (topLeft && size().isEmpty())
        resize(10, 10);
    content_ = content;
    host(decorate(content));
    place(topLeft, point);
    scheduleMask();
}

QRegion PopoverWindow::outline() const
{
    if (!content_ || content_->window() != this || content_->size().isEmpty())
        return {};
    const QRectF panel(QPointF(content_->mapTo(this, QPoint(0, 0))), QSizeF(content_->size()));
    if (!hasArrow_)
        return QRegion(panel.toAlignedRect());
    // The line is centred on the outline: half a point of it lies outside.
    const QPainterPath path = PopoverBackgroundShape(arrowPosition_).path(panel.adjusted(-1, -1, 1, 1));
    return QRegion(path.toFillPolygon().toPolygon());
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scheduleMask();
}

void PopoverWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleMask();
}

void PopoverWindow::scheduleMask()
{
    if (maskPending_)
        return;
    maskPending_ = true;
    QTimer::singleShot(0, this, [this] {
        maskPending_ = false;
        updateMask();
    });
}

void PopoverWindow::updateMask()
{
    if (kit::screenComposites()) {
        clearMask();
        return;
    }
    if (layout())
        layout()->activate();
    const QRegion region = outline();
    // Until the content has its place, no cut: a window cut to nothing would not show at all.
    if (region.isEmpty() || !region.boundingRect().intersects(rect()))
        clearMask();
    else
        setMask(region);
}

QWidget* PopoverWindow::decorate(QWidget* content) const
{
    auto* decorated = new QWidget;
    auto* grid = new QGridLayout(decorated);
    grid->setContentsMargins(0, 0, 0, 0);
    if (hasArrow_) {
        // Made first, so it lies below the content; it covers the padding too, where the arrow
        // and the shadow fall.
        grid->addWidget(new kit::PopoverBackground(arrowPosition_, content, decorated), 0, 0);
    }
    // The popover's own area, which the content's window is on the platform: a content that
    // paints its window (a PopoverView) paints this panel, not the padding around it.
    auto* panel = new QWidget;
    auto* inner = new QGridLayout(panel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(content, 0, 0);
    auto* padded = new QGridLayout;
    padded->setContentsMargins(contentPadding, contentPadding, contentPadding, contentPadding);
    padded->addWidget(panel, 0, 0);
    grid->addLayout(padded, 0, 0);
    return decorated;
}

void PopoverWindow::host(QWidget* decorated)
{
    delete host_;
    host_ = decorated;
    layout()->addWidget(host_);
}

void PopoverWindow::place(bool topLeft, QPointF point)
{
    if (!parentWindow_)
        return;
    resize(host_->sizeHint().expandedTo(host_->minimumSizeHint()));
    const QPointF screenPoint = QPointF(parentWindow_->mapToGlobal(QPoint(0, 0))) + point;
    // Screen y grows downward here: the padding lies above a top-left point and below a
    // bottom-left one, and the arrow, standing out of the panel, moves the panel away from it.
    double y = topLeft ? screenPoint.y() - contentPadding : screenPoint.y() + contentPadding;
    if (hasArrow_)
        y += arrowPosition_ == ArrowPosition::top ? PopoverBackgroundShape::arrowHeight : -PopoverBackgroundShape::arrowHeight;
    const double x = screenPoint.x() - contentPadding;
    move(QPointF(x, topLeft ? y : y - height()).toPoint());
}

void PopoverWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    hide();
    if (didClose_)
        didClose_();
}

void PopoverWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        // Another window took the focus: a click elsewhere closes the popover.
        if (isActiveWindow())
            wasActive_ = canBecomeKey_;
        else if (wasActive_) {
            wasActive_ = false;
            if (isVisible())
                close();
        }
    }
    QWidget::changeEvent(event);
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWindow_ && event->type() == QEvent::Move) {
        auto* moved = static_cast<QMoveEvent*>(event);
        move(pos() + moved->pos() - moved->oldPos());
    }
    return false;
}

}  // namespace quiven
