/*
 * Keeps three views stacked in one grid cell, the plain line, the banner and the placeholder, and
 * shows the one that look() derives from the message and the two flags. A setter that can alter
 * the look notes it first, changes its field and calls rebuild() with the old value, which swaps
 * the views if the two differ. Hidden views drop out of the layout, so the size functions measure
 * just what is on show. Colours and shapes are drawn here by hand, while the fades are left to the
 * shared Animator.
 */
#include "ui/onboarding/OnboardingErrorRow.h"

#include "foundation/L10n.h"
#include "ui/kit/Animator.h"
#include "ui/kit/Image.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/ColorFromHex.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

// The dark bar with fully rounded ends behind the banner's text; the close button sits in its
// top trailing corner, over the 32 points the text always leaves free there.
class Banner : public QWidget {
public:
    using QWidget::QWidget;
    // Null until the row has made the button; the button is outside the banner's layout, so
    // resizeEvent places it by hand.
    QToolButton* close = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // Half the height makes each end a semicircle: a bar 30 high gets a radius of 15.
        const qreal radius = r.height() / 2.0;
        QPainterPath capsule;
        capsule.addRoundedRect(r, radius, radius);
        p.fillPath(capsule, colorFromHex(QStringLiteral("#1e1e1e")));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Keeps 4 points free above and to the right: in a banner 200 wide, the 18-wide button
        // starts at 178.
        if (close)
            close->move(width() - 4 - close->width(), 4);
    }
};

QLabel* redText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kit::systemRedColor());
    label->setPalette(pal);
    return label;
}

// The banner's holder: room round the banner for its soft shadow (black at 0.12, 6 points of
// blur, 3 points down), painted here rather than by an effect, so that no edge of the row cuts
// it and no effect sits inside the opacity of the row's fades.
class ShadowHolder : public QWidget {
public:
    static constexpr int blur = 6;
    static constexpr int drop = 3;
    ShadowHolder(QWidget* banner, QWidget* parent) : QWidget(parent), banner_(banner)
    {
        auto* layout = new QVBoxLayout(this);
        // Gives 6 at the sides, 3 above and 9 below. The widest ring reaches 5 points beyond the
        // bar and lies 3 lower, so it needs 2 above and 8 below and is not cut off.
        layout->setContentsMargins(blur, blur - drop, blur, blur + drop);
        layout->addWidget(banner);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Rings a point apart, each as faint: full strength under the bar, none at the blur's end.
        const QRectF under = QRectF(banner_->geometry()).translated(0, drop);
        // 0.12 * 255 / 6 is 5.1, rounded to an alpha of 5.
        const QColor ring(0, 0, 0, qRound(0.12 * 255 / blur));
        // Each pass fills a whole capsule, not an outline, so the layers add up: the outermost
        // band gets one, the area under the bar all six, which together come to about 0.11.
        for (int k = blur - 1; k >= 0; --k) {
            const QRectF r = under.adjusted(-k, -k, k, k);
            QPainterPath path;
            path.addRoundedRect(r, r.height() / 2, r.height() / 2);
            p.fillPath(path, ring);
        }
    }

private:
    QWidget* banner_;
};

// Wraps the child so that showing, hiding and fading act on the holder and leave the child's own
// state alone. The layout takes over a child made without a parent. The explicit hide keeps the
// holder from appearing along with the row.
QWidget* holderOf(QWidget* child, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    holder->hide();
    return holder;
}

}  // namespace

OnboardingErrorRow::OnboardingErrorRow(std::optional<QString> message, std::function<void()> onDismiss,
                                       QWidget* parent)
    : OnboardingErrorRow(std::move(message), defaultFontSize, true, defaultAnimationDuration, false,
                         std::move(onDismiss), parent)
{
}

OnboardingErrorRow::OnboardingErrorRow(std::optional<QString> message, std::optional<double> fontSize,
                                       bool preservesHeight, double animationDuration, bool usesCapsule,
                                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      message_(std::move(message)),
      fontSize_(fontSize),
      preservesHeight_(preservesHeight),
      animationDuration_(animationDuration),
      usesCapsule_(usesCapsule),
      onDismiss_(std::move(onDismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    plain_ = redText(nullptr);
    plainHolder_ = holderOf(plain_, this);

    auto* banner = new Banner;
    banner_ = banner;
    bannerLabel_ = redText(banner_);
    auto* bannerLayout = new QVBoxLayout(banner_);
    // The right margin of 32 clears the close button, which takes 22 (18 plus its gap of 4).
    bannerLayout->setContentsMargins(16, 8, 32, 8);
    bannerLayout->addWidget(bannerLabel_);
    close_ = new QToolButton(banner_);
    close_->setAutoRaise(true);
    // A click on the button leaves the keyboard focus in the form's field.
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    // Without the symbol the button merely lacks its picture; it still takes clicks.
    if (auto symbol = kit::Image::systemSymbol(QStringLiteral("xmark")))
        close_->setIcon(symbol->icon(Qt::white));
    close_->setIconSize(QSize(10, 10));
    close_->setFixedSize(18, 18);
    // The action is looked up at the click, so setOnDismiss needs no new connection. The message
    // stays until the owner clears it.
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onDismiss_)
            onDismiss_();
    });
    banner->close = close_;
    bannerHolder_ = new ShadowHolder(banner_, this);

    // Hidden but holding its place: drawn in no colour and taking no clicks.
    placeholder_ = new QLabel(QString::fromStdString(L10n::text("Preserve Height", "Preserve Height", "")), this);
    QPalette pal = placeholder_->palette();
    pal.setColor(QPalette::WindowText, Qt::transparent);
    placeholder_->setPalette(pal);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->hide();

    // Sharing one cell lets two views overlap during a cross-fade instead of standing one above
    // the other.
    layout->addWidget(plainHolder_, 0, 0);
    layout->addWidget(bannerHolder_, 0, 0);
    layout->addWidget(placeholder_, 0, 0);
    // Set on the row itself; the labels inherit it, having no font of their own.
    setFont(rowFont());
    // The first look shows without a fade; fades are for changes.
    rebuild(look());
    // The rebuild above was given the present look as the old one, so it filled in the texts and
    // stopped before any fade. The view is therefore shown here; with Look::none there is none to
    // show.
    if (QWidget* first = viewOf(look()))
        first->show();
}

QFont OnboardingErrorRow::rowFont() const
{
    QFont f = QApplication::font();
    f.setPointSizeF(fontSize_.value_or(defaultFontSize));
    f.setWeight(QFont::Normal);
    return f;
}

// Presence decides, not content: an empty string still counts as a message and selects a message
// look.
OnboardingErrorRow::Look OnboardingErrorRow::look() const
{
    if (message_)
        return usesCapsule_ ? Look::capsule : Look::plain;
    return preservesHeight_ ? Look::placeholder : Look::none;
}

QToolButton* OnboardingErrorRow::closeButton() const
{
    return look() == Look::capsule && onDismiss_ ? close_ : nullptr;
}

QWidget* OnboardingErrorRow::viewOf(Look look) const
{
    switch (look) {
    case Look::plain: return plainHolder_;
    case Look::capsule: return bannerHolder_;
    case Look::placeholder: return placeholder_;
    case Look::none: return nullptr;
    }
    return nullptr;
}

// The layout counts as empty when all its views are hidden, and the row then asks for no room at
// all.
QSize OnboardingErrorRow::sizeHint() const
{
    return layout()->isEmpty() ? QSize(0, 0) : layout()->sizeHint();
}

QSize OnboardingErrorRow::minimumSizeHint() const
{
    return layout()->isEmpty() ? QSize(0, 0) : layout()->minimumSize();
}

// A wrapped message grows taller as the row narrows. The placeholder does not wrap, so on its own
// it falls back to the fixed hint.
int OnboardingErrorRow::heightForWidth(int width) const
{
    if (layout()->isEmpty())
        return 0;
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

// The old look must be read before the message is replaced, or rebuild() would see no change and
// swap nothing.
void OnboardingErrorRow::setMessage(std::optional<QString> message)
{
    const Look before = look();
    message_ = std::move(message);
    rebuild(before);
}

// The size has no part in look(), so no rebuild is needed, just a new measurement.
void OnboardingErrorRow::setFontSize(std::optional<double> size)
{
    fontSize_ = size;
    setFont(rowFont());
    updateGeometry();
}

// While a message is present this changes nothing visible; it takes effect once the message goes.
void OnboardingErrorRow::setPreservesHeight(bool keep)
{
    const Look before = look();
    preservesHeight_ = keep;
    rebuild(before);
}

// With a message present the two looks cross-fade; without one the choice waits for the next
// message.
void OnboardingErrorRow::setUsesCapsule(bool capsule)
{
    const Look before = look();
    usesCapsule_ = capsule;
    rebuild(before);
}

void OnboardingErrorRow::setOnDismiss(std::function<void()> action)
{
    onDismiss_ = std::move(action);
    close_->setVisible(bool(onDismiss_));
}

// Both labels get the text whatever the look, so a later switch between line and banner finds it
// in place. For example, clearing a plain message with the height kept goes from plain to
// placeholder: the line's holder is faded and the placeholder appears at once.
void OnboardingErrorRow::rebuild(Look before)
{
    const QString text = message_.value_or(QString());
    plain_->setText(text);
    bannerLabel_->setText(text);
    close_->setVisible(bool(onDismiss_));

    const Look after = look();
    if (before == after)
        return;
    // The placeholder comes and goes at once; the message fades.
    if (QWidget* leaving = viewOf(before)) {
        if (leaving == placeholder_)
            leaving->hide();
        else
            Animator::shared().fade(leaving, true, animationDuration_);
    }
    if (QWidget* entering = viewOf(after)) {
        if (entering == placeholder_)
            entering->show();
        else
            Animator::shared().fade(entering, false, animationDuration_);
    }
    // Tells the parent's layout to ask for the size again, since the new look may need a different
    // height.
    updateGeometry();
}

}  // namespace quiven
