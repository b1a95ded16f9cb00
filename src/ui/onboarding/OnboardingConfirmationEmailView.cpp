/*
 * Lays out the page's widgets once and from then on redraws them from the model. A change
 * published by the manager reaches model_.managerChanged() through the watcher, the model answers
 * through onChange, and refresh() reads the state anew; nothing is passed along with the call. The
 * first show event tells the model that the page has appeared. refresh() also hands the footer's
 * actions to the step's publisher, so the buttons outside the page follow the same state.
 */
#include "ui/onboarding/OnboardingConfirmationEmailView.h"

#include "foundation/gui/QuivenFont.h"
#include "onboarding/OnboardingManager.h"
#include "ui/kit/KitFont.h"
#include "foundation/L10n.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/AccountPageParts.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingManagerWatcher.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include <utility>

namespace quiven {

namespace {

// Plain text keeps characters such as "<" in a shown address from being read as markup.
QLabel* wrappedText(const char* objectName, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setStyleSheet("color: white; background: transparent;");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A newly made policy lacks this flag, and without it a layout would not ask the wrapped label
    // how tall it is at a given width.
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

}  // namespace

OnboardingConfirmationEmailView::OnboardingConfirmationEmailView(std::weak_ptr<OnboardingManager> manager,
                                                                 OnboardingPages::Finish finish, QWidget* parent)
    : QWidget(parent), manager_(manager), model_(manager, std::move(finish))
{
    setObjectName("onboardingConfirmationEmail");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    page->setSpacing(16);
    title_ = wrappedText("confirmationTitle", kit::font(QuivenFont::bold(16)), this);
    title_->setText(QString::fromStdString(model_.titleText()));
    page->addWidget(title_);
    body_ = wrappedText("confirmationBody", kit::font(QuivenFont::regular(14)), this);
    page->addWidget(body_);
    // This stretch and its twin below the row share the spare height equally, which centres the
    // row between the body and the Retry group.
    page->addStretch(1);

    waiting_ = new QWidget(this);
    waiting_->setObjectName("confirmationWaiting");
    auto* row = new QHBoxLayout(waiting_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    indicator_ = new kit::SpinningProgressIndicator(waiting_);
    indicator_->setObjectName("confirmationIndicator");
    indicator_->setFixedSize(16, 16);
    row->addWidget(indicator_, 0, Qt::AlignVCenter);
    auto* waitingText = account_page::makeText(QString::fromStdString(model_.waitingText()), waiting_);
    waitingText->setFont(kit::font(QuivenFont::regular(12)));
    row->addWidget(waitingText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    page->addWidget(waiting_);
    page->addStretch(1);

    auto* group = new QVBoxLayout;
    group->setSpacing(8);
    // With the height not preserved, the row shrinks to nothing while there is no message.
    error_ = new OnboardingErrorRow(std::nullopt, 11, false, 0.2, false, {}, this);
    error_->setObjectName("confirmationError");
    group->addWidget(error_);
    // The lambda awaits nothing itself: it hands on the model's task, so no coroutine frame
    // depends on its capture.
    retry_ = new OnboardingButton(QString::fromStdString(L10n::text("ONBOARDING_CONFIRMATION_EMAIL_CHECK", "Retry", "")),
                                  accountButtonFont(),
                                  [this]() -> QCoro::Task<void> { return model_.retryConfirmation(); }, this);
    retry_->setObjectName("retryConfirmation");
    retry_->setFixedWidth(160);
    group->addWidget(retry_, 0, Qt::AlignHCenter);
    page->addLayout(group);

    model_.onChange = [this] { refresh(); };
    // If the manager is already gone there is nothing to watch, and the page still draws once from
    // the model.
    if (auto owner = manager.lock())
        new OnboardingManagerWatcher(owner, [this] { model_.managerChanged(); }, this);
    refresh();
}

// The callback captures this, so it is cut before the members are torn down; a late change could
// otherwise refresh a half-destroyed page.
OnboardingConfirmationEmailView::~OnboardingConfirmationEmailView() { model_.onChange = nullptr; }

// Show events come again whenever the page is hidden and reshown; the flag, set before the call,
// lets the model hear of the first alone.
void OnboardingConfirmationEmailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    model_.appeared();
}

// Safe to call at any time after construction, since it sets each part from the model's present
// state rather than from a difference.
void OnboardingConfirmationEmailView::refresh()
{
    const bool texts = model_.showsTitleAndBody();
    title_->setVisible(texts);
    body_->setVisible(texts);
    body_->setText(QString::fromStdString(model_.bodyText()));
    const bool checking = model_.isCheckingConfirmation();
    indicator_->setVisible(checking);
    if (checking)
        indicator_->startAnimation();
    else
        indicator_->stopAnimation();
    account_page::showMessage(error_, model_.confirmationErrorMessage(), manager_);
    StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

}  // namespace quiven
