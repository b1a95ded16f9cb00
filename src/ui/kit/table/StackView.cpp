#include "ui/kit/table/StackView.h"

#include <QtCore/QEvent>

#include <algorithm>
#include <cmath>

namespace quiven {

namespace {

// A view's preferred size within its own minimum and maximum (a fixed-size view is its size).
QSize hintOf(const QWidget* view)
{
    return view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
}

}  // namespace

StackView::StackView(QWidget* parent) : QWidget(parent) {}

void StackView::setOrientation(Qt::Orientation orientation)
{
    orientation_ = orientation;
    place();
}

void StackView::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    place();
}

void StackView::setSpacing(double spacing)
{
    spacing_ = spacing;
    place();
}

void StackView::addView(QWidget* view, Gravity gravity)
{
    view->setParent(this);
    entries_.push_back({view, gravity});
    view->installEventFilter(this);
    view->show();
    place();
    updateGeometry();
}

void StackView::removeView(QWidget* view)
{
    std::erase_if(entries_, [view](const Entry& e) { return e.view == view; });
    view->removeEventFilter(this);
    view->hide();
    view->setParent(nullptr);
    place();
    updateGeometry();
}

std::vector<QWidget*> StackView::views(Gravity gravity) const
{
    std::vector<QWidget*> out;
    for (const Entry& e : entries_)
        if (e.gravity == gravity)
            out.push_back(e.view);
    return out;
}

int StackView::lengthOf(Gravity gravity) const
{
    int length = 0, count = 0;
    for (const Entry& e : entries_)
        if (e.gravity == gravity && !e.view->isHidden()) {
            length += along(hintOf(e.view));
            ++count;
        }
    return length + int(std::lround(spacing_)) * std::max(0, count - 1);
}

QSize StackView::sizeHint() const
{
    int length = 0, thickness = 0, areas = 0;
    for (Gravity g : {Gravity::leading, Gravity::center, Gravity::trailing}) {
        if (!hasShownViews(g))
            continue;
        length += lengthOf(g);
        ++areas;
    }
    length += int(std::lround(spacing_)) * std::max(0, areas - 1);
    for (const Entry& e : entries_)
        if (!e.view->isHidden())
            thickness = std::max(thickness, across(hintOf(e.view)));
    return orientation_ == Qt::Vertical ? QSize(thickness, length) : QSize(length, thickness);
}

bool StackView::hasShownViews(Gravity gravity) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [gravity](const Entry& e) { return e.gravity == gravity && !e.view->isHidden(); });
}

bool StackView::eventFilter(QObject* watched, QEvent* event)
{
    // A view that is hidden or shown leaves or takes its place in the stack.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        place();
        updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

void StackView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void StackView::place()
{
    const int gap = int(std::lround(spacing_));
    const int total = along(size());
    const int leadEnd = lengthOf(Gravity::leading);
    const int trailLength = lengthOf(Gravity::trailing);
    const int centreLength = lengthOf(Gravity::center);
    const bool hasLead = hasShownViews(Gravity::leading), hasTrail = hasShownViews(Gravity::trailing);
    // The centre area is centred in the whole stack, but never closer than the spacing to the
    // areas beside it.
    int centreStart = (total - centreLength) / 2;
    centreStart = std::min(centreStart, total - trailLength - (hasTrail ? gap : 0) - centreLength);
    centreStart = std::max(centreStart, leadEnd + (hasLead ? gap : 0));
    int cursor[3] = {0, centreStart, total - trailLength};
    const Qt::Alignment crossMask = orientation_ == Qt::Vertical ? Qt::AlignHorizontal_Mask : Qt::AlignVertical_Mask;
    const Qt::Alignment cross = alignment_ & crossMask;
    for (const Entry& e : entries_) {
        if (e.view->isHidden())
            continue;
        const QSize hint = hintOf(e.view);
        int& at = cursor[int(e.gravity)];
        // Never past the stack's end: a view given less than it asks for (a text field in a
        // narrow column) shortens its text instead of being cut off at the edge.
        const int length = std::min(along(hint), std::max(0, total - at));
        const int room = across(size());
        const QSizePolicy policy = e.view->sizePolicy();
        // A view that wants to grow across the stack (a text field) takes all of its thickness.
        const bool grows = (orientation_ == Qt::Vertical ? policy.horizontalPolicy() : policy.verticalPolicy()) & QSizePolicy::ExpandFlag;
        const int thickness = grows ? room : std::min(across(hint), room);
        int offset = 0;
        if (cross & (Qt::AlignHCenter | Qt::AlignVCenter))
            offset = (room - thickness) / 2;
        else if (cross & (Qt::AlignRight | Qt::AlignBottom))
            offset = room - thickness;
        if (orientation_ == Qt::Vertical)
            e.view->setGeometry(offset, at, thickness, length);
        else
            e.view->setGeometry(at, offset, length, thickness);
        at += length + gap;
    }
}

}  // namespace quiven
