/*
 * Lays out the onboarding window's content and keeps it in step with OnboardingManager. Control
 * runs in a loop: the manager changes, the watcher calls evaluate(), and evaluate() sets the
 * header, the page, the footer and the help button from what it reads. A second path comes from
 * the page, whose published actions reach the observer and become the trailing buttons through
 * rebuildTrailing(). Clicks in the footer go back to the manager through handleStepActionResult(),
 * and the page follows at the next evaluation. Pages and buttons that leave stay alive until their
 * fades end, so they are held by QPointer.
 */
#include "ui/onboarding/OnboardingView.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/Animator.h"
#include "ui/kit/Image.h"
#include "ui/onboarding/OnboardingBackgroundView.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingFade.h"
#include "ui/onboarding/OnboardingHeaderView.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/OnboardingPages.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLayoutItem>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace quiven {

namespace {

using TransitionState = OnboardingDeviceSetupState::TransitionState;

}  // namespace

// The order matters: the observer and the watcher are made last, since their callbacks use the
// footer's layouts, the dots and the help button. The closing evaluate() presents the first
// content without waiting for a change.
OnboardingView::OnboardingView(std::shared_ptr<OnboardingManager> manager, QWidget* parent)
    : QWidget(parent), manager_(std::move(manager))
{
    setObjectName("onboardingView");
    column_ = new QWidget;
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);

    header_ = new OnboardingHeaderView(QString(), DeviceType::unknown, column_);
    header_->hide();
    columnLayout->addWidget(header_);

    // Made without a parent because the card takes it in. The alignment change further down relies
    // on that: it finds the card's layout through the step area's new parent.
    stepArea_ = new QWidget;
    stepArea_->setObjectName("onboardingStepArea");
    stepLayout_ = new QGridLayout(stepArea_);
    stepLayout_->setContentsMargins(0, 0, 0, 0);
    auto* card = new OnboardingContentBackgroundView(stepArea_, column_);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The step area takes the whole card, so that a page can centre itself in it.
    if (QLayout* inner = stepArea_->parentWidget()->layout())
        inner->setAlignment(stepArea_, Qt::Alignment());
    stepArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    columnLayout->addWidget(card, 1);

    footer_ = new QWidget(column_);
    footer_->setObjectName("onboardingFooter");
    footer_->setFixedHeight(footerHeight);
    auto* overlay = new QGridLayout(footer_);
    overlay->setContentsMargins(24, 0, 24, 8);
    auto* dotsRow = new QHBoxLayout;
    dotsRow->addStretch(1);
    dots_ = new OnboardingStepsIndicator(0, 0, footer_);
    dots_->hide();
    dotsRow->addWidget(dots_, 0, Qt::AlignVCenter);
    dotsRow->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    leadingSlot_ = new QHBoxLayout;
    leadingSlot_->setSpacing(0);
    buttonRow->addLayout(leadingSlot_);
    buttonRow->addStretch(1);
    trailingGroup_ = new QHBoxLayout;
    trailingGroup_->setSpacing(0);
    buttonRow->addLayout(trailingGroup_);
    // Both rows share one grid cell and so lie over each other. The dots stay centred in the
    // footer however wide the buttons on either side become.
    overlay->addLayout(dotsRow, 0, 0);
    overlay->addLayout(buttonRow, 0, 0);
    columnLayout->addWidget(footer_);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new OnboardingBackgroundView(column_, this));

    help_ = new QToolButton(this);
    help_->setObjectName("onboardingHelp");
    help_->setAutoRaise(true);
    help_->setToolTip(QString::fromStdString(L10n::text("ONBOARDING_HELP", "Help", "")));
    help_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    if (auto symbol = kit::Image::systemSymbol("questionmark.circle")) {
        QColor tint(Qt::white);
        tint.setAlphaF(0.7);
        help_->setIcon(symbol->icon(tint));
    }
    help_->setIconSize(QSize(18, 18));
    help_->setFixedSize(24, 24);
    // The current step is asked again at the click, so the link does not open on a step without
    // help, even if the last evaluation is out of date.
    connect(help_, &QToolButton::clicked, this, [this] {
        if (helpOpacity() > 0)
            platform::workspace::Workspace::shared().open(SUPPORT_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
    });

    // The new list replaces the old one whole. Only the trailing side is rebuilt, since Back and
    // Cancel depend on the manager and not on the page.
    observer_ = new StepActionsObserver(stepArea_, [this](const std::vector<OnboardingStepAction>& actions) {
        stepActions_ = actions;
        rebuildTrailing();
    });
    new OnboardingManagerWatcher(manager_.lock(), [this] { evaluate(); }, this);
    evaluate();
}

OnboardingView::~OnboardingView() = default;

// The header needs a current device of a known type. It stays away between two devices, in a flow
// that only authenticates, and once the manager is gone.
bool OnboardingView::showsHeader() const
{
    auto manager = manager_.lock();
    if (!manager)
        return false;
    const OnboardingDeviceSetupState setup = manager->deviceSetup();
    if (setup.transitionState == TransitionState::transitioningToNextDevice)
        return false;
    const auto device = setup.queue.currentDevice();
    if (!device || manager->isAuthenticationOnlyFlow())
        return false;
    return device->type != DeviceType::unknown;
}

// May be called at any time and repeatedly: with nothing changed, the page and the leading button
// are kept and the other settings are just written again. Without a manager the view stays as it
// was last drawn.
void OnboardingView::evaluate()
{
    auto manager = manager_.lock();
    if (!manager)
        return;
    // Local copies, so that this pass works from one state even if making a page changes the
    // manager.
    const OnboardingDeviceSetupState setup = manager->deviceSetup();
    const OnboardingNavigationState navigation = manager->navigation();
    const bool transitioning = setup.transitionState == TransitionState::transitioningToNextDevice;

    if (showsHeader()) {
        const auto device = setup.queue.currentDevice();
        header_->setDevice(QString::fromStdString(device->fguid), device->type);
        header_->show();
    } else {
        header_->hide();
    }

    PresentedContentID id;
    // While transitioning is set, the comparison ignores the step. If the manager moves to another
    // step during the wait, the ids still compare equal and the waiting screen is not built anew.
    id.transitioningToNextDevice = transitioning;
    id.step = navigation.currentStep().type;
    // The first content appears at once, as there is nothing to fade from, and so does the waiting
    // screen. Going from step to step, or from the wait to a step, is animated.
    if (!hasPresented_ || !(id == presented_))
        present(id, hasPresented_ && !transitioning);

    // Both are needed: the attribute stops the mouse, and disabling also stops the keyboard.
    // isFooterActive() reads the attribute.
    footer_->setAttribute(Qt::WA_TransparentForMouseEvents, transitioning);
    footer_->setEnabled(!transitioning);
    // At full opacity the footer carries no effect: its buttons' own fades would sit inside it,
    // and an effect inside another is drawn by two painters at once on a real screen.
    Animator::setAlphaValue(footer_, transitioning ? 0.0 : 1.0);

    const int64_t total = manager->totalSteps();
    if (total > 1) {
        dots_->setSteps(total, navigation.flowIndex());
        dots_->show();
    } else {
        dots_->hide();
    }
    rebuildLeading(manager->canCancel(), manager->canGoBack());
    // Opacity 0 alone would leave an unseen button that still takes clicks and focus, so it is
    // disabled as well.
    Animator::setAlphaValue(help_, helpOpacity());
    help_->setEnabled(helpOpacity() > 0);
    placeHelp();
}

// Swaps the page in the step area. The old page is kept in a local pointer before page_ is
// overwritten, and for an animated change both lie over each other until the fades end.
void OnboardingView::present(const PresentedContentID& id, bool animated)
{
    presented_ = id;
    hasPresented_ = true;
    QPointer<QWidget> old = page_;
    // The page's finish handler holds the manager weakly and does not hold the view. A page that
    // finishes late therefore neither keeps the manager alive nor reaches into a view that is
    // gone.
    std::weak_ptr<OnboardingManager> weak = manager_;
    const std::shared_ptr<OnboardingManager> manager = manager_.lock();
    if (id.transitioningToNextDevice) {
        page_ = new OnboardingLoadingView(
            manager,
            QString::fromStdString(L10n::text("ONBOARDING_LOADING_PREPARING_NEXT_DEVICE", "Preparing next device...", "")),
            stepArea_);
    } else {
        page_ = OnboardingPages::make(
            id.step, manager,
            [weak](std::optional<OnboardingStep::StepType> to) {
                if (auto manager = weak.lock())
                    manager->advance(to);
            },
            stepArea_);
    }
    stepLayout_->addWidget(page_, 0, 0);
    if (old) {
        // The leaving page's buttons go with it at once.
        StepActionsPublisher::of(old)->clear();
        if (animated) {
            // Clicks pass through the fading page, so a second click cannot act on a step already
            // left.
            old->setAttribute(Qt::WA_TransparentForMouseEvents);
            // It fades where it stands, out of the layout: the fit to the new page is made
            // while it fades, and a page larger than the new one must not count in it.
            stepLayout_->removeWidget(old);
            // The page may be destroyed with the view before its fade ends. The guarded pointer is
            // then null and nothing is deleted twice.
            auto gone = [old] {
                if (old)
                    old->deleteLater();
            };
            // The waiting screen leaves with its own, shorter fade.
            if (auto* loading = dynamic_cast<OnboardingLoadingView*>(old.data()))
                contentFades_.append(loading->fadeOut(gone));
            else
                contentFades_.append(fadeWidget(old, 1.0, 0.0, stepTransitionMilliseconds, gone));
        } else {
            // A hidden widget does not count in the layout, so the page can stay there until its
            // deferred deletion.
            old->hide();
            old->deleteLater();
        }
    }
    // Qt leaves a child added to a visible parent hidden until it is shown explicitly.
    page_->show();
    if (animated)
        contentFades_.append(fadeWidget(page_, 0.0, 1.0, stepTransitionMilliseconds));
    // Comes last, when the old page's actions are cleared and the new page is in place, so the
    // observer looks at the finished step area.
    observer_->evaluate();
}

// Keeps one leading button, with Cancel taking precedence over Back, and replaces it only when the
// key changes.
void OnboardingView::rebuildLeading(bool canCancel, bool canGoBack)
{
    // With Cancel on show, going back makes no difference, so it is left out of the key: (true,
    // true) and (true, false) both become (true, false), and the button is not rebuilt between
    // them.
    const std::pair<bool, bool> key{canCancel, canCancel ? false : canGoBack};
    if (leadingKey_ == key && leading_)
        return;
    leadingKey_ = key;
    // Deleting the widget also takes it out of leadingSlot_, so the slot does not fill up with old
    // buttons.
    if (leading_)
        delete leading_.data();
    OnboardingStepAction action;
    action.alignment = OnboardingStepAction::Alignment::leading;
    action.style = OnboardingStepAction::Style::transparent;
    auto callback = [this](OnboardingStepAction::Result result) { handleStepActionResult(result); };
    if (canCancel) {
        action.title = L10n::text("ONBOARDING_COMMON_CANCEL", "Cancel", "");
        action.onClick = [] { return OnboardingStepAction::Result::cancel; };
        leading_ = new TransparentButton(action, callback, footer_);
        leading_->setObjectName("onboardingCancel");
    } else {
        action.title = "Back";
        action.onClick = [] { return OnboardingStepAction::Result::goBack; };
        leading_ = new TransparentButton(action, callback, footer_);
        leading_->setObjectName("onboardingBack");
        leading_->setEnabled(canGoBack);
        // An unavailable Back keeps its place without being seen.
        Animator::setAlphaValue(leading_, canGoBack ? 1.0 : 0.0);
    }
    leadingSlot_->addWidget(leading_);
}

// Empties the row and fills it again in the order of the published actions. With A and B on show
// and B and C published, B is updated and put back, C is made and fades in, and A is left over in
// shown and fades out.
void OnboardingView::rebuildTrailing()
{
    // The buttons on show, by their action's id: one that stays is updated in place.
    std::vector<FooterButton*> shown;
    // takeAt() hands over the layout item, not the button. Deleting the item leaves the button
    // alive as a child of the footer, ready to be put back or faded out.
    while (QLayoutItem* item = trailingGroup_->takeAt(0)) {
        if (auto* button = dynamic_cast<FooterButton*>(item->widget()))
            shown.push_back(button);
        delete item;
    }
    // The style must match along with the id, because bordered and transparent buttons are
    // different classes and one cannot turn into the other. A match is removed from shown, so two
    // actions with the same id do not get the same button.
    const auto take = [&shown](const OnboardingStepAction& action) -> FooterButton* {
        const bool bordered = action.style == OnboardingStepAction::Style::bordered;
        auto it = std::find_if(shown.begin(), shown.end(), [&](FooterButton* b) {
            return b->stepAction().id == action.id && b->isBordered() == bordered;
        });
        if (it == shown.end())
            return nullptr;
        FooterButton* button = *it;
        shown.erase(it);
        return button;
    };
    auto callback = [this](OnboardingStepAction::Result result) { handleStepActionResult(result); };
    for (const OnboardingStepAction& action : stepActions_) {
        if (action.alignment != OnboardingStepAction::Alignment::trailing)
            continue;
        FooterButton* button = take(action);
        if (button) {
            button->setStepAction(action);
            trailingGroup_->addWidget(button);
            continue;
        }
        button = action.style == OnboardingStepAction::Style::bordered
                     ? static_cast<FooterButton*>(new BorderedButton(action, callback, footer_))
                     : static_cast<FooterButton*>(new TransparentButton(action, callback, footer_));
        trailingGroup_->addWidget(button);
        // A new button fades in; at its end it drops the fade's effect, which would sit inside
        // the footer's own.
        QAbstractAnimation* in = button->fadeIn();
        // The button is the connection's context, so the handler is dropped if the button dies
        // before its fade ends.
        connect(in, &QAbstractAnimation::finished, button, [button] { button->setGraphicsEffect(nullptr); });
        footerFades_.append(in);
    }
    // A button whose action went fades out where it stood, out of the row and not clickable.
    for (FooterButton* leaving : shown) {
        leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
        leaving->setEnabled(false);
        // The footer may delete the button before the fade is over, and the guard then skips the
        // deletion.
        QPointer<FooterButton> gone(leaving);
        footerFades_.append(leaving->fadeOut([gone] {
            if (gone)
                gone->deleteLater();
        }));
    }
}

// The list holds guarded pointers, so an animation deleted in the meantime reads as null instead
// of dangling.
QList<QAbstractAnimation*> OnboardingView::footerFades() { return runningAnimations(footerFades_); }

QList<QAbstractAnimation*> OnboardingView::contentFades() { return runningAnimations(contentFades_); }

// Out of line: the button's type is complete only here.
FooterButton* OnboardingView::leadingButton() const { return leading_; }

// Read from the row itself, so the order is that on screen and buttons fading out, already taken
// from the row, are not included.
QList<FooterButton*> OnboardingView::trailingButtons() const
{
    QList<FooterButton*> buttons;
    for (int i = 0; i < trailingGroup_->count(); ++i)
        if (auto* button = dynamic_cast<FooterButton*>(trailingGroup_->itemAt(i)->widget()))
            buttons.append(button);
    return buttons;
}

// Changes nothing in the view itself: what the manager makes of the call shows at the next
// evaluate(). Once the manager is gone, a click does nothing.
void OnboardingView::handleStepActionResult(OnboardingStepAction::Result result)
{
    auto manager = manager_.lock();
    if (!manager)
        return;
    switch (result) {
    case OnboardingStepAction::Result::advance: manager->advance(); break;
    case OnboardingStepAction::Result::goBack: manager->goBack(); break;
    case OnboardingStepAction::Result::cancel: manager->finish(); break;
    case OnboardingStepAction::Result::stay: break;
    }
}

// A footer without an effect counts as fully opaque, since at opacity 1 it carries none.
bool OnboardingView::isFooterActive() const
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(footer_->graphicsEffect());
    return !footer_->testAttribute(Qt::WA_TransparentForMouseEvents) && (!effect || effect->opacity() > 0);
}

double OnboardingView::helpOpacity() const
{
    auto manager = manager_.lock();
    return manager && OnboardingStep::showsHelp(manager->navigation().currentStep().type) ? 1.0 : 0.0;
}

// Const, but with a reach beyond this view: the null receiver delivers the pending layout requests
// of all objects in this thread. OnboardingWindow's event filter may therefore run inside this
// call, where it only queues a timer and does not start a second fit.
QSize OnboardingView::fittingSize() const
{
    // A page swapped in a moment ago reaches the layouts above it one turn of the event loop
    // at a time; a fit scheduled with the navigation would measure the page before it. Those
    // queued layout requests are run first, so the measure is of the page as it will be drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLayout* top = layout();
    // Drops the cached size hints, which could still be those of the previous page, before the
    // layout is worked out again.
    top->invalidate();
    top->activate();
    return QSize(contentWidth, wantedHeight());
}

// Wrapped text grows taller as it gets narrower, so the height is asked for at the fixed width of
// 450 wherever the layout supports that. OnboardingWindow compares the result with its last fit to
// decide whether to fit again.
int OnboardingView::wantedHeight() const
{
    QLayout* top = layout();
    return top->hasHeightForWidth() ? top->totalHeightForWidth(contentWidth) : top->totalSizeHint().height();
}

// The help button belongs to no layout, so it has to be moved by hand when the width changes.
void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHelp();
}

void OnboardingView::placeHelp()
{
    // Keeps 8 from the top and right edges: at a width of 450 the 24-wide button stands at x =
    // 418. Raising it keeps it above the content that fills the view beneath it.
    help_->move(width() - help_->width() - 8, 8);
    help_->raise();
}

}  // namespace quiven
