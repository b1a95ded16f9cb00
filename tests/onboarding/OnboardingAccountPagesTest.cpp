// The account pages' models over the real manager and account manager, against the mock cloud:
// the registration form's rules and what it sends, and the confirmation e-mail page's automatic
// check and Retry on a manual clock.
#include "OnboardingCloudFixture.h"

#include "onboarding/pages/ConfirmationEmailModel.h"
#include "onboarding/pages/RegisterModel.h"
#include "onboarding/pages/SignInModel.h"
#include "platform/defaults/Defaults.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using namespace std::chrono_literals;
using quiven::ConfirmationEmailModel;
using quiven::OnboardingStep;
using quiven::PasswordRequirement;
using quiven::RegisterModel;
using quiven::SignInModel;
using Field = RegisterModel::Field;

namespace {

using Steps = std::vector<std::optional<OnboardingStep::StepType>>;

// Runs the registration, sign-in and confirmation page models and judges them by the requests the
// mock cloud logged, the steps handed to the finish callback and the text shown. The confirmation
// tests first register an account through the manager, which keeps its address and password, and
// then open the page over it. Its pauses pass only when a test advances the manual clock. A pause
// begins after an answer has arrived, so a test waits for pausing() before it moves the clock;
// otherwise the step would be spent before the wait exists.
class AccountPages : public OnboardingCloudFixture {
protected:
    // Every finish of a page, in order.
    RegisterModel::Finish recorder()
    {
        // The callback keeps a pointer to the fixture, so pages may share one list. An entry
        // without a step means that the page finished and named no page to go to.
        return [this](std::optional<OnboardingStep::StepType> to) { finished.push_back(to); };
    }
    // The form filled and agreed, Register enabled.
    static void fill(RegisterModel& form, const std::string& email)
    {
        // Telemetry and marketing are left alone, so tests of the optional consents set them on
        // their own.
        form.setText(Field::firstName, "Ada");
        form.setText(Field::lastName, "Vance");
        form.setText(Field::org, "Field Unit");
        form.setText(Field::email, email);
        form.setText(Field::password, kPassword);
        form.setText(Field::verifPassword, kPassword);
        form.setPrivacyAndCloudPolicy(true);
    }
    std::vector<json> enrolments() { return sentUnder("/account/v2/qca/org/enroll/"); }
    size_t signInRequests() { return sentUnder("/v1/oidc/authorize").size(); }
    // A new account awaiting its confirmation, kept by the manager.
    void registered(const std::string& email)
    {
        quiven::ConsentsDTO consents;
        consents.servicesAgreement = true;
        auto result = run(onboarding->registerAccount(email, kPassword, consents, "Field Unit", {}));
        ASSERT_TRUE(result.has_value());
        // Marked last, so that the registration's own requests stay out of the counts a test makes
        // afterwards.
        mark();
    }
    void activate(const std::string& email)
    {
        ASSERT_FALSE(control({{"op", "activate"}, {"email", email}}).contains("error"));
    }
    // The automatic check waits in its pause.
    bool pausing() { return waitUntil([&] { return time->pendingCalls() >= 1; }); }

    Steps finished;
};

}  // namespace

TEST_F(AccountPages, RegisterNeedsEveryFieldTheAgreementAndTheAccountPasswordRules)
{
    RegisterModel form(onboarding, recorder());
    fill(form, "rules@example.com");
    EXPECT_TRUE(form.canRegister());
    EXPECT_EQ(form.validationMessage(), std::nullopt);
    form.setPrivacyAndCloudPolicy(false);
    EXPECT_FALSE(form.canRegister());
    form.setPrivacyAndCloudPolicy(true);
    // A blank counts as filled.
    form.setText(Field::firstName, " ");
    EXPECT_TRUE(form.canRegister());
    // Unlike the single blank above, an empty text does disable Register.
    form.setText(Field::org, "");
    EXPECT_FALSE(form.canRegister());
    form.setText(Field::org, "Field Unit");

    // The account's rules, the first one unmet named on the error line; the consents play no part.
    struct Case {
        const char* password;
        const char* named;  // none: acceptable
    };
    // "Sh0rt!" has six characters, a digit and a symbol, so only its length fails. "short" breaks
    // all three rules and is still named for its length alone, which shows that the length comes
    // first. Eight blanks are long enough and are named for the missing number.
    const Case cases[] = {
        {"Sh0rt!", "at least 8 characters"},
        {"short", "at least 8 characters"},
        {"NoDigits-here", "a number"},
        {"N0symbolsHere", "a symbol"},
        {"        ", "a number"},
        {"Corr3ct-horse!", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        form.setText(Field::password, c.password);
        // Both fields get the same text, so the mismatch message cannot stand in for the one about
        // the rules.
        form.setText(Field::verifPassword, c.password);
        EXPECT_EQ(form.canRegister(), c.named == nullptr);
        const auto message = form.validationMessage();
        if (c.named) {
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(message->rfind("Your password needs ", 0), 0u) << *message;
            EXPECT_NE(message->find(c.named), std::string::npos) << *message;
        } else {
            EXPECT_EQ(message, std::nullopt);
        }
    }
}

TEST_F(AccountPages, TheMismatchShowsWhileTypingAndAnInvalidAddressHidesIt)
{
    RegisterModel form(onboarding, recorder());
    fill(form, "mismatch@example.com ");
    form.setText(Field::verifPassword, std::string(kPassword) + "x");
    EXPECT_EQ(form.validationMessage(), "Entered passwords do not match.");
    EXPECT_FALSE(form.canRegister());
    form.setText(Field::verifPassword, kPassword);
    EXPECT_EQ(form.validationMessage(), std::nullopt);
    // The address still ends in a blank, yet Register is enabled: the form of the address is
    // judged on submitting, not while typing.
    ASSERT_TRUE(form.canRegister());

    // An address with a trailing blank is refused here: nothing is sent.
    form.setText(Field::verifPassword, std::string(kPassword) + "x");
    mark();
    run(form.submitRegistration());
    EXPECT_EQ(form.validationMessage(), "Email address is invalid.");
    EXPECT_EQ(form.loadingState(), RegisterModel::LoadingState::registerfailed);
    ASSERT_EQ(form.footerActions().size(), 1u);
    EXPECT_EQ(form.footerActions()[0].id, "skip_action");
    EXPECT_TRUE(enrolments().empty());
    EXPECT_TRUE(finished.empty());
    // Editing the address clears it; the mismatch takes its place.
    form.setText(Field::email, "mismatch@example.co");
    // The address error is stored and goes with the edit, while the mismatch is worked out from
    // the two password fields and so shows again by itself.
    EXPECT_EQ(form.errorState(), std::nullopt);
    EXPECT_EQ(form.validationMessage(), "Entered passwords do not match.");

    // A domain without a dot is refused the same way.
    form.setText(Field::email, "mismatch@example");
    // The passwords match again, which leaves the address as the only thing to refuse.
    form.setText(Field::verifPassword, kPassword);
    run(form.submitRegistration());
    EXPECT_EQ(form.validationMessage(), "Email address is invalid.");
    EXPECT_TRUE(enrolments().empty());
}

TEST_F(AccountPages, TheConsentsGoInTheirOrderAndTheTextsAsTyped)
{
    struct Case {
        bool telemetry;
        bool marketing;
        json optional;
    };
    // Telemetry comes before marketing when both are given. The brace lists become JSON arrays,
    // but an empty pair of braces would become null, so the first case needs json::array() to
    // match an empty list.
    const Case cases[] = {
        {false, false, json::array()},
        {true, false, {"device_telemetry"}},
        {false, true, {"marketing_comms"}},
        {true, true, {"device_telemetry", "marketing_comms"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.optional.dump());
        // The recorder's list belongs to the fixture and would otherwise carry the finish of the
        // case before.
        finished.clear();
        RegisterModel form(onboarding, recorder());
        // A new address for each case, so that none meets an account made by an earlier one.
        const std::string email = "consents-" + std::to_string(++n) + "@example.com";
        fill(form, email);
        // The blanks on both sides must arrive in org_name unchanged; the form does not trim.
        form.setText(Field::org, " Field Unit ");
        form.setTelemetry(c.telemetry);
        form.setMarketing(c.marketing);
        mark();
        // Starts before the registration and lasts to the end of the case, so the check for the
        // password covers what is logged during the whole run.
        platform::oslog::ScopedCapture capture;
        run(form.registerAccount());
        const auto sent = enrolments();
        ASSERT_EQ(sent.size(), 1u);
        const json body = json::parse(sent[0].value("body", "{}"), nullptr, false);
        EXPECT_EQ(body["consents"]["optional_consents"], c.optional) << body.dump();
        EXPECT_EQ(body["consents"]["services_agreement"], true);
        EXPECT_EQ(body["org_name"], " Field Unit ");
        EXPECT_EQ(body["full_name"], json({{"first_name", "Ada"}, {"last_name", "Vance"}}));
        EXPECT_EQ(finished, Steps{OnboardingStep::StepType::confirmationEmail});
        EXPECT_EQ(onboarding->confirmationEmailAddress(), email);
        EXPECT_EQ(form.loadingState(), std::nullopt);
        EXPECT_FALSE(capture.contains(kPassword));
    }
}

TEST_F(AccountPages, ARefusedRegistrationShowsItsTextAndKeepsTheForm)
{
    RegisterModel form(onboarding, recorder());
    // An account with this address already exists, as other tests sign in with it, so the service
    // refuses the registration.
    fill(form, kAlice);
    // Switched on because fill does not touch it: if it is still on after the refusal, the form
    // was kept and not filled anew.
    form.setTelemetry(true);
    run(form.registerAccount());
    ASSERT_TRUE(form.errorState().has_value());
    EXPECT_EQ(form.errorState()->kind, RegisterModel::ConnectError::Kind::genericError);
    EXPECT_FALSE(form.errorState()->message.empty());
    EXPECT_EQ(form.validationMessage(), form.errorState()->message);
    EXPECT_EQ(form.loadingState(), std::nullopt);
    EXPECT_EQ(form.text(Field::email), kAlice);
    EXPECT_TRUE(form.telemetry());
    EXPECT_TRUE(finished.empty());
    // Editing the address keeps a refusal of the service.
    form.setText(Field::email, "refused-then@example.com");
    // The invalid-address error goes when the address is edited, but this one came from the
    // service and stays until the next attempt.
    EXPECT_TRUE(form.errorState().has_value());
    // The next attempt succeeds and moves on.
    run(form.registerAccount());
    EXPECT_EQ(finished, Steps{OnboardingStep::StepType::confirmationEmail});
}

TEST_F(AccountPages, TheSignInLinkIsWithheldWhileARegistrationRuns)
{
    RegisterModel form(onboarding, recorder());
    form.appeared();
    EXPECT_EQ(form.focusedField(), Field::firstName);
    fill(form, "link@example.com");
    mark();
    std::optional<bool> done;
    auto pressing = [&]() -> QCoro::Task<void> {
        co_await form.registerAccount();
        done = true;
    }();
    // A QCoro task runs at once up to its first suspension, so the registration is already under
    // way here, without any events served.
    ASSERT_TRUE(form.isRegistering());
    EXPECT_TRUE(form.footerActions().empty());
    EXPECT_FALSE(form.canShowSignIn());
    // Must have no effect now. The check of finished below proves it, since a signIn entry would
    // stand before confirmationEmail.
    form.showSignIn();
    // A second press while the first runs sends nothing more.
    run(form.registerAccount());
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    EXPECT_EQ(enrolments().size(), 1u);
    EXPECT_EQ(finished, Steps{OnboardingStep::StepType::confirmationEmail});
    EXPECT_TRUE(form.canShowSignIn());
    form.showSignIn();
    // The same call that was ignored during the registration now adds its step.
    EXPECT_EQ(finished, (Steps{OnboardingStep::StepType::confirmationEmail, OnboardingStep::StepType::signIn}));
}

TEST_F(AccountPages, AnyFailedSignInReadsAsInvalidCredentialsAndTypingClearsIt)
{
    SignInModel page(onboarding, recorder());
    page.appeared();
    EXPECT_EQ(page.focusedField(), SignInModel::Field::email);
    page.setEmailField(kAlice);
    // An address without a password is not enough.
    EXPECT_FALSE(page.canSignIn());
    page.setPasswordField("Wr0ng-password!");
    ASSERT_TRUE(page.canSignIn());
    // The service failing outright reads the same as a wrong password.
    for (bool serverDown : {false, true}) {
        SCOPED_TRACE(serverDown);
        if (serverDown)
            inject({{"route", "POST /v1/oidc/authorize"}, {"kind", "status"}, {"status", 500},
                    {"error_class", "InternalError"}});
        run(page.signIn());
        EXPECT_EQ(page.errorMessage(), "You have entered invalid credentials");
        EXPECT_EQ(page.loadingState(), std::nullopt);
        ASSERT_EQ(page.footerActions().size(), 1u);
        EXPECT_EQ(page.footerActions()[0].title, "Skip");
        EXPECT_EQ(page.emailField(), kAlice);
        EXPECT_TRUE(finished.empty());
    }
    // One character more is enough to clear the error; the text need not be right.
    page.setPasswordField(std::string("Wr0ng-password!") + "?");
    EXPECT_EQ(page.errorState(), std::nullopt);
    page.setPasswordField(kPassword);
    run(page.signIn());
    EXPECT_EQ(page.errorState(), std::nullopt);
    // Success finishes the page without naming a step, unlike registration, which names the
    // confirmation page.
    EXPECT_EQ(finished, Steps{std::nullopt});
    EXPECT_TRUE(onboarding->isSignIn);
}

TEST_F(AccountPages, AnActivationWhileTheConfirmationPageIsOpenFinishesAtTheNextAttempt)
{
    registered("activated@example.com");
    ConfirmationEmailModel page(onboarding, recorder());
    // Already true before appeared, so the page does not show its idle state first.
    EXPECT_TRUE(page.isCheckingConfirmation());
    page.appeared();
    EXPECT_TRUE(page.footerActions().empty());
    EXPECT_EQ(page.displayedEmailAddress(), "activated@example.com");
    EXPECT_NE(page.bodyText().find("activated@example.com"), std::string::npos);
    ASSERT_TRUE(pausing());
    // The first attempt goes out as soon as the page appears; the clock has not moved yet.
    EXPECT_EQ(signInRequests(), 1u);
    activate("activated@example.com");
    // The pause is 4 seconds: at 3999 ms there is still one request, and the last millisecond
    // brings the second, which finds the account activated.
    time->advance(3999ms);
    EXPECT_EQ(signInRequests(), 1u);
    time->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, Steps{std::nullopt});
    EXPECT_EQ(signInRequests(), 2u);
    EXPECT_FALSE(page.isCheckingConfirmation());
    // Success empties the kept address and password, so no later page tries them again.
    EXPECT_EQ(onboarding->confirmationEmailAddress(), "");
    EXPECT_EQ(onboarding->confirmationEmailPassword(), "");
    // The signed-in account's address takes the kept one's place: nothing starts again.
    page.managerChanged();
    EXPECT_EQ(page.displayedEmailAddress(), "activated@example.com");
    EXPECT_TRUE(quietNow());
    EXPECT_EQ(signInRequests(), 2u);
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(AccountPages, ADeviceTokenRegistrationHidesTitleAndBodyAndTheCheckRuns)
{
    registered("token@example.com");
    // The state is read, one flag is changed and the whole is written back, so the other fields
    // keep their values. This comes before the page is built, which shows the flag's effect at
    // once.
    quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
    state.usedDeviceTokenForRegister = true;
    onboarding->setDeviceSetup(state);
    ConfirmationEmailModel page(onboarding, recorder());
    EXPECT_FALSE(page.showsTitleAndBody());
    page.appeared();
    ASSERT_TRUE(pausing());
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_TRUE(page.isCheckingConfirmation());
}

TEST_F(AccountPages, WithoutAKeptAddressTheSignedInAccountsIsShown)
{
    // Signs in without registering first, so the manager keeps no address and the page has to fall
    // back on the account's.
    signIn(kAlice);
    ConfirmationEmailModel page(onboarding, recorder());
    EXPECT_EQ(page.displayedEmailAddress(), kAlice);
    EXPECT_NE(page.bodyText().find(kAlice), std::string::npos);
    EXPECT_TRUE(page.showsTitleAndBody());
}

TEST_F(AccountPages, ClosingThePageEndsTheWaitAtOnce)
{
    registered("closing@example.com");
    // Counted before the page exists, so getting back to this number needs both the page and its
    // check to let go of the manager.
    const long before = onboarding.use_count();
    {
        ConfirmationEmailModel page(onboarding, recorder());
        page.appeared();
        ASSERT_TRUE(pausing());
        EXPECT_GT(onboarding.use_count(), before);
    }
    // No clock moved: the check let go of the manager all the same.
    ASSERT_TRUE(waitUntil([&] { return onboarding.use_count() == before; }));
    activate("closing@example.com");
    // Ten seconds cover two pauses of 4. With the account now activated, a check still alive would
    // send a request and finish the page.
    time->advance(10s);
    EXPECT_TRUE(quietNow());
    EXPECT_EQ(signInRequests(), 1u);
    EXPECT_TRUE(finished.empty());
    // The kept credentials wait for another page.
    EXPECT_EQ(onboarding->confirmationEmailAddress(), "closing@example.com");
}

TEST_F(AccountPages, RetryMakesOneAttemptAtOnceAndTheAutomaticCheckKeepsItsCadence)
{
    registered("retry@example.com");
    ConfirmationEmailModel page(onboarding, recorder());
    std::vector<std::optional<std::string>> messages;
    // Notes the message at every change, because a message that is cleared and set again within
    // one Retry could not be seen from its final value.
    page.onChange = [&] { messages.push_back(page.confirmationErrorMessage()); };
    page.appeared();
    ASSERT_TRUE(pausing());
    ASSERT_EQ(signInRequests(), 1u);

    // Pressed during the pause: one attempt at once, the pause cut short.
    run(page.retryConfirmation());
    // One request from the page's opening and one from Retry, with the clock still at its start.
    EXPECT_EQ(signInRequests(), 2u);
    EXPECT_EQ(page.confirmationErrorMessage(), ConfirmationEmailModel::notConfirmedText());
    EXPECT_TRUE(page.isCheckingConfirmation());
    // The automatic check waits a whole pause before its next attempt.
    ASSERT_TRUE(waitUntil([&] { return !page.isRetrying(); }));
    time->advance(3999ms);
    EXPECT_EQ(signInRequests(), 2u);
    time->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return signInRequests() == 3u; }));

    // The next Retry clears the message before its attempt, and shows it again after a failure.
    messages.clear();
    run(page.retryConfirmation());
    // At least one change for the clearing and one for the new failure; more are allowed.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), std::nullopt);
    EXPECT_EQ(page.confirmationErrorMessage(), ConfirmationEmailModel::notConfirmedText());

    // Activated: the next Retry finishes the page, once.
    activate("retry@example.com");
    run(page.retryConfirmation());
    EXPECT_EQ(finished, Steps{std::nullopt});
    // Two more pauses' worth of time, then another Retry: neither may finish the page a second
    // time, as that would move the user on twice.
    time->advance(8s);
    EXPECT_TRUE(quietNow());
    run(page.retryConfirmation());
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(AccountPages, RetryWaitsForAnAutomaticAttemptUnderWay)
{
    registered("under-way@example.com");
    ConfirmationEmailModel page(onboarding, recorder());
    // The first automatic attempt has been sent and waits for its answer.
    page.appeared();
    std::optional<bool> retried;
    auto pressing = [&]() -> QCoro::Task<void> {
        co_await page.retryConfirmation();
        retried = true;
    }();
    // The task has run to its first suspension, so Retry counts as running although its own
    // request still waits behind the automatic one.
    EXPECT_TRUE(page.isRetrying());
    ASSERT_TRUE(waitUntil([&] { return retried.has_value(); }));
    // That attempt, then Retry's own; the automatic check then waits out a pause.
    EXPECT_EQ(signInRequests(), 2u);
    ASSERT_TRUE(pausing());
    // The automatic check is in its pause and the clock stands still, so the count must stay at 2.
    EXPECT_TRUE(quietNow());
    EXPECT_EQ(signInRequests(), 2u);
    EXPECT_EQ(page.confirmationErrorMessage(), ConfirmationEmailModel::notConfirmedText());
    EXPECT_TRUE(finished.empty());
}

TEST_F(AccountPages, TheAutomaticCheckEndsAtItsBoundAndSaysSo)
{
    registered("bound@example.com");
    // Set before the page is built and its check starts, so that the bound of 10 is in force from
    // the first attempt.
    platform::defaults::Defaults::standard().set(quiven::OnboardingManager::confirmationTimeoutKey,
                                                 platform::defaults::Value(10));
    ConfirmationEmailModel page(onboarding, recorder());
    page.appeared();
    // Attempts at 0, 4 and 8 s; the next pause would end past the bound.
    for (int pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(pausing());
        time->advance(4s);
    }
    // Becomes true without another step of the clock, as the check stops instead of sitting out
    // the rest of its time.
    ASSERT_TRUE(waitUntil([&] { return !page.isCheckingConfirmation(); }));
    // The defaults are shared by the whole process, so the short bound is taken out before it can
    // reach the Retry below or another test.
    platform::defaults::Defaults::standard().remove(quiven::OnboardingManager::confirmationTimeoutKey);
    EXPECT_EQ(signInRequests(), 3u);
    EXPECT_EQ(page.confirmationErrorMessage(), ConfirmationEmailModel::notConfirmedText());
    EXPECT_TRUE(finished.empty());
    // Retry checks again and starts the automatic check anew.
    activate("bound@example.com");
    run(page.retryConfirmation());
    // The page is still usable after giving up: Retry's attempt finds the account activated and
    // finishes it.
    EXPECT_EQ(finished, Steps{std::nullopt});
}
