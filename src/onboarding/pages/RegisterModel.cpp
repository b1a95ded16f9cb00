/*
 * Keeps the registration form and runs the registration as a coroutine on a state block shared
 * with the page. Setters store a value and publish only real changes; the error line, the unmet
 * rules and canRegister are computed from the stored texts at each call. submit checks the
 * address, hands the form to the manager, and then either finishes the page with the confirmation
 * e-mail step or shows the failure text. Because the coroutine owns a share of the block, the form
 * stays valid until the request ends, even if the page goes first.
 */
#include "onboarding/pages/RegisterModel.h"

#include "cloud/api/CloudFailureText.h"
#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/WipedText.h"
#include "onboarding/pages/AccountPageTexts.h"
#include "security/EmailCheck.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quiven {

namespace {

// Must equal the number of Field enumerators, since their values index the text array: email is 0
// and lastName is 5. A seventh field without a larger count would index past the end.
constexpr size_t kFieldCount = 6;

bool contains(const std::vector<PasswordRequirement>& list, PasswordRequirement r)
{
    return std::find(list.begin(), list.end(), r) != list.end();
}

// The words for one account password rule, as the requirement line names it.
std::string ruleText(PasswordRequirement requirement)
{
    switch (requirement) {
    case PasswordRequirement::length:
        return L10n::text("ONBOARDING_REGISTER_PASSWORD_RULE_LENGTH", "at least 8 characters", "");
    case PasswordRequirement::number:
        return L10n::text("ONBOARDING_REGISTER_PASSWORD_RULE_NUMBER", "a number", "");
    case PasswordRequirement::symbol:
        return L10n::text("ONBOARDING_REGISTER_PASSWORD_RULE_SYMBOL",
                          "a symbol (a character that is neither a letter nor a digit)", "");
    // The matches rule has no words here; validationMessage reports it with a sentence of its own
    // and skips it before calling this.
    default:
        return {};
    }
}

}  // namespace

struct RegisterModel::State : Core {
    State() : Core(LoadingState::registering, LoadingState::registerfailed) {}
    // Runs when the last holder lets go, be it the model or a running submit, so the passwords
    // stay readable during a request and are overwritten before their memory is released.
    ~State()
    {
        wipeText(text(Field::password));
        wipeText(text(Field::verifPassword));
    }

    std::array<std::string, kFieldCount> texts;
    bool telemetry = false;
    bool marketing = false;
    bool privacyAndCloudPolicy = false;

    std::string& text(Field field) { return texts[static_cast<size_t>(field)]; }
    const std::string& text(Field field) const { return texts[static_cast<size_t>(field)]; }

    // The agreement is a flag of its own; the optional consents are listed only when given, so
    // with neither ticked the list is empty.
    ConsentsDTO consents() const
    {
        ConsentsDTO out;
        out.servicesAgreement = privacyAndCloudPolicy;
        if (telemetry)
            out.optionalConsents.push_back(OptionalConsents::telemetry);
        if (marketing)
            out.optionalConsents.push_back(OptionalConsents::marketing);
        return out;
    }
    ContactNameDTO contactName() const
    {
        ContactNameDTO out;
        out.firstName = text(Field::firstName);
        out.lastName = text(Field::lastName);
        return out;
    }

    static QCoro::Task<void> submit(std::shared_ptr<State> state)
    {
        // One registration at a time, however the presses come.
        if (state->isRunning())
            co_return;
        // Set before the first wait, so a second press finds a registration running and returns
        // above.
        state->setLoadingState(LoadingState::registering);
        state->changed();
        // A malformed address ends here as a failed attempt, and the manager is not called.
        if (!isValidEmail(state->text(Field::email))) {
            state->errorState = ConnectError::invalidEmail();
            state->setLoadingState(LoadingState::registerfailed);
            state->changed();
            co_return;
        }
        auto manager = state->manager.lock();
        if (!manager) {
            // Without a manager there is nothing to report, but the loading state must be taken
            // back, or the page would stay registering with the sign-in link withheld.
            state->setLoadingState(std::nullopt);
            state->changed();
            co_return;
        }
        QCoro::Task<OnboardingManager::RegisterResult> registering =
            manager->registerAccount(state->text(Field::email), state->text(Field::password), state->consents(),
                                     state->text(Field::org), state->contactName());
        // The request has already started, so the strong pointer is dropped and this coroutine
        // does not keep the manager alive while it waits.
        manager.reset();
        const OnboardingManager::RegisterResult result = co_await std::move(registering);
        // The page went meanwhile: the registration is complete in the manager; no step moves.
        if (state->pageGone())
            co_return;
        if (result)
            state->succeeded(OnboardingStep::StepType::confirmationEmail);
        else
            state->failedWith(ConnectError::generic(cloudFailureText(result.error())));
    }
};

RegisterModel::RegisterModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : AccountForm(std::make_shared<State>(), std::move(manager), std::move(finish))
{
}

// Holds because the constructor always passes a State to AccountForm; the pointer casts further
// down rely on the same.
RegisterModel::State& RegisterModel::state() const { return static_cast<State&>(*core_); }

const std::string& RegisterModel::text(Field field) const { return state().text(field); }

void RegisterModel::setText(Field field, std::string value)
{
    std::string& kept = state().text(field);
    // Writing back the same text neither notifies nor clears an error, so a view that echoes its
    // value cannot loop.
    if (kept == value)
        return;
    // The old password is overwritten first, since move assignment may release its buffer with the
    // characters still in it.
    if (field == Field::password || field == Field::verifPassword)
        wipeText(kept);
    kept = std::move(value);
    // Comparing with a fresh invalidEmail works because equality ignores the message for that
    // kind. Other errors stay, as a new address does not answer them.
    if (field == Field::email && state().errorState == ConnectError::invalidEmail())
        state().errorState.reset();
    state().changed();
}

bool RegisterModel::telemetry() const { return state().telemetry; }
bool RegisterModel::marketing() const { return state().marketing; }
bool RegisterModel::privacyAndCloudPolicy() const { return state().privacyAndCloudPolicy; }

void RegisterModel::setTelemetry(bool on)
{
    // exchange returns the former value, so listeners hear only about a real flip; the two setters
    // below work the same way.
    if (std::exchange(state().telemetry, on) != on)
        state().changed();
}

void RegisterModel::setMarketing(bool on)
{
    if (std::exchange(state().marketing, on) != on)
        state().changed();
}

void RegisterModel::setPrivacyAndCloudPolicy(bool on)
{
    if (std::exchange(state().privacyAndCloudPolicy, on) != on)
        state().changed();
}

// The invalid-address text is looked up at each read, while a generic error carries the text made
// when the request failed.
std::optional<std::string> RegisterModel::errorMessage() const
{
    if (!state().errorState)
        return std::nullopt;
    if (state().errorState->kind == ConnectError::Kind::invalidEmail)
        return L10n::text("ONBOARDING_REGISTER_INVALID_EMAIL", "Email address is invalid.", "Invalid email address");
    return state().errorState->message;
}

// Both passwords go in, so the result can contain the matches rule next to the rules for the
// password itself.
std::vector<PasswordRequirement> RegisterModel::unmetPasswordRequirements() const
{
    return PasswordPolicy::account().unmetRequirements(state().text(Field::password), state().text(Field::verifPassword));
}

std::optional<std::string> RegisterModel::validationMessage() const
{
    if (auto message = errorMessage())
        return message;
    const std::string& password = state().text(Field::password);
    // An untouched password shows no complaint, though canRegister is still false because a field
    // is empty.
    if (password.empty())
        return std::nullopt;
    const std::vector<PasswordRequirement> unmet = unmetPasswordRequirements();
    // A mismatch counts only once the second field has text. With matches and number unmet and
    // that field empty, this is passed over, the loop skips matches, and the line reads "Your
    // password needs a number."
    if (!state().text(Field::verifPassword).empty() && contains(unmet, PasswordRequirement::matches))
        return L10n::text("ONBOARDING_REGISTER_PASSWORD_MISMATCH", "Entered passwords do not match.",
                          "Passwords must match");
    // The account's rules, which the service enforces too: said here, before anything is sent.
    for (PasswordRequirement r : unmet)
        if (r != PasswordRequirement::matches)
            return L10n::text("ONBOARDING_REGISTER_PASSWORD_REQUIREMENTS", "Your password needs %@.",
                              "The argument names one password rule", {ruleText(r)});
    return std::nullopt;
}

// Every text counts, the organisation included. A running registration is not considered here;
// submit itself drops a second press.
bool RegisterModel::canRegister() const
{
    const State& s = state();
    for (const std::string& t : s.texts)
        if (t.empty())
            return false;
    return s.text(Field::password) == s.text(Field::verifPassword) && unmetPasswordRequirements().empty() &&
           s.privacyAndCloudPolicy;
}

bool RegisterModel::isRegistering() const { return state().loadingState == LoadingState::registering; }
ConsentsDTO RegisterModel::consents() const { return state().consents(); }
ContactNameDTO RegisterModel::contactName() const { return state().contactName(); }

void RegisterModel::appeared() { state().appeared(Field::firstName); }

// Clears and publishes the focus before submitting; submitRegistration leaves the focus alone.
// Both end in the same guarded submit.
QCoro::Task<void> RegisterModel::registerAccount()
{
    core_->focusedField.reset();
    core_->changed();
    return State::submit(std::static_pointer_cast<State>(core_));
}

QCoro::Task<void> RegisterModel::submitRegistration() { return State::submit(std::static_pointer_cast<State>(core_)); }

void RegisterModel::showSignIn()
{
    // A registration under way finishes this page itself; leaving meanwhile would have its late
    // result move the window away from wherever the user went.
    if (isRegistering())
        return;
    core_->leaveFor(OnboardingStep::StepType::signIn);
}

void RegisterModel::setFooterActions() { resetFooterActions(); }

}  // namespace quiven
