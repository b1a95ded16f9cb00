/*
 * Builds the tracking page as a scrolling upper part, with the title, logos and numbered
 * instructions, above a fixed action block. The block has an error line and a stack of three
 * faces: idle, pairing and paired. Clicks go to the model, and its onChange callback leads to
 * refresh(), which sets the face, cancel button, error line and footer actions from the model's
 * state. Changes in the manager arrive through the watcher in evaluate(), which reports a changed
 * pairing to the model before refreshing. Showing and hiding the page are passed on to the model
 * as well.
 */
#include "ui/onboarding/OnboardingTrackingView.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "ui/kit/Image.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlatformColor.h"
#include "ui/kit/QuivenColor.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/OnboardingScrollColumn.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <utility>
#include <optional>

namespace quiven {

namespace {

QLabel* whiteLabel(const QString& s, QWidget* parent)
{
    auto* label = new QLabel(s, parent);
    label->setStyleSheet("color: white; background: transparent;");
    return label;
}

// Renders `points` times `ratio` pixels and marks the result with the ratio: 80 points at a ratio
// of 2 make a 160 pixel image shown at 80. Without an image the pixmap is empty, and the labels
// using it keep their fixed size.
QPixmap drawn(const std::optional<kit::Image>& image, QSize points, QColor tint, qreal ratio)
{
    if (!image)
        return {};
    QPixmap pixmap = QPixmap::fromImage(image->render(points * ratio, tint));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QFont mediumFont(double points)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

// The order matters: the widgets are built first, then the model and manager are connected, and
// refresh() comes last because it touches faces_, cancel_ and error_.
OnboardingTrackingView::OnboardingTrackingView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish,
                                               QWidget* parent)
    : QWidget(parent), manager_(manager), finish_(std::move(finish)), model_(manager)
{
    setObjectName("onboardingTracking");
    const qreal ratio = devicePixelRatioF();
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 16, 16, 8);
    page->setSpacing(0);
    // The title and the instructions scroll within the card when the window (capped by the
    // presenting window or the screen) is shorter than the page: each instruction keeps all its
    // lines, and the action block stays below them.
    auto* upper = new QWidget;
    auto* top = new QVBoxLayout(upper);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    auto* title = new OnboardingTitleText(
        QString::fromStdString(L10n::text("ONBOARDING_TRACKING_TITLE",
             "Tessuk can be linked to an Apple or Google Find network to help you locate your drive if lost or "
             "in-transit. To enable tracking, follow these steps", "")),
        std::vector<OnboardingTitleText::LinkTarget>{}, upper);
    QSizePolicy titlePolicy = title->sizePolicy();
    titlePolicy.setHeightForWidth(true);
    title->setSizePolicy(titlePolicy);
    // An explicit minimum takes the place of the title's minimumSizeHint(), which asks for the
    // full wrapped height at its current width. The layout then takes the real height from the
    // width it gives.
    title->setMinimumHeight(title->fontMetrics().height());
    top->addWidget(title);

    auto* explanation = new QVBoxLayout;
    explanation->setContentsMargins(0, 24, 0, 16);
    explanation->setSpacing(16);
    auto* logos = new QHBoxLayout;
    logos->setSpacing(42);
    logos->addStretch(1);
    // Each name serves both as the image to load and as the label's object name.
    for (const char* name : {"appleFindMy", "googleFindHub"}) {
        auto* logo = new QLabel(upper);
        logo->setObjectName(QString::fromLatin1(name));
        logo->setFixedSize(80, 80);
        logo->setStyleSheet("background: transparent;");
        logo->setPixmap(drawn(kit::Image::named(QString::fromLatin1(name)), QSize(80, 80), Qt::white, ratio));
        logos->addWidget(logo);
    }
    logos->addStretch(1);
    explanation->addLayout(logos);
    auto* list = new QVBoxLayout;
    list->setSpacing(16);
    // The page's inherited font, the platform's body text, for numbers and texts alike: this
    // toolkit's default is a size smaller than the intro above them.
    const QFont body = kit::font(kit::TextStyle::body);
    int position = 0;
    for (const std::string& item : model_.items()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // `position` goes up here, before the object name below uses it: the first row is numbered
        // "1." and named onboardingTrackingItem1.
        auto* number = whiteLabel(QString::fromStdString(L10n::format("%d", {int64_t(++position)})) + ".", upper);
        number->setFont(body);
        // One fixed width for all numbers, aligned right, lines up their full stops and starts
        // every instruction at the same place, 28 points in with the spacing of 8.
        number->setFixedWidth(20);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        numbers_.append(number);
        auto* line = whiteLabel(QString::fromStdString(item), upper);
        line->setObjectName(QStringLiteral("onboardingTrackingItem%1").arg(position));
        line->setFont(body);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Its least height at its narrowest would hold up the whole page: its height follows its width.
        line->setMinimumHeight(line->fontMetrics().height());
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(line, 1);
        instructions_.append(line);
        list->addLayout(row);
    }
    explanation->addLayout(list);
    top->addLayout(explanation);
    // Takes up spare height so that the logos and instructions stay together at the top.
    top->addStretch(1);
    // The stretch of 1 gives the scrolling part all the height that the action block does not
    // need.
    page->addWidget(new OnboardingScrollColumn(upper, this), 1);

    auto* action = new QVBoxLayout;
    action->setContentsMargins(0, 8, 0, 0);
    action->setSpacing(8);
    // This text is never meant to be read: refresh() hides the label while there is no error, and
    // the text only gives it the height of a line.
    error_ = new QLabel(QString::fromStdString(L10n::text("Preserve Height", "Preserve Height", "")), this);
    error_->setObjectName("onboardingTrackingError");
    QFont errorFont;
    errorFont.setPointSizeF(11);
    error_->setFont(errorFont);
    error_->setWordWrap(true);
    error_->setMinimumHeight(error_->fontMetrics().height());
    error_->setAlignment(Qt::AlignHCenter);
    error_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kit::systemRedColor().name()));
    QSizePolicy keep = error_->sizePolicy();
    // The hidden label keeps its space, so the button below does not jump when a one-line error
    // appears. A message that wraps further still makes the block taller.
    keep.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(keep);
    action->addWidget(error_);

    // refresh() picks the faces by number, so they must be added in this order: idle 0, pairing 1,
    // paired 2.
    faces_ = new QStackedWidget(this);
    // Idle.
    auto* idle = new QWidget;
    auto* idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    QFont headline = kit::font(kit::TextStyle::headline);
    headline.setWeight(QFont::Normal);
    enable_ = new OnboardingButton(QString::fromStdString(L10n::text("ONBOARDING_TRACKING_ENABLE_FIND_MY", "Enable Find My", "")), headline,
                                   [this]() { return model_.startPairing(); }, idle);
    enable_->setObjectName("onboardingTrackingEnable");
    enable_->setMaximumWidth(320);
    idleRow->addWidget(enable_);
    faces_->addWidget(idle);
    // Pairing.
    auto* pairing = new QWidget;
    // Sets the minimum and maximum height alike, which is what makes refresh() settle on 36 for
    // this face.
    pairing->setFixedHeight(36);
    auto* pairingRow = new QHBoxLayout(pairing);
    pairingRow->setContentsMargins(12, 0, 12, 0);
    pairingRow->setSpacing(10);
    auto* spinner = new kit::SpinningProgressIndicator(pairing);
    spinner->setFixedSize(16, 16);
    spinner->startAnimation();
    pairingRow->addWidget(spinner);
    auto* waiting = whiteLabel(QString::fromStdString(L10n::text("ONBOARDING_TRACKING_PAIRING_IN_PROGRESS", "Pairing in progress\u2026", "")), pairing);
    waiting->setFont(mediumFont(12));
    pairingRow->addWidget(waiting);
    pairingRow->addStretch(1);
    cancel_ = new QToolButton(pairing);
    cancel_->setObjectName("onboardingTrackingCancel");
    cancel_->setAutoRaise(true);
    cancel_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    cancel_->setToolTip(QString::fromStdString(L10n::text("ONBOARDING_TRACKING_CANCEL_PAIRING", "Cancel pairing", "")));
    // Without the symbol the button has no icon but still takes clicks and shows its tooltip.
    if (auto symbol = kit::Image::systemSymbol("xmark.circle.fill")) {
        QColor secondary(Qt::white);
        secondary.setAlphaF(0.55);
        cancel_->setIcon(symbol->icon(secondary));
    }
    cancel_->setIconSize(QSize(16, 16));
    connect(cancel_, &QToolButton::clicked, this, [this] { model_.cancelPairing(); });
    pairingRow->addWidget(cancel_);
    faces_->addWidget(pairing);
    // Paired.
    auto* paired = new QWidget;
    auto* pairedRow = new QHBoxLayout(paired);
    // With the 16 point check mark, 10 above and below make 36, the height of the pairing row, as
    // long as the label is no taller. The block then keeps its height when pairing completes.
    pairedRow->setContentsMargins(0, 10, 0, 10);
    pairedRow->setSpacing(8);
    pairedRow->addStretch(1);
    auto* check = new QLabel(paired);
    check->setFixedSize(16, 16);
    check->setStyleSheet("background: transparent;");
    check->setPixmap(drawn(kit::Image::systemSymbol("checkmark.circle.fill"), QSize(16, 16),
                           QuivenColor(QuivenColor::Case::Olive).qColor(), ratio));
    pairedRow->addWidget(check);
    auto* complete = whiteLabel(QString::fromStdString(L10n::text("ONBOARDING_TRACKING_PAIRING_COMPLETE", "Pairing complete", "")), paired);
    complete->setFont(mediumFont(12));
    pairedRow->addWidget(complete);
    pairedRow->addStretch(1);
    faces_->addWidget(paired);
    // A stacked widget asks for the height of its tallest page; refresh() sets the height of the
    // current face instead.
    faces_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    action->addWidget(faces_);
    page->addLayout(action);

    model_.onChange = [this] { refresh(); };
    if (auto owner = manager_.lock()) {
        // Taken before watching starts, so that evaluate() reports to the model only a pairing
        // that changed since.
        lastPaired_ = owner->tracking().isPaired;
        new OnboardingManagerWatcher(owner, [this] { evaluate(); }, this);
    }
    // Nothing has called refresh() for the starting state yet; this chooses the first face and
    // gives the stack its height.
    refresh();
}

// The callback captures this view, and model_ is destroyed only after this body has run. Clearing
// it keeps the model from calling refresh() on a view that is being torn down.
OnboardingTrackingView::~OnboardingTrackingView() { model_.onChange = nullptr; }

// The index in the order the faces were added: 0 idle, 1 pairing, 2 paired.
int OnboardingTrackingView::shownFace() const { return faces_->currentIndex(); }

void OnboardingTrackingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_.appeared();
}

void OnboardingTrackingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_.disappeared();
}

// Does nothing once the manager is gone, so the page keeps its last state. Otherwise it refreshes
// even when the pairing is unchanged, since the watcher does not say what changed.
void OnboardingTrackingView::evaluate()
{
    auto owner = manager_.lock();
    if (!owner)
        return;
    const bool paired = owner->tracking().isPaired;
    if (paired != lastPaired_) {
        // Stored before the model is told, so that a nested evaluate() does not report the same
        // change again.
        lastPaired_ = paired;
        model_.pairedChanged(paired);
    }
    refresh();
}

// Reads everything from the model and keeps no state of its own, so it may be called as often as
// needed and from either path.
void OnboardingTrackingView::refresh()
{
    switch (model_.face()) {
    case OnboardingTrackingModel::Face::idle: faces_->setCurrentIndex(0); break;
    case OnboardingTrackingModel::Face::pairing: faces_->setCurrentIndex(1); break;
    case OnboardingTrackingModel::Face::paired: faces_->setCurrentIndex(2); break;
    }
    // A face of a fixed height (the pairing row) is that high whatever its content asks for.
    const QWidget* face = faces_->currentWidget();
    // For the pairing face both limits are 36, so the result is 36. The idle face has no limits of
    // its own: a hint of 32 stays 32.
    faces_->setFixedHeight(std::clamp(face->sizeHint().height(), face->minimumHeight(), face->maximumHeight()));
    // While a tracking action is under way, another click on cancel is not accepted.
    cancel_->setEnabled(!model_.isTrackingActionInFlight());
    if (const auto& message = model_.errorMessage()) {
        error_->setText(QString::fromStdString(*message));
        error_->show();
    } else {
        // Back to the one-line text before hiding: the hidden label keeps its space, and a long
        // message left in it would go on holding several lines.
        error_->setText(QString::fromStdString(L10n::text("Preserve Height", "Preserve Height", "")));
        error_->hide();
    }
    // An empty list is not published, so a refresh without actions sends nothing to the footer.
    if (!model_.footerActions().empty())
        StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

}  // namespace quiven
