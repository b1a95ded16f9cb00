#include "ui/onboarding/OnboardingBackgroundView.h"

#include "ui/onboarding/ColorFromHex.h"
#include "ui/onboarding/OnboardingLayout.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRegion>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QGridLayout>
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
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_)
        layout->addWidget(content_, 0, 0, Qt::AlignCenter);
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
