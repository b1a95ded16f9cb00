#include "ui/onboarding/OnboardingBackgroundView.h"

#include "ui/onboarding/ColorFromHex.h"
#include "ui/onboarding/OnboardingLayout.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>
#include <QtGui/QRegion>
#include <QtGui/QResizeEvent>
#include <QtCore/QEvent>

#include <algorithm>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

QPainterPath cardPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, OnboardingContentBackgroundView::cornerRadius,
                        OnboardingContentBackgroundView::cornerRadius);
    return path;
}

// Cuts its children off at the card's rounded outline.
class CardClip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        setMask(QRegion(cardPath(QRectF(rect())).toFillPolygon().toPolygon()));
    }
};

}  // namespace

OnboardingBackgroundView::OnboardingBackgroundView(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    if (content_)
        content_->setParent(this);
}

QSize OnboardingBackgroundView::sizeHint() const { return content_ ? content_->sizeHint() : QSize(0, 0); }
QSize OnboardingBackgroundView::minimumSizeHint() const
{
    return content_ ? content_->minimumSizeHint() : QSize(0, 0);
}

namespace {

// What a content that may grow takes of `offered` along one direction, else its own size.
int extent(int offered, int hint, int maximum, QSizePolicy::Policy policy)
{
    if (policy & QSizePolicy::GrowFlag)
        return std::min(offered, maximum);
    return std::min({offered, std::max(hint, 0), maximum});
}

}  // namespace

bool OnboardingBackgroundView::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }

int OnboardingBackgroundView::heightForWidth(int width) const { return content_ ? content_->heightForWidth(width) : -1; }

bool OnboardingBackgroundView::event(QEvent* event)
{
    // Without a layout of its own nothing passes a change of the content's size on: its host's
    // layout would keep the content's old size hint (a page swapped in later would be fitted
    // at the height of the page before it).
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeContent();
    }
    return QWidget::event(event);
}

void OnboardingBackgroundView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

void OnboardingBackgroundView::placeContent()
{
    if (!content_)
        return;
    // The content is offered the whole area and centred on it.
    const QSizePolicy policy = content_->sizePolicy();
    const QSize hint = content_->sizeHint();
    const QSize max = content_->maximumSize();
    const int w = extent(width(), hint.width(), max.width(), policy.horizontalPolicy());
    const int h = extent(height(), hint.height(), max.height(), policy.verticalPolicy());
    content_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

QColor OnboardingBackgroundView::backdropColor() { return colorFromHex(QStringLiteral("#1e1e1e")); }

void OnboardingBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), backdropColor());
}

OnboardingContentBackgroundView::OnboardingContentBackgroundView(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), clip_(new CardClip(this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(OnboardingLayout::contentInsets.margins());
    outer->addWidget(clip_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    clip_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* inner = new QVBoxLayout(clip_);
    inner->setContentsMargins(0, 0, 0, 0);
    if (content_)
        inner->addWidget(content_, 0, Qt::AlignTop | Qt::AlignHCenter);
}

QRect OnboardingContentBackgroundView::cardRect() const
{
    return rect().marginsRemoved(OnboardingLayout::contentInsets.margins());
}

QColor OnboardingContentBackgroundView::fillColor() { return colorFromHex(QStringLiteral("#272727")); }
QColor OnboardingContentBackgroundView::outlineColor() { return colorFromHex(QStringLiteral("#525252")); }

void OnboardingContentBackgroundView::paintEvent(QPaintEvent*)
{
    // Fill and outline lie behind the content; the outline is centred on the card's edge, so its
    // outer half stays visible where opaque content covers the inner half.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = cardPath(QRectF(cardRect()));
    p.fillPath(path, fillColor());
    QPen pen(outlineColor(), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.strokePath(path, pen);
}

}  // namespace quiven
