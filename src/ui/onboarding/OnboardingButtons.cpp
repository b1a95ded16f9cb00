#include "ui/onboarding/OnboardingButtons.h"

#include "foundation/gui/QuivenFont.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/ColorFromHex.h"

#include <QtCore/QPauseAnimation>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QSequentialAnimationGroup>
#include <QtGui/QCursor>
#include <QtGui/QEnterEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShortcut>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace quiven {

namespace {

// The light face of the action button: its background by the hover state, rounded.
class ActionFace : public QPushButton {
public:
    explicit ActionFace(const OnboardingButton* owner, QWidget* parent) : QPushButton(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), OnboardingButton::cornerRadius, OnboardingButton::cornerRadius);
        QColor fill = owner_->backgroundColor();
        // The plain style's pressed look: a little darker while held down.
        if (isDown())
            fill = fill.darker(110);
        p.fillPath(shape, fill);
    }

private:
    const OnboardingButton* owner_;
};

QGraphicsOpacityEffect* opacityOf(QWidget* w)
{
    if (auto* existing = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
        return existing;
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(1);
    w->setGraphicsEffect(effect);
    return effect;
}

}  // namespace

OnboardingButton::OnboardingButton(QString title, QFont titleFont, Action action, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), action_(std::move(action))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    // 4 points below the button, outside its hover region's look.
    outer->setContentsMargins(0, 0, 0, 4);
    button_ = new ActionFace(this, this);
    button_->setFixedHeight(height);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(button_);

    auto* inner = new QGridLayout(button_);
    inner->setContentsMargins(16, 0, 16, 0);
    label_ = new QLabel(title_, button_);
    label_->setFont(titleFont);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Black in every state, whatever style sheet the window has for its labels.
    label_->setStyleSheet(QStringLiteral("QLabel { color: black; background: transparent; }"));
    inner->addWidget(label_, 0, 0, Qt::AlignCenter);
    spinner_ = new kit::SpinningProgressIndicator(button_);
    spinner_->setTint(Qt::black);
    spinner_->setFixedSize(16, 16);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    inner->addWidget(spinner_, 0, 0, Qt::AlignCenter);

    auto* shadow = new QGraphicsDropShadowEffect(button_);
    QColor purple = QuivenColor(QuivenColor::Case::QuivenPurple).qColor();
    purple.setAlphaF(0.25f);
    shadow->setColor(purple);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    button_->setGraphicsEffect(shadow);

    connect(button_, &QPushButton::clicked, this, [this] { click(); });
    // The default action: Return starts the work as a click does.
    returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(returnKey_, &QShortcut::activated, this, [this] { click(); });
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    connect(enter, &QShortcut::activated, this, [this] { click(); });
}

QColor OnboardingButton::backgroundColor() const
{
    return colorFromHex(hovering_ ? QStringLiteral("#f0f0f0") : QStringLiteral("#e2e2e2"));
}

double OnboardingButton::opacity() const
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void OnboardingButton::click()
{
    if (running_)
        return;
    setRunning(true);
    // The work runs on as a task of its own; a button that is gone by its end is not touched.
    auto run = [](QPointer<OnboardingButton> self, Action action) -> QCoro::Task<void> {
        if (action)
            co_await action();
        if (self)
            self->setRunning(false);
    };
    run(QPointer<OnboardingButton>(this), action_);
}

void OnboardingButton::setRunning(bool running)
{
    running_ = running;
    button_->setEnabled(!running);
    returnKey_->setEnabled(!running);
    // The title keeps its place but is not drawn while the spinner stands over it.
    // At rest the title has no effect of its own (one inside the face's shadow effect is drawn
    // out of place).
    if (running)
        opacityOf(label_)->setOpacity(0.0);
    else
        label_->setGraphicsEffect(nullptr);
    spinner_->setVisible(running);
    if (running)
        spinner_->startAnimation();
    else
        spinner_->stopAnimation();
    // At rest the button carries no effect of its own: an opacity effect around the face, which
    // has its shadow effect, would be drawn over nothing once the work is done.
    if (running)
        opacityOf(this)->setOpacity(0.8);
    else
        setGraphicsEffect(nullptr);
}

void OnboardingButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovering_ = true;
    button_->update();
}

void OnboardingButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovering_ = false;
    button_->update();
}

FooterButton::FooterButton(OnboardingStepAction stepAction, ResultCallback action, bool bordered, QWidget* parent)
    : QPushButton(parent), stepAction_(std::move(stepAction)), action_(std::move(action)), bordered_(bordered)
{
    setText(QString::fromStdString(stepAction_.title));
    setFont(kit::font(QuivenFont::regular(14)));
    setEnabled(stepAction_.enabled);
    setObjectName(QString::fromStdString(stepAction_.id));
    setAccessibleName(QString::fromStdString(stepAction_.id));
    setFlat(!bordered_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, [this] { activate(); });
}

void FooterButton::setStepAction(OnboardingStepAction stepAction)
{
    stepAction_ = std::move(stepAction);
    setText(QString::fromStdString(stepAction_.title));
    setEnabled(stepAction_.enabled);
    updateGeometry();
    update();
}

void FooterButton::activate()
{
    std::optional<OnboardingStepAction::Result> outcome;
    if (stepAction_.onClick)
        outcome = stepAction_.onClick();
    if (!action_)
        return;
    action_(outcome.value_or(OnboardingStepAction::Result::stay));
}

QColor FooterButton::textColor() const
{
    QColor c(Qt::white);
    if (hovering_)
        c.setAlphaF(0.4f);
    else if (!bordered_)
        c.setAlphaF(0.6f);
    return c;
}

QSize FooterButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const QSize textSize(fm.horizontalAdvance(text()), fm.height());
    if (!bordered_)
        return textSize;
    // 12 points each side of the text inside the bordered style's bezel.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, textSize + QSize(24, 0), this);
}

void FooterButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    if (bordered_) {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        p.drawControl(QStyle::CE_PushButtonBevel, option);
    }
    QColor colour = textColor();
    // The platform dims the title of a button that cannot be clicked.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.5f);
    p.setPen(colour);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

bool FooterButton::event(QEvent* event)
{
    if (event->type() == QEvent::HoverMove && !hovering_ && appearedUnder_ &&
        static_cast<QHoverEvent*>(event)->globalPosition().toPoint() != *appearedUnder_) {
        appearedUnder_.reset();
        hovering_ = true;
        update();
    }
    return QPushButton::event(event);
}

void FooterButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    appearedUnder_ = QCursor::pos();
}

void FooterButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // The toolkit tells a button shown under the pointer that the pointer entered it; the
    // platform waits for the pointer to move. Until then it keeps its look at rest, which a
    // step back would otherwise leave dimmed as hovered under the click that made it.
    hovering_ = !appearedUnder_ || event->globalPosition().toPoint() != *appearedUnder_;
    if (hovering_)
        appearedUnder_.reset();
    update();
}

void FooterButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    hovering_ = false;
    appearedUnder_.reset();
    update();
}

QAbstractAnimation* FooterButton::fadeIn()
{
    opacityOf(this)->setOpacity(0);
    show();
    return fade(1, {});
}

QAbstractAnimation* FooterButton::fadeOut(std::function<void()> done)
{
    return fade(0, [this, done = std::move(done)] {
        hide();
        if (done)
            done();
    });
}

QAbstractAnimation* FooterButton::fade(double to, std::function<void()> done)
{
    auto* group = new QSequentialAnimationGroup(this);
    group->addPause(50);
    auto* opacity = new QPropertyAnimation(opacityOf(this), "opacity", group);
    opacity->setDuration(150);
    opacity->setEasingCurve(QEasingCurve::InOutQuad);
    opacity->setEndValue(to);
    group->addAnimation(opacity);
    connect(group, &QAbstractAnimation::finished, this, [group, done = std::move(done)] {
        group->deleteLater();
        if (done)
            done();
    });
    group->start();
    return group;
}

}  // namespace quiven
