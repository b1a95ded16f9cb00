#include "ui/onboarding/OnboardingScrollColumn.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace quiven {

OnboardingScrollColumn::OnboardingScrollColumn(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Placed here, not by the scroll area: resized to the viewport it would be squeezed down to
    // its least height before any scrolling began.
    setWidgetResizable(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The card shows through; the bar is a thin light handle on it. (The sheet is the bar's own,
    // so that the page's widgets keep their style.)
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    setWidget(content);
    // After setWidget, which fills the content's background.
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 0, 16);
    });
}

int OnboardingScrollColumn::contentHeight(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 0;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    return std::max(height, content->minimumSizeHint().height());
}

QSize OnboardingScrollColumn::sizeHint() const
{
    const QWidget* content = widget();
    const int width = content ? content->sizeHint().width() : 0;
    return QSize(width, contentHeight(width));
}

QSize OnboardingScrollColumn::minimumSizeHint() const
{
    const QWidget* content = widget();
    return QSize(content ? content->minimumSizeHint().width() : 0, 0);
}

int OnboardingScrollColumn::heightForWidth(int width) const { return contentHeight(width); }

void OnboardingScrollColumn::place()
{
    QWidget* content = widget();
    if (!content)
        return;
    const int width = viewport()->width();
    const QSize size(width, std::max(contentHeight(width), viewport()->height()));
    if (content->size() != size)
        content->resize(size);
}

bool OnboardingScrollColumn::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        place();
    return QScrollArea::viewportEvent(event);
}

bool OnboardingScrollColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // When the content's needs changed (a text's lines at its width) the page measures again;
        // otherwise the page is left as it is laid out.
        const int height = contentHeight(viewport()->width());
        if (height != measured_) {
            measured_ = height;
            updateGeometry();
        }
        place();
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace quiven
