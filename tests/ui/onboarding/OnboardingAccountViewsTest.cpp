// The account pages in the onboarding window over the real manager and account manager, against
// the mock cloud: sign-in, registration and the confirmation e-mail page driven through their
// widgets by object name, the footer they publish, and their pictures.
#include "OnboardingDevicesFixture.h"

#include "security/links/HelpLinkConstants.h"
#include "ui/kit/Animator.h"
#include "ui/kit/SpinningProgressIndicator.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingConfirmationEmailView.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingRegisterView.h"
#include "ui/onboarding/OnboardingSignInView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

#include <chrono>

using namespace quiven;
using namespace std::chrono_literals;

namespace {

class AccountViews : public test::OnboardingDevicesTest {
protected:
    void SetUp() override
    {
        test::OnboardingDevicesTest::SetUp();
        if (HasFatalFailure())
            return;
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        platform::workspace::Workspace::shared().setOpener([](const std::string&) { return false; });
        test::OnboardingDevicesTest::TearDown();
    }
    // The window's view on the flow's first step, shown and fitted as the window would.
    void show(OnboardingView& view, std::vector<Type> flow)
    {
        onboarding->start(flowOf(std::move(flow)));
        view.resize(450, 600);
        view.show();
        turns();
        fit(view);
    }
    // As high as the window makes its content on a screen 1000 high.
    static void fit(OnboardingView& view)
    {
        view.resize(450, std::min(std::max(view.fittingSize().height(), 600), 850));
        turns();
    }
    // The window on another step, fitted again as the window does.
    void go(OnboardingView& view, Type step)
    {
        onboarding->advance(step);
        turns();
        fit(view);
    }
    // The entry of the page's field of that name.
    static QLineEdit* entry(QWidget* page, const char* name)
    {
        auto* field = page->findChild<LabeledFieldBase*>(name);
        return field ? field->edit() : nullptr;
    }
    static void type(QWidget* page, const char* name, const QString& text)
    {
        QLineEdit* edit = entry(page, name);
        ASSERT_NE(edit, nullptr) << name;
        QTest::keyClicks(edit, text);
    }
    std::vector<std::string> footerIDs(OnboardingView& view)
    {
        std::vector<std::string> ids;
        for (const auto& a : view.stepActions())
            ids.push_back(a.id);
        return ids;
    }
    size_t signInRequests() { return sentUnder("/v1/oidc/authorize").size(); }
    size_t enrolments() { return sentUnder("/account/v2/qca/org/enroll/").size(); }
    // A new account awaiting its confirmation, kept by the manager.
    void registered(const std::string& email)
    {
        ConsentsDTO consents;
        consents.servicesAgreement = true;
        auto result = run(onboarding->registerAccount(email, kPassword, consents, "Field Unit", {}));
        ASSERT_TRUE(result.has_value());
        mark();
    }

    // The view's picture once its fades and the error line's have ended, fitted again as the
    // window does when the line changes; whether it shows anything.
    static bool shot(OnboardingView& view, const char* name)
    {
        for (int round = 0; round < 10; ++round) {
            const auto groups = Animator::shared().findChildren<QParallelAnimationGroup*>(Qt::FindDirectChildrenOnly);
            if (groups.isEmpty())
                break;
            for (QParallelAnimationGroup* group : groups)
                group->setCurrentTime(group->totalDuration());
            turns();
        }
        test::endFades(view);
        fit(view);
        // A fade's end leaves no opacity effect behind, so the grab draws the view as the
        // window does, an error line whose height changed included.
        for (QWidget* w : view.findChildren<QWidget*>())
            if (w->isVisible()) {
                EXPECT_FALSE(qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()) && Animator::alphaValue(w) == 1)
                    << name << ": " << quiven::kit::describeWidget(*w).toStdString();
            }
        return test::isDrawn(test::savePicture(view, name));
    }

    std::vector<std::string> opened;
};

}  // namespace

TEST_F(AccountViews, SignInStartsOnTheEmailFieldWithSkipAloneAndNeedsBothFields)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    auto* page = dynamic_cast<OnboardingSignInView*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().focusedField(), SignInModel::Field::email);
    EXPECT_EQ(footerIDs(view), std::vector<std::string>{"skip_action"});
    EXPECT_EQ(view.stepActions()[0].title, "Skip");
    auto* button = page->findChild<OnboardingButton*>("signIn");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shot(view, "onboarding-signin.png"));
    type(page, "email", "  ");
    EXPECT_FALSE(button->isEnabled());
    type(page, "password", " ");
    EXPECT_TRUE(button->isEnabled());
    // Blanks go as typed: the service is asked, and refuses them.
    mark();
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !button->isRunning(); }));
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_EQ(page->model().emailField(), "  ");
    EXPECT_EQ(page->errorRow()->message(), QStringLiteral("You have entered invalid credentials"));

    // The reset link opens its address; the account link leads to registration.
    page->findChild<QPushButton*>("forgotPassword")->click();
    EXPECT_EQ(opened, std::vector<std::string>{CLOUD_PASSWORD_RESET_URL_STRING()});
    page->findChild<QPushButton*>("createAccount")->click();
    EXPECT_EQ(onboarding->navigation().currentStep().type, Type::registerAccount);
    turns();
    EXPECT_NE(dynamic_cast<OnboardingRegisterView*>(view.page()), nullptr);
}

TEST_F(AccountViews, AFailedSignInShowsInvalidCredentialsUntilTyping)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    auto* page = dynamic_cast<OnboardingSignInView*>(view.page());
    ASSERT_NE(page, nullptr);
    type(page, "email", QString::fromLatin1(kAlice));
    type(page, "password", "Wr0ng-password!");
    mark();
    page->signInButton()->click();
    // While the sign-in runs the page takes no input and the footer is empty.
    EXPECT_TRUE(page->model().isSigningIn());
    EXPECT_TRUE(page->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view.stepActions().empty());
    QTest::keyClicks(entry(page, "email"), "x");
    EXPECT_EQ(page->model().emailField(), kAlice);
    ASSERT_TRUE(waitUntil([&] { return !page->signInButton()->isRunning(); }));
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_EQ(page->errorRow()->message(), QStringLiteral("You have entered invalid credentials"));
    EXPECT_EQ(footerIDs(view), std::vector<std::string>{"skip_action"});
    EXPECT_FALSE(page->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(entry(page, "email")->text(), QString::fromLatin1(kAlice));
    EXPECT_EQ(onboarding->navigation().currentStep().type, Type::signIn);
    EXPECT_TRUE(shot(view, "onboarding-signin-error.png"));
    // One more character empties the row, which keeps its height.
    const int rowHeight = page->errorRow()->height();
    type(page, "password", "?");
    EXPECT_EQ(page->errorRow()->message(), std::nullopt);
    turns();
    EXPECT_EQ(page->errorRow()->height(), rowHeight);

    // The right password signs in and moves to the next step.
    entry(page, "password")->clear();
    type(page, "password", QString::fromLatin1(kPassword));
    page->signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return onboarding->navigation().currentStep().type == Type::success; }));
    EXPECT_TRUE(onboarding->isSignIn);
}

TEST_F(AccountViews, RegisterStartsOnTheFirstNameAndSendsOneRegistrationForTwoPresses)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    go(view, Type::registerAccount);
    auto* page = dynamic_cast<OnboardingRegisterView*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().focusedField(), RegisterModel::Field::firstName);
    EXPECT_EQ(footerIDs(view), std::vector<std::string>{"skip_action"});
    EXPECT_TRUE(shot(view, "onboarding-register.png"));
    type(page, "firstName", "Ada");
    type(page, "lastName", "Vance");
    type(page, "org", "Field Unit");
    type(page, "email", "two-presses@example.com");
    auto* button = page->findChild<OnboardingButton*>("register");
    ASSERT_NE(button, nullptr);
    // A password short of the account's rules: the line names the first one unmet.
    type(page, "password", "longenough");
    type(page, "verifPassword", "longenough");
    ASSERT_TRUE(page->errorRow()->message().has_value());
    EXPECT_TRUE(page->errorRow()->message()->contains("a number"));
    entry(page, "password")->clear();
    entry(page, "verifPassword")->clear();
    type(page, "password", QString::fromLatin1(kPassword));
    type(page, "verifPassword", QString::fromLatin1(kPassword));
    EXPECT_EQ(page->errorRow()->message(), std::nullopt);
    EXPECT_FALSE(button->isEnabled());
    page->findChild<QCheckBox*>("telemetry")->click();
    page->findChild<QCheckBox*>("privacyAndCloudPolicy")->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(page->model().consents().optionalConsents, std::vector<OptionalConsents>{OptionalConsents::telemetry});

    mark();
    button->button()->click();
    button->button()->click();
    // While registering: no Skip, and no way back to sign-in.
    EXPECT_TRUE(view.stepActions().empty());
    auto* signIn = page->findChild<QPushButton*>("showSignIn");
    ASSERT_NE(signIn, nullptr);
    EXPECT_FALSE(signIn->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return onboarding->navigation().currentStep().type == Type::confirmationEmail; }));
    EXPECT_EQ(enrolments(), 1u);
    turns();
    EXPECT_NE(dynamic_cast<OnboardingConfirmationEmailView*>(view.page()), nullptr);
    EXPECT_TRUE(view.stepActions().empty());
}

TEST_F(AccountViews, AShortWindowKeepsTheRegistrationFieldsWholeAndScrollsToTheFocusedOne)
{
    // As high as a sheet on a main window 520 high: well short of the page's needs.
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    onboarding->advance(Type::registerAccount);
    turns();
    view.setFixedSize(450, 520);
    turns();
    auto* page = dynamic_cast<OnboardingRegisterView*>(view.page());
    ASSERT_NE(page, nullptr);
    // The window still asks for the whole page where it may grow.
    EXPECT_GT(view.fittingSize().height(), 800);
    const QRect shown = page->rect();
    for (const char* name : {"firstName", "lastName", "org", "email", "password", "verifPassword"}) {
        auto* field = page->findChild<LabeledFieldBase*>(name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_GE(field->height(), field->sizeHint().height()) << name;
        QLineEdit* edit = field->edit();
        EXPECT_GE(edit->height(), edit->sizeHint().height()) << name;
        // Reachable: taking the focus brings it into the part of the page that is drawn.
        edit->setFocus();
        turns();
        const QRect where(edit->mapTo(page, QPoint(0, 0)), edit->size());
        EXPECT_TRUE(page->formScroll()->viewport()->rect().contains(
            QRect(edit->mapTo(page->formScroll()->viewport(), QPoint(0, 0)), edit->size())))
            << name;
        EXPECT_TRUE(shown.contains(where)) << name;
    }
    OnboardingTitleText* agreement = page->agreementText();
    EXPECT_GE(agreement->height(), agreement->heightForWidth(agreement->width()));
    // The actions stay in view below the form.
    auto* button = page->registerButton();
    EXPECT_TRUE(shown.contains(QRect(button->mapTo(page, QPoint(0, 0)), button->size())));
    EXPECT_TRUE(test::isDrawn(test::savePicture(view, "onboarding-register-short.png")));
}

TEST_F(AccountViews, ARegistrationErrorShowsOnTheErrorLine)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    go(view, Type::registerAccount);
    auto* page = dynamic_cast<OnboardingRegisterView*>(view.page());
    ASSERT_NE(page, nullptr);
    type(page, "firstName", "Ada");
    type(page, "lastName", "Vance");
    type(page, "org", "Field Unit");
    type(page, "email", QString::fromLatin1(kAlice));
    type(page, "password", QString::fromLatin1(kPassword));
    type(page, "verifPassword", QString::fromLatin1(kPassword));
    page->agreementToggle()->click();
    page->registerButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->registerButton()->isRunning(); }));
    ASSERT_TRUE(page->errorRow()->message().has_value());
    EXPECT_FALSE(page->errorRow()->message()->isEmpty());
    EXPECT_EQ(footerIDs(view), std::vector<std::string>{"skip_action"});
    EXPECT_TRUE(page->signInLink()->isEnabled());
    EXPECT_EQ(onboarding->navigation().currentStep().type, Type::registerAccount);
    EXPECT_TRUE(shot(view, "onboarding-register-error.png"));

}

TEST_F(AccountViews, TheConfirmationPageWaitsAndAFailedRetrySaysSo)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    // Starting a flow forgets a kept registration: it comes after.
    registered("pages@example.com");
    go(view, Type::confirmationEmail);
    auto* page = dynamic_cast<OnboardingConfirmationEmailView*>(view.page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() >= 1; }));
    turns();
    EXPECT_TRUE(view.stepActions().empty());
    EXPECT_TRUE(page->titleLabel()->isVisible());
    EXPECT_TRUE(page->bodyLabel()->text().contains("pages@example.com"));
    EXPECT_TRUE(page->indicator()->isVisible());
    EXPECT_EQ(page->errorRow()->message(), std::nullopt);
    EXPECT_TRUE(shot(view, "onboarding-confirmation-waiting.png"));

    auto* retry = page->findChild<OnboardingButton*>("retryConfirmation");
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !retry->isRunning(); }));
    turns();
    EXPECT_EQ(page->errorRow()->message(),
              QString::fromStdString(ConfirmationEmailModel::notConfirmedText()));
    EXPECT_TRUE(shot(view, "onboarding-confirmation-error.png"));

    // Activated: the next automatic attempt moves the window on.
    ASSERT_FALSE(control({{"op", "activate"}, {"email", "pages@example.com"}}).contains("error"));
    ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() >= 1; }));
    time->advance(4s);
    ASSERT_TRUE(waitUntil([&] { return onboarding->navigation().currentStep().type == Type::success; }));
}

TEST_F(AccountViews, ADeviceTokenRegistrationShowsOnlyTheWaitingRowAndRetry)
{
    OnboardingView view(onboarding);
    show(view, {Type::signIn, Type::success});
    registered("token-view@example.com");
    OnboardingDeviceSetupState state = onboarding->deviceSetup();
    state.usedDeviceTokenForRegister = true;
    onboarding->setDeviceSetup(state);
    go(view, Type::confirmationEmail);
    auto* page = dynamic_cast<OnboardingConfirmationEmailView*>(view.page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->titleLabel()->isVisible());
    EXPECT_FALSE(page->bodyLabel()->isVisible());
    EXPECT_TRUE(page->waitingRow()->isVisible());
    EXPECT_TRUE(page->retryButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() >= 1; }));
}
