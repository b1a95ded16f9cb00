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
    default:
        return {};
    }
}

}  // namespace

struct RegisterModel::State {
    std::weak_ptr<OnboardingManager> manager;
    Finish finish;
    RegisterModel* owner = nullptr;
    std::array<std::string, kFieldCount> texts;
    bool telemetry = false;
    bool marketing = false;
    bool privacyAndCloudPolicy = false;
    std::optional<Field> focusedField;
    std::optional<LoadingState> loadingState;
    std::optional<ConnectError> errorState;
    std::vector<OnboardingStepAction> footerActions;

    ~State()
    {
        wipeText(text(Field::password));
        wipeText(text(Field::verifPassword));
    }

    std::string& text(Field field) { return texts[static_cast<size_t>(field)]; }
    const std::string& text(Field field) const { return texts[static_cast<size_t>(field)]; }

    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    void setFooterActions() { footerActions = {AccountPageTexts::skipAction()}; }
    // Writes the loading state and reacts to a change of it: no Skip while registering.
    void setLoadingState(std::optional<LoadingState> value)
    {
        if (loadingState == value)
            return;
        loadingState = value;
        if (value == LoadingState::registering)
            footerActions.clear();
        else
            setFooterActions();
    }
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
        if (state->loadingState == LoadingState::registering)
            co_return;
        state->setLoadingState(LoadingState::registering);
        state->changed();
        if (!isValidEmail(state->text(Field::email))) {
            state->errorState = ConnectError::invalidEmail();
            state->setLoadingState(LoadingState::registerfailed);
            state->changed();
            co_return;
        }
        auto manager = state->manager.lock();
        if (!manager) {
            state->setLoadingState(std::nullopt);
            state->changed();
            co_return;
        }
        QCoro::Task<OnboardingManager::RegisterResult> registering =
            manager->registerAccount(state->text(Field::email), state->text(Field::password), state->consents(),
                                     state->text(Field::org), state->contactName());
        manager.reset();
        const OnboardingManager::RegisterResult result = co_await std::move(registering);
        // The page went meanwhile: the registration is complete in the manager; no step moves.
        if (!state->owner)
            co_return;
        if (result) {
            state->setLoadingState(std::nullopt);
            state->changed();
            if (state->finish)
                state->finish(OnboardingStep::StepType::confirmationEmail);
            co_return;
        }
        // One update: observers see only the end state.
        state->setLoadingState(LoadingState::registerfailed);
        state->errorState = ConnectError::generic(cloudFailureText(result.error()));
        state->setLoadingState(std::nullopt);
        state->changed();
    }
};

RegisterModel::RegisterModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->finish = std::move(finish);
    state_->owner = this;
}

RegisterModel::~RegisterModel() { state_->owner = nullptr; }

const std::string& RegisterModel::text(Field field) const { return state_->text(field); }

void RegisterModel::setText(Field field, std::string value)
{
    std::string& kept = state_->text(field);
    if (kept == value)
        return;
    if (field == Field::password || field == Field::verifPassword)
        wipeText(kept);
    kept = std::move(value);
    if (field == Field::email && state_->errorState == ConnectError::invalidEmail())
        state_->errorState.reset();
    state_->changed();
}

bool RegisterModel::telemetry() const { return state_->telemetry; }
bool RegisterModel::marketing() const { return state_->marketing; }
bool RegisterModel::privacyAndCloudPolicy() const { return state_->privacyAndCloudPolicy; }

void RegisterModel::setTelemetry(bool on)
{
    if (std::exchange(state_->telemetry, on) != on)
        state_->changed();
}

void RegisterModel::setMarketing(bool on)
{
    if (std::exchange(state_->marketing, on) != on)
        state_->changed();
}

void RegisterModel::setPrivacyAndCloudPolicy(bool on)
{
    if (std::exchange(state_->privacyAndCloudPolicy, on) != on)
        state_->changed();
}

const std::optional<RegisterModel::Field>& RegisterModel::focusedField() const { return state_->focusedField; }

void RegisterModel::setFocusedField(std::optional<Field> field)
{
    if (field == state_->focusedField)
        return;
    state_->focusedField = field;
    state_->changed();
}

const std::optional<RegisterModel::LoadingState>& RegisterModel::loadingState() const { return state_->loadingState; }
const std::optional<RegisterModel::ConnectError>& RegisterModel::errorState() const { return state_->errorState; }
const std::vector<OnboardingStepAction>& RegisterModel::footerActions() const { return state_->footerActions; }

std::optional<std::string> RegisterModel::errorMessage() const
{
    if (!state_->errorState)
        return std::nullopt;
    if (state_->errorState->kind == ConnectError::Kind::invalidEmail)
        return L10n::text("ONBOARDING_REGISTER_INVALID_EMAIL", "Email address is invalid.", "Invalid email address");
    return state_->errorState->message;
}

std::vector<PasswordRequirement> RegisterModel::unmetPasswordRequirements() const
{
    return PasswordPolicy::account().unmetRequirements(state_->text(Field::password), state_->text(Field::verifPassword));
}

std::optional<std::string> RegisterModel::validationMessage() const
{
    if (auto message = errorMessage())
        return message;
    const std::string& password = state_->text(Field::password);
    if (password.empty())
        return std::nullopt;
    const std::vector<PasswordRequirement> unmet = unmetPasswordRequirements();
    if (!state_->text(Field::verifPassword).empty() && contains(unmet, PasswordRequirement::matches))
        return L10n::text("ONBOARDING_REGISTER_PASSWORD_MISMATCH", "Entered passwords do not match.",
                          "Passwords must match");
    // The account's rules, which the service enforces too: said here, before anything is sent.
    for (PasswordRequirement r : unmet)
        if (r != PasswordRequirement::matches)
            return L10n::text("ONBOARDING_REGISTER_PASSWORD_REQUIREMENTS", "Your password needs %@.",
                              "The argument names one password rule", {ruleText(r)});
    return std::nullopt;
}

bool RegisterModel::canRegister() const
{
    const State& s = *state_;
    for (const std::string& t : s.texts)
        if (t.empty())
            return false;
    return s.text(Field::password) == s.text(Field::verifPassword) && unmetPasswordRequirements().empty() &&
           s.privacyAndCloudPolicy;
}

bool RegisterModel::isRegistering() const { return state_->loadingState == LoadingState::registering; }
ConsentsDTO RegisterModel::consents() const { return state_->consents(); }
ContactNameDTO RegisterModel::contactName() const { return state_->contactName(); }

void RegisterModel::appeared()
{
    state_->focusedField = Field::firstName;
    state_->setFooterActions();
    state_->changed();
}

QCoro::Task<void> RegisterModel::registerAccount()
{
    state_->focusedField.reset();
    state_->changed();
    return State::submit(state_);
}

QCoro::Task<void> RegisterModel::submitRegistration() { return State::submit(state_); }

void RegisterModel::showSignIn()
{
    // A registration under way finishes this page itself; leaving meanwhile would have its late
    // result move the window away from wherever the user went.
    if (isRegistering())
        return;
    state_->focusedField.reset();
    state_->changed();
    if (state_->finish)
        state_->finish(OnboardingStep::StepType::signIn);
}

void RegisterModel::setFooterActions()
{
    state_->setFooterActions();
    state_->changed();
}

}  // namespace quiven
