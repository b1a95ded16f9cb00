/*
 * Builds the account registration form and binds it to model_, which holds the values. Input flows
 * into the model: typed text passes through the field's BoundState into setText, a checkbox
 * through toggled into its setter, a focus change through focus_ into setFocusedField. The model
 * answers through onChange, and refresh() then reads back the focus, the enabled states, the
 * validation message and the footer actions. The constructor makes the widgets before it sets
 * onChange and calls refresh(), since refresh() uses them without null checks.
 */
#include "ui/onboarding/OnboardingRegisterView.h"

#include "foundation/gui/QuivenFont.h"
#include "security/links/HelpLinkConstants.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/QuivenColor.h"
#include "foundation/L10n.h"
#include "ui/onboarding/AccountPageParts.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingLayout.h"
#include "ui/onboarding/OnboardingScrollColumn.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <utility>

namespace quiven {

// The manager pointer is copied into both manager_ and model_: the model gets its own, and the
// view keeps one to pass to the error row on each refresh. focus_ is shared by all six fields and
// holds one optional id, so at most one of them can be the focused one.
OnboardingRegisterView::OnboardingRegisterView(std::weak_ptr<OnboardingManager> manager,
                                               OnboardingPages::Finish finish, QWidget* parent)
    : QWidget(parent),
      manager_(manager),
      model_(manager, std::move(finish)),
      focus_(std::make_shared<BoundState<std::optional<Field>>>())
{
    setObjectName("onboardingRegister");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(OnboardingLayout::contentInsets.margins());
    page->setSpacing(16);
    // The logo, the title and the form scroll within the card when the window (capped by the
    // presenting window or the screen) is shorter than the page; the actions stay below them.
    auto* upper = new QWidget;
    upper->setObjectName("registerForm");
    auto* top = new QVBoxLayout(upper);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(16);
    top->addWidget(account_page::makeCloudLogo(upper), 0, Qt::AlignHCenter);
    title_ = account_page::makeRegistrationTitle(QString::fromStdString(QUIVEN_CLOUD_PORTAL_URL_STRING()), upper);
    top->addWidget(title_);

    QWidget* form = account_page::makeColumn(16, upper);
    auto* formLayout = static_cast<QVBoxLayout*>(form->layout());
    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    names->addWidget(makeField(Field::firstName, "firstName", "ONBOARDING_FIELD_FIRST_NAME", "First Name", false,
                               TextContentType::givenName, form));
    names->addWidget(makeField(Field::lastName, "lastName", "ONBOARDING_FIELD_LAST_NAME", "Last Name", false,
                               TextContentType::familyName, form));
    fields->addLayout(names);
    fields->addWidget(makeField(Field::org, "org", "ONBOARDING_FIELD_ORGANIZATION_NAME", "Organization Name", false,
                                TextContentType::organizationName, form));
    fields->addWidget(
        makeField(Field::email, "email", "ONBOARDING_FIELD_EMAIL", "Email", false, TextContentType::username, form));
    fields->addWidget(makeField(Field::password, "password", "ONBOARDING_FIELD_PASSWORD", "Password", true,
                                TextContentType::newPassword, form));
    fields->addWidget(makeField(Field::verifPassword, "verifPassword", "ONBOARDING_FIELD_VERIFY_PASSWORD",
                                "Verify Password", true, TextContentType::newPassword, form));
    formLayout->addLayout(fields);

    auto* toggles = new QVBoxLayout;
    toggles->setSpacing(6);
    telemetry_ = makeToggle("telemetry",
                            QString::fromStdString(L10n::text("ONBOARDING_REGISTER_TELEMETRY_OPT_IN", "Enable device telemetry", "")), form);
    // The three checkboxes only report to the model: refresh() does not set them back, so a model
    // that changed one of these values itself would need a line there.
    connect(telemetry_, &QCheckBox::toggled, this, [this](bool on) { model_.setTelemetry(on); });
    toggles->addWidget(telemetry_);
    marketing_ = makeToggle("marketing",
                            QString::fromStdString(L10n::text("ONBOARDING_REGISTER_MARKETING_OPT_IN", "Please keep me informed", "")), form);
    connect(marketing_, &QCheckBox::toggled, this, [this](bool on) { model_.setMarketing(on); });
    toggles->addWidget(marketing_);
    // The agreement's label carries two links, so it stands beside a checkbox of its own.
    auto* agreementRow = new QHBoxLayout;
    agreementRow->setSpacing(6);
    agreement_ = makeToggle("privacyAndCloudPolicy", QString(), form);
    connect(agreement_, &QCheckBox::toggled, this, [this](bool on) { model_.setPrivacyAndCloudPolicy(on); });
    // Kept at the top so that the box stays beside the first line when the agreement wraps.
    agreementRow->addWidget(agreement_, 0, Qt::AlignTop);
    agreementText_ = new OnboardingTitleText(
        QString::fromStdString(L10n::text("ONBOARDING_REGISTER_PRIVACY_CLOUD_AGREEMENT",
                           "I have read and agreed to the Privacy Policy and the Cloud Services Agreement", "")),
        std::vector<OnboardingTitleText::LinkTarget>{
            {QString::fromStdString(CLOUD_PRIVACY_URL_STRING()),
             QString::fromStdString(L10n::text("ONBOARDING_REGISTER_PRIVACY_POLICY_TEXT", "Privacy Policy", ""))},
            {QString::fromStdString(CLOUD_TOS_URL_STRING()),
             QString::fromStdString(L10n::text("ONBOARDING_REGISTER_CLOUD_SERVICES_AGREEMENT_TEXT", "Cloud Services Agreement", ""))}},
        form);
    agreementText_->setObjectName("privacyAndCloudPolicyText");
    agreementText_->setFont(kit::font(QuivenFont::regular(13)));
    account_page::keepLines(agreementText_);
    // Height for width must be set in the policy, or the layout would not ask the label how tall
    // it gets at its given width, and wrapped lines could be cut off.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    agreementText_->setSizePolicy(wraps);
    agreementRow->addWidget(agreementText_, 1);
    toggles->addLayout(agreementRow);
    formLayout->addLayout(toggles);
    // The column's spacing already puts 16 between the title and the form, and a spacer item adds
    // none of its own, so a gap of 36 makes 52 in all.
    top->addSpacerItem(account_page::makeGap(52 - 16));
    top->addLayout(account_page::centred(form));
    top->addStretch(1);
    scroll_ = new OnboardingScrollColumn(upper, this);
    scroll_->setObjectName("registerScroll");
    page->addWidget(scroll_, 1);

    QWidget* actions = account_page::makeColumn(8, this);
    auto* actionsLayout = static_cast<QVBoxLayout*>(actions->layout());
    error_ = new OnboardingErrorRow(std::nullopt, {}, actions);
    error_->setObjectName("registerError");
    actionsLayout->addWidget(error_);
    // The button runs a coroutine, so a refused press must return a task as well: one that ends at
    // once without starting a registration. canRegister() is asked at the press itself, not taken
    // from the last refresh.
    register_ = new OnboardingButton(
        QString::fromStdString(L10n::text("ONBOARDING_REGISTER_SUBMIT", "Register", "")), accountButtonFont(),
        [this]() -> QCoro::Task<void> {
            // Return reaches the button even while it is disabled.
            if (!model_.canRegister())
                return []() -> QCoro::Task<void> { co_return; }();
            return model_.registerAccount();
        },
        actions);
    register_->setObjectName("register");
    actionsLayout->addWidget(register_);
    signIn_ = account_page::makeLinkButton(QString::fromStdString(L10n::text("ONBOARDING_COMMON_SIGN_IN", "Sign in", "")), "showSignIn",
                                           nullptr);
    connect(signIn_, &QPushButton::clicked, this, [this] { model_.showSignIn(); });
    actionsLayout->addWidget(account_page::makeLinkRow(
        account_page::makeText(
            QString::fromStdString(L10n::text("ONBOARDING_REGISTER_ALREADY_HAVE_ACCOUNT", "Already have an account?", "")), nullptr),
        signIn_, actions));
    page->addLayout(account_page::centred(actions));

    // Focus is the one piece of input that also travels back: refresh() writes the model's focused
    // field into this same state.
    focus_->observe([this](const std::optional<Field>& f) { model_.setFocusedField(f); });
    model_.onChange = [this] { refresh(); };
    refresh();
}

// onChange captures this. The body runs before any member or child widget is destroyed, so a
// change the model makes while it goes down no longer reaches refresh().
OnboardingRegisterView::~OnboardingRegisterView() { model_.onChange = nullptr; }

// Makes one labelled field and the state behind it. The text state is shared between the field and
// texts_, and its observer hands each new value to the model as UTF-8 under the field's id. Both
// texts_ and fields_ are keyed by that id, so a second field with the same id would take over the
// first one's entries.
LabeledField<OnboardingRegisterView::Field>* OnboardingRegisterView::makeField(Field id, const char* objectName,
                                                                              const char* key, const char* english,
                                                                              bool secure, TextContentType hint,
                                                                              QWidget* parent)
{
    auto text = std::make_shared<BoundState<QString>>();
    text->observe([this, id](const QString& v) { model_.setText(id, v.toStdString()); });
    texts_[id] = text;
    auto* f = new LabeledField<Field>(QString::fromStdString(L10n::text(key, english, "")), secure, hint, text, id, focus_, parent);
    f->setObjectName(QString::fromLatin1(objectName));
    fields_[id] = f;
    return f;
}

QCheckBox* OnboardingRegisterView::makeToggle(const char* objectName, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setFont(kit::font(QuivenFont::regular(13)));
    // The box drawn in the page's own colours: the platform's would vanish on the dark card.
    const QString purple = QuivenColor(QuivenColor::Case::QuivenPurple).qColor().name();
    // Styling the indicator replaces the platform's drawing of it, tick included, so the checked
    // rule is what tells the two states apart: a purple fill and a white border.
    box->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: transparent; spacing: 8px; }"
                                      "QCheckBox::indicator { width: 14px; height: 14px; border-radius: 3px;"
                                      " border: 1px solid rgba(255, 255, 255, 150); background: transparent; }"
                                      "QCheckBox::indicator:checked { background: %1; border-color: white; }")
                           .arg(purple));
    return box;
}

// A show event comes each time the page is shown again, but the model is told just once. The flag
// is raised before the call, so a show event caused by appeared() itself is ignored.
void OnboardingRegisterView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    model_.appeared();
}

// Reads its values afresh from the model and keeps nothing of its own, so any change can be
// answered with the same call.
void OnboardingRegisterView::refresh()
{
    focus_->set(model_.focusedField());
    register_->setEnabled(model_.canRegister());
    signIn_->setEnabled(model_.canShowSignIn());
    account_page::showMessage(error_, model_.validationMessage(), manager_);
    StepActionsPublisher::of(this)->stepActions(model_.footerActions());
}

}  // namespace quiven
