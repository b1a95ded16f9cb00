/*
 * Connects the sign-in form to its model in both directions. Typed text and focus changes pass
 * through shared bound states to the model's setters, and the model answers through onChange,
 * which runs refresh() to bring fields, button, error line and footer into line with it. The
 * widgets hold no sign-in logic: the button runs the model's task, and the links call the model or
 * open the reset page. All widgets must exist before onChange is set, as refresh() uses them
 * without checks.
 */
#include "ui/onboarding/OnboardingSignInView.h"

#include "platform/workspace/Workspace.h"
#include "security/links/HelpLinkConstants.h"
#include "foundation/L10n.h"
#include "ui/onboarding/AccountPageParts.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingScrollColumn.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtCore/QUrl>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <utility>

namespace quiven {

// The bound states are created before the fields, because each field is handed its own text state
// and both share the one focus state. The finish handler goes to the model; the page keeps no
// copy.
OnboardingSignInView::OnboardingSignInView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish,
                                           QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      model_(manager, std::move(finish)),
      focus_(std::make_shared<BoundState<std::optional<Field>>>()),
      emailText_(std::make_shared<BoundState<QString>>()),
      passwordText_(std::make_shared<BoundState<QString>>())
{
    setObjectName("onboardingSignIn");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    page->setSpacing(16);
    // The logo, the title and the form scroll within the card when the window (capped by the
    // presenting window or the screen) is shorter than the page; the actions stay below them.
    auto* upper = new QWidget;
    upper->setObjectName("signInForm");
    auto* top = new QVBoxLayout(upper);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(16);

    logo_ = account_page::makeCloudLogo(upper);
    top->addWidget(logo_, 0, Qt::AlignHCenter);
    title_ = account_page::makeRegistrationTitle(QString::fromStdString(QUIVEN_CLOUD_PORTAL_URL_STRING()), upper);
    top->addWidget(title_);

    QWidget* form = account_page::makeColumn(8, upper);
    // The cast relies on makeColumn() giving its widget a vertical box layout; the same holds for
    // the actions below.
    auto* formLayout = static_cast<QVBoxLayout*>(form->layout());
    email_ = new LabeledField<Field>(QString::fromStdString(L10n::text("ONBOARDING_FIELD_EMAIL", "Email", "")), false,
                                     TextContentType::username, emailText_, Field::email, focus_, form);
    email_->setObjectName("email");
    formLayout->addWidget(email_);
    password_ = new LabeledField<Field>(QString::fromStdString(L10n::text("ONBOARDING_FIELD_PASSWORD", "Password", "")), true,
                                        TextContentType::password, passwordText_, Field::password, focus_, form);
    password_->setObjectName("password");
    formLayout->addWidget(password_);
    forgot_ = account_page::makeLinkButton(
        QString::fromStdString(L10n::text("ONBOARDING_SIGNIN_FORGOT_PASSWORD", "Forgot your password?", "")), "forgotPassword", form);
    connect(forgot_, &QPushButton::clicked, this, [this] { openPasswordReset(); });
    formLayout->addWidget(forgot_, 0, Qt::AlignLeft);
    // The gap is 36, which with the column's own spacing of 16 puts the form 52 below the title. A
    // change of that spacing has to be made here too.
    top->addSpacerItem(account_page::makeGap(52 - 16));
    top->addLayout(account_page::centred(form));
    top->addStretch(1);
    auto* scroll = new OnboardingScrollColumn(upper, this);
    scroll->setObjectName("signInScroll");
    // The stretch gives the spare height to the scrolling part, so the actions keep their own
    // height at the foot.
    page->addWidget(scroll, 1);

    QWidget* actions = account_page::makeColumn(8, this);
    auto* actionsLayout = static_cast<QVBoxLayout*>(actions->layout());
    // Starts without a message; refresh() supplies it from the model.
    error_ = new OnboardingErrorRow(std::nullopt, {}, actions);
    error_->setObjectName("signInError");
    actionsLayout->addWidget(error_);
    // The lambda is not a coroutine itself: it returns the model's task, so its capture is read
    // just once, at the call. Rewritten with co_await, it would have to outlive the running
    // sign-in.
    signIn_ = new OnboardingButton(QString::fromStdString(L10n::text("ONBOARDING_COMMON_SIGN_IN", "Sign in", "")), accountButtonFont(),
                                   [this]() -> QCoro::Task<void> { return model_.signIn(); }, actions);
    signIn_->setObjectName("signIn");
    actionsLayout->addWidget(signIn_);
    // Created without a parent, since it is handed to the link row built just below.
    create_ = account_page::makeLinkButton(QString::fromStdString(L10n::text("ONBOARDING_SIGNIN_CREATE_ACCOUNT", "Create an account", "")),
                                           "createAccount", nullptr);
    connect(create_, &QPushButton::clicked, this, [this] { model_.showCreateAccount(); });
    actionsLayout->addWidget(account_page::makeLinkRow(
        account_page::makeText(QString::fromStdString(L10n::text("ONBOARDING_SIGNIN_NEW_TO_CLOUD", "New to quiven Cloud?", "")), nullptr),
        create_, actions));
    page->addLayout(account_page::centred(actions));

    // The model takes its texts as UTF-8, which is what toStdString() gives.
    emailText_->observe([this](const QString& v) { model_.setEmailField(v.toStdString()); });
    passwordText_->observe([this](const QString& v) { model_.setPasswordField(v.toStdString()); });
    focus_->observe([this](const std::optional<Field>& f) { model_.setFocusedField(f); });
    // Set after the whole page is built, so that a change cannot reach refresh() while a widget is
    // still null. The direct call then shows the model's starting state.
    model_.onChange = [this] { refresh(); };
    refresh();
}

// The model is destroyed after this body has run, and the child widgets later still, by the base
// class. Clearing the callback keeps a change in that time from calling refresh() on a page that
// is being taken down.
OnboardingSignInView::~OnboardingSignInView() { model_.onChange = nullptr; }

// The model is told of the first showing alone; the flag is set before the call, so a show event
// arriving during it does not repeat it.
void OnboardingSignInView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    model_.appeared();
}

// Strict parsing makes a malformed or empty address invalid. A relative one such as "reset/page"
// is valid to QUrl but has no scheme, so it needs the second test. In both cases the click does
// nothing. The address is passed on in its percent-encoded form.
void OnboardingSignInView::openPasswordReset()
{
    const QUrl url(QString::fromStdString(CLOUD_PASSWORD_RESET_URL_STRING()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    platform::workspace::Workspace::shared().open(url.toString(QUrl::FullyEncoded).toStdString());
}

// Runs on every change the model announces and once from the constructor, and sets each widget
// from the model afresh, so it needs no record of what changed.
void OnboardingSignInView::refresh()
{
    const bool busy = model_.isSigningIn();
    // No input at all while a sign-in runs: neither clicks nor typing.
    setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    // Ignoring the mouse does not stop the keyboard, so a field that already has the focus must be
    // made read-only as well. Its text stays in place for another try.
    email_->edit()->setReadOnly(busy);
    password_->edit()->setReadOnly(busy);
    // The fields share this state, so writing the model's value to it lets the model move the
    // focus, for instance to a field it wants filled in.
    focus_->set(model_.focusedField());
    signIn_->setEnabled(model_.canSignIn());
    account_page::showMessage(error_, model_.errorMessage(), manager_);
    // Published at each refresh, so the footer follows the model's state during a sign-in too.
    StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

}  // namespace quiven
