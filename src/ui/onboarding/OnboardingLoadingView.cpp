/*
 * Shows a busy bar above a line of text, both in a block held in the middle by a stretch above and
 * below. The text comes from message(), which prefers the custom message and otherwise goes by the
 * device type read from the manager; refresh() copies it into the label, once at construction and
 * then on each report from the watcher. The fades hand the view itself to fadeWidget, and
 * resizeEvent sets the block's width.
 */
#include "ui/onboarding/OnboardingLoadingView.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "ui/onboarding/OnboardingFade.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <algorithm>
#include <utility>

namespace quiven {

OnboardingLoadingView::OnboardingLoadingView(std::weak_ptr<OnboardingManager> manager,
                                             std::optional<QString> customMessage, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager)), customMessage_(std::move(customMessage))
{
    setObjectName("onboardingLoading");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    outer->addStretch(1);
    block_ = new QWidget(this);
    auto* column = new QVBoxLayout(block_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    bar_ = makeBar(block_);
    label_ = new QLabel(block_);
    label_->setObjectName("onboardingLoadingMessage");
    label_->setFont(kit::font(kit::TextStyle::headline));
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setStyleSheet("color: white; background: transparent;");
    column->addWidget(bar_);
    column->addWidget(label_);
    outer->addWidget(block_, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    // A custom message stays the same for the life of the view, so it needs no watcher. The
    // watcher is a child of the view and goes with it, which is why its handler may capture this.
    if (!customMessage_)
        if (auto owner = manager_.lock())
            new OnboardingManagerWatcher(owner, [this] { refresh(); }, this);
    refresh();
}

QProgressBar* OnboardingLoadingView::makeBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);  // no value: it moves for as long as it is shown
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    const QString tint = QuivenColor(QuivenColor::Case::QuivenPurple).qColor().name();
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                           .arg(tint));
    return bar;
}

QString OnboardingLoadingView::message() const
{
    // Tests whether a message was given, not whether it has text: an empty one is returned as it
    // is and leaves the line blank.
    if (customMessage_)
        return *customMessage_;
    switch (currentDeviceType(manager_.lock().get())) {
    case DeviceType::dorvex:
        return QString::fromStdString(L10n::text("ONBOARDING_LOADING_INITIALIZING_DORVEX", "Initializing Dorvex...", ""));
    case DeviceType::tessuk:
        return QString::fromStdString(L10n::text("ONBOARDING_LOADING_INITIALIZING_TESSUK", "Initializing Tessuk...", ""));
    case DeviceType::unknown: break;
    }
    return QString::fromStdString(L10n::text("ONBOARDING_LOADING_INITIALIZING_GENERIC", "Initializing...", ""));
}

void OnboardingLoadingView::refresh() { label_->setText(message()); }

QAbstractAnimation* OnboardingLoadingView::fadeIn()
{
    // fadeWidget never shows its widget, so a view that was hidden has to be shown here.
    show();
    return fadeWidget(this, 0.0, 1.0, fadeMilliseconds);
}

QAbstractAnimation* OnboardingLoadingView::fadeOut(std::function<void()> done)
{
    return fadeWidget(this, 1.0, 0.0, fadeMilliseconds, std::move(done));
}

// The block is added with a centre alignment, so the layout alone would give it just its preferred
// width. A view 500 wide gives a block of 320, one 200 wide a block of 200.
void OnboardingLoadingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The block takes the whole width up to its limit.
    block_->setFixedWidth(std::min(width(), maximumBlockWidth));
}

}  // namespace quiven
