/*
 * Holds the device configuration page's fields, decides when Initialize is enabled, and runs the
 * set-up sequence on the manager. The data lives in a shared State to which the page's methods
 * forward; a running sequence holds it too and can end after the page is gone. Setters and manager
 * changes rebuild the footer or just notify, and both reach the page's onChange. A click goes
 * through start, which queues run; run awaits the manager's steps in turn and ends in fail or in
 * the finish callback. appeared has to come before managerChanged, which compares against what
 * appeared remembered.
 */
#include "onboarding/pages/ConfigureDeviceModel.h"

#include "foundation/L10n.h"
#include "deviceaccount/registration/CloudRequestError.h"
#include "onboarding/OnboardingManager.h"
#include "platform/dispatch/Dispatch.h"
#include "telemetry/senders/Vorcast.h"

#include <QtCore/QString>

#include <algorithm>
#include <string_view>
#include <utility>

namespace quiven {

namespace {

// Strips whitespace at both ends but not inside, through QString so that Unicode spaces count too:
// "  Studio A " becomes "Studio A", and a text of spaces alone becomes empty.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// Outlives the page while a sequence runs. The manager is held weakly; once it is gone, the
// getters below answer no plan, an empty project list and not loading.
struct ConfigureDeviceModel::State {
    std::weak_ptr<OnboardingManager> manager;
    Finish finish;
    // Not owned. The page sets it in its constructor and clears it in its destructor, after which
    // changed() does nothing.
    ConfigureDeviceModel* owner = nullptr;

    std::string deviceName;
    std::string passwordField;
    std::string verifPasswordField;
    bool saveInKeychain = true;
    // headerTag stands for no project chosen.
    std::string selectedProjectId = headerTag;
    std::string projectName;
    std::vector<OnboardingStepAction> footerActions;
    std::optional<Field> focusedField;
    std::optional<ConfigureError> errorState;
    // From the click that starts a sequence to the sequence's end.
    bool running = false;
    // Counts the calls of updateFooterActions; the direct clearing of the footer in run is not
    // counted.
    int footerBuilds = 0;

    // What the last look at the manager saw (the changes that rebuild the footer or sync).
    bool observed = false;
    // Kept in list order, so {a, b} turning into {b, a} counts as a change too.
    std::vector<std::string> seenIds;
    bool seenProjectsLoading = false;
    std::optional<SetupPlan> seenPlan;
    bool seenLoading = false;

    void changed()
    {
        if (owner && owner->onChange)
            owner->onChange();
    }
    std::shared_ptr<OnboardingManager> lockManager() const { return manager.lock(); }
    std::optional<SetupPlan> plan() const
    {
        auto m = lockManager();
        return m ? m->deviceSetup().chosenPlan : std::nullopt;
    }
    OnboardingProjectsState projects() const
    {
        auto m = lockManager();
        return m ? m->projects() : OnboardingProjectsState{};
    }
    bool loading() const
    {
        auto m = lockManager();
        return m && m->isLoading();
    }
    std::optional<OnboardingProject> selectedProject() const
    {
        // The range is a member of the temporary that projects() returns, and C++ keeps that
        // temporary alive for the whole loop. The result is a copy, so it does not depend on it
        // afterwards.
        for (const OnboardingProject& p : projects().items)
            if (p.id == selectedProjectId)
                return p;
        return std::nullopt;
    }
    std::vector<PasswordRequirement> unmet() const
    {
        // The confirmation goes in as well, so the list can hold `matches`, for which
        // passwordRequirementsText has no phrase.
        return PasswordPolicy::device().unmetRequirements(passwordField, verifPasswordField);
    }
    bool canInitialize() const
    {
        const std::optional<SetupPlan> p = plan();
        if (!p)
            return false;
        switch (*p) {
        case SetupPlan::basic:
            return !deviceName.empty();
        case SetupPlan::quick:
        case SetupPlan::secure:
            // The listed requirements guide, they do not gate: the device judges the password,
            // and its refusal comes back as the step's error.
            return !deviceName.empty() && !passwordField.empty() && passwordField == verifPasswordField;
        case SetupPlan::managed: {
            const OnboardingProjectsState list = projects();
            // Checked before the empty case: while the list is loading, an empty one does not yet
            // mean that a project has to be created.
            if (list.isLoading)
                return false;
            // The new project's name must have something left after trimming, because
            // resolveProjectID creates the project under the trimmed name.
            if (list.items.empty())
                return !deviceName.empty() && !trimmed(projectName).empty();
            // The id must also still be listed: with b selected and the list down to {a, c}, the
            // answer is false until the selection is synced or changed.
            return !deviceName.empty() && selectedProjectId != headerTag && selectedProject().has_value();
        }
        }
        return false;
    }
    std::string initializeTitle() const
    {
        // The temporary shared pointer lives until the call returns, so the raw pointer stays
        // valid during it. It is null when the manager is gone.
        switch (currentDeviceType(lockManager().get())) {
        case DeviceType::dorvex:
            return L10n::text("ONBOARDING_CONFIGURE_INITIALIZE_DORVEX", "Initialize Dorvex", "");
        case DeviceType::tessuk:
            return L10n::text("ONBOARDING_CONFIGURE_INITIALIZE_TESSUK", "Initialize Tessuk", "");
        case DeviceType::unknown:
            break;
        }
        return L10n::text("ONBOARDING_CONFIGURE_INITIALIZE_GENERIC", "Initialize", "");
    }
    // Rebuilds the whole footer and tells the page. Call it after a change to anything
    // canInitialize reads, as the action stores its enabled flag as a plain value. `self` is this
    // same State, passed so that the action can refer to it.
    void updateFooterActions(const std::shared_ptr<State>& self)
    {
        ++footerBuilds;
        if (loading()) {
            footerActions.clear();
        } else {
            OnboardingStepAction action;
            action.id = initializeActionID;
            action.title = initializeTitle();
            action.enabled = canInitialize();
            action.style = OnboardingStepAction::Style::bordered;
            // Weak, because the State owns footerActions: a strong pointer in the closure would
            // form a cycle and keep the State alive.
            action.onClick = [weak = std::weak_ptr<State>(self)] {
                auto state = weak.lock();
                return state ? start(state) : OnboardingStepAction::Result::stay;
            };
            footerActions = {std::move(action)};
        }
        changed();
    }
    // Fits the selection to the list, then rebuilds the footer whether or not the selection moved.
    // With {a} the selection becomes a; when the list grows to {a, b} it stays a; when the list
    // turns into {b, c} it falls back to headerTag.
    void syncProjectSelection(const std::shared_ptr<State>& self)
    {
        const OnboardingProjectsState list = projects();
        if (list.items.size() == 1)
            selectedProjectId = list.items[0].id;
        else if (selectedProjectId != headerTag && !selectedProject())
            selectedProjectId = headerTag;
        updateFooterActions(self);
    }
    static std::vector<std::string> idsOf(const OnboardingProjectsState& list)
    {
        std::vector<std::string> ids;
        for (const OnboardingProject& p : list.items)
            ids.push_back(p.id);
        return ids;
    }
    // Takes the baseline that managerChanged compares the manager with next time.
    void remember()
    {
        const OnboardingProjectsState list = projects();
        seenIds = idsOf(list);
        seenProjectsLoading = list.isLoading;
        seenPlan = plan();
        seenLoading = loading();
        observed = true;
    }
    // The managed section is on screen: the managed plan, and no loading view in its place.
    bool managedSectionShown() const { return plan() == SetupPlan::managed && !loading(); }

    // Expects canInitialize() to hold, which the action's enabled flag expresses; the fields are
    // not checked again here or in run.
    static OnboardingStepAction::Result start(const std::shared_ptr<State>& state)
    {
        // A second click before the first sequence has put up its loading view starts nothing.
        if (state->running)
            return OnboardingStepAction::Result::stay;
        // Set now and not in the queued block, so that a click arriving before the block runs
        // already finds it.
        state->running = true;
        // Queued, because run clears footerActions, the list that holds the closure of the click
        // being handled. The block holds the State strongly, so the page may go in the meantime.
        platform::dispatch::Queue::main().async([state] {
            state->focusedField.reset();
            state->changed();
            // Nobody keeps the task: it runs to its end, holding the state.
            (void)run(state);
        });
        return OnboardingStepAction::Result::stay;
    }

    // The failure ending: the error, the flag cleared, the footer offered again.
    void fail(ConfigureError error, const std::shared_ptr<State>& self)
    {
        errorState = std::move(error);
        // The flag goes down before the footer is rebuilt: while the manager reports loading,
        // updateFooterActions leaves the footer empty and the user could not try again.
        if (auto m = lockManager())
            m->setIsLoading(false);
        running = false;
        updateFooterActions(self);
    }

    // Gives the id of the project the device is to join: the selected one when the manager has
    // projects, otherwise that of a project created now. The State comes by value, so the
    // coroutine keeps it alive across the await.
    static QCoro::Task<std::expected<std::string, LocalizedError>> resolveProjectID(std::shared_ptr<State> state)
    {
        auto m = state->lockManager();
        if (!m)
            co_return std::unexpected(LocalizedError(ManagerError(ManagerError::currentDeviceUnavailable)));
        if (!m->projects().items.empty())
            co_return state->selectedProjectId;
        QCoro::Task<OnboardingManager::ProjectResult> creating = m->createProject(trimmed(state->projectName));
        OnboardingManager::ProjectResult created = co_await std::move(creating);
        if (!created)
            co_return std::unexpected(CloudRequestError::from(created.error()));
        // The new project becomes the selection, so a retry that finds it in the list joins it and
        // does not create another.
        state->selectedProjectId = created->id;
        state->changed();
        co_return created->id;
    }

    using ManagerError = OnboardingManagerError;

    // The whole sequence, from registration to the finish callback. The State comes by value,
    // since a reference could dangle once the coroutine suspends. Each ending after the loading
    // flag was raised lowers it again and clears `running`, either here or through fail.
    static QCoro::Task<void> run(std::shared_ptr<State> state)
    {
        // This strong pointer is held to the end, so the manager cannot go away between two steps.
        auto m = state->lockManager();
        if (!m) {
            state->running = false;
            co_return;
        }
        m->setIsLoading(true);
        // Read once: a plan chosen later does not switch the sequence halfway.
        const std::optional<SetupPlan> plan = m->deviceSetup().chosenPlan;
        if (!plan) {
            m->setIsLoading(false);
            state->running = false;
            co_return;
        }
        state->footerActions.clear();
        state->changed();
        auto device = m->currentDevice();
        if (!device) {
            state->fail(ConfigureError::generic(device.error().localizedDescription()), state);
            co_return;
        }
        const std::string fguid = device->fguid;
        const DeviceType type = device->type;
        // Records the failure but does not end the sequence, so each use is followed by co_return.
        // Capturing by reference works because the lambda lives in the same coroutine frame as
        // `state`.
        const auto failed = [&](const LocalizedError& error) {
            state->fail(ConfigureError::generic(error.localizedDescription()), state);
        };

        QCoro::Task<OnboardingManager::RegistrationResult> registering = m->registerDeviceIfNeeded(fguid, *plan);
        OnboardingManager::RegistrationResult registered = co_await std::move(registering);
        std::optional<std::string> recoveryCode;
        // A failed registration ends the managed plan, which needs the recovery code as its device
        // password. The other plans carry on past it.
        if (registered)
            recoveryCode = *registered;
        else if (*plan == SetupPlan::managed) {
            failed(registered.error());
            co_return;
        }
        {
            QCoro::Task<OnboardingManager::StepResult> pod = m->set1PODIfNeeded(fguid);
            if (auto done = co_await std::move(pod); !done) {
                failed(done.error());
                co_return;
            }
        }
        // Each step of the plan, awaited before the next; the first failure ends the sequence.
        switch (*plan) {
        case SetupPlan::basic:
        case SetupPlan::quick:
        case SetupPlan::secure: {
            QCoro::Task<OnboardingManager::StepResult> mode = m->applySetupMode(fguid, *plan);
            if (auto done = co_await std::move(mode); !done) {
                failed(done.error());
                co_return;
            }
            // Basic has no password, so it sets the name alone; quick and secure set name and
            // password in one step.
            if (*plan == SetupPlan::basic) {
                QCoro::Task<OnboardingManager::StepResult> naming = m->setDeviceName(fguid, state->deviceName);
                if (auto done = co_await std::move(naming); !done) {
                    failed(done.error());
                    co_return;
                }
            } else {
                // The fields are read from the State when this step starts; they are not copied at
                // the click.
                QCoro::Task<OnboardingManager::StepResult> credentials = m->configureDeviceCredentials(
                    fguid, state->deviceName, state->passwordField, state->saveInKeychain);
                if (auto done = co_await std::move(credentials); !done) {
                    failed(done.error());
                    co_return;
                }
            }
            // Basic and quick get one container here, without a password for basic and with the
            // entered one for quick. This sequence creates none for secure.
            if (*plan != SetupPlan::secure) {
                std::optional<std::string> password;
                if (*plan == SetupPlan::quick)
                    password = state->passwordField;
                QCoro::Task<OnboardingManager::StepResult> container = m->createContainer(fguid, password);
                if (auto done = co_await std::move(container); !done) {
                    failed(done.error());
                    co_return;
                }
            }
            break;
        }
        case SetupPlan::managed: {
            // Registration itself went through if this point is reached, but it may have brought
            // no code. The plan stops here, before a project is created or joined, since there
            // would be no device password to set below.
            if (!recoveryCode) {
                state->fail(ConfigureError::noRecoveryCode(), state);
                co_return;
            }
            // Resolved once and used twice, for joining below and for creating the project on the
            // device, so that both mean the same project.
            QCoro::Task<std::expected<std::string, LocalizedError>> resolving = resolveProjectID(state);
            auto project = co_await std::move(resolving);
            if (!project) {
                failed(project.error());
                co_return;
            }
            QCoro::Task<OnboardingManager::StepResult> joining = m->addDeviceToProject(*project, fguid);
            if (auto done = co_await std::move(joining); !done) {
                failed(done.error());
                co_return;
            }
            // In this plan the mode is applied after the device has joined its project, and before
            // provisioning and credentials.
            QCoro::Task<OnboardingManager::StepResult> mode = m->applySetupMode(fguid, *plan);
            if (auto done = co_await std::move(mode); !done) {
                failed(done.error());
                co_return;
            }
            QCoro::Task<OnboardingManager::StepResult> provisioning = m->provisionDevice(fguid);
            if (auto done = co_await std::move(provisioning); !done) {
                failed(done.error());
                co_return;
            }
            // The device password is the recovery code, kept in the keychain as any device
            // password is (the form has no keychain choice in this plan).
            QCoro::Task<OnboardingManager::StepResult> credentials =
                m->configureDeviceCredentials(fguid, state->deviceName, *recoveryCode, true);
            if (auto done = co_await std::move(credentials); !done) {
                failed(done.error());
                co_return;
            }
            QCoro::Task<OnboardingManager::StepResult> onDevice = m->createProjectOnDevice(fguid, *project);
            if (auto done = co_await std::move(onDevice); !done) {
                failed(done.error());
                co_return;
            }
            break;
        }
        }
        {
            // Its failure is not the user's concern: the device is set up.
            QCoro::Task<OnboardingManager::StepResult> completing = m->completeDeviceSetup(fguid, state->deviceName);
            (void)co_await std::move(completing);
        }
        // Sent on success alone, as each failed step has returned before this point.
        Vorcast().sendDevice1Pod(fguid, m->dataSource());
        // The callback may destroy the page; what follows touches just `state` and `m`, which this
        // coroutine holds. A tessuk goes on to the tracking step, while other types name no
        // particular step.
        if (state->finish) {
            if (type == DeviceType::tessuk)
                state->finish(OnboardingStep::StepType::enableTracking);
            else
                state->finish(std::nullopt);
        }
        // Lowered after the callback, so the manager still reports loading while finish runs.
        m->setIsLoading(false);
        state->running = false;
    }
};

ConfigureDeviceModel::ConfigureDeviceModel(std::weak_ptr<OnboardingManager> manager, Finish finish)
    : state_(std::make_shared<State>())
{
    state_->manager = std::move(manager);
    state_->finish = std::move(finish);
    state_->owner = this;
}

// A sequence still under way keeps the State; without this it would call onChange on a destroyed
// page.
ConfigureDeviceModel::~ConfigureDeviceModel() { state_->owner = nullptr; }

const std::string& ConfigureDeviceModel::deviceName() const { return state_->deviceName; }
const std::string& ConfigureDeviceModel::passwordField() const { return state_->passwordField; }
const std::string& ConfigureDeviceModel::verifPasswordField() const { return state_->verifPasswordField; }
bool ConfigureDeviceModel::saveInKeychain() const { return state_->saveInKeychain; }
const std::string& ConfigureDeviceModel::selectedProjectId() const { return state_->selectedProjectId; }
const std::string& ConfigureDeviceModel::projectName() const { return state_->projectName; }
const std::optional<ConfigureDeviceModel::Field>& ConfigureDeviceModel::focusedField() const { return state_->focusedField; }
const std::optional<ConfigureDeviceModel::ConfigureError>& ConfigureDeviceModel::errorState() const
{
    return state_->errorState;
}
const std::vector<OnboardingStepAction>& ConfigureDeviceModel::footerActions() const { return state_->footerActions; }

namespace {

// Stores the value if it differs and tells whether it did. The setters stay silent otherwise, so a
// widget that writes back the text it was just given sets off no further update.
template <class T>
bool assign(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

}  // namespace

void ConfigureDeviceModel::setDeviceName(std::string value)
{
    if (assign(state_->deviceName, std::move(value)))
        updateFooterActions();
}
void ConfigureDeviceModel::setPasswordField(std::string value)
{
    if (assign(state_->passwordField, std::move(value)))
        updateFooterActions();
}
void ConfigureDeviceModel::setVerifPasswordField(std::string value)
{
    if (assign(state_->verifPasswordField, std::move(value)))
        updateFooterActions();
}
// canInitialize does not read this field, so the page is told without a footer rebuild. The same
// holds for the focus and the error below.
void ConfigureDeviceModel::setSaveInKeychain(bool value)
{
    if (assign(state_->saveInKeychain, value))
        state_->changed();
}
// The id is not checked against the list here; canInitialize does that.
void ConfigureDeviceModel::setSelectedProjectId(std::string value)
{
    if (assign(state_->selectedProjectId, std::move(value)))
        updateFooterActions();
}
void ConfigureDeviceModel::setProjectName(std::string value)
{
    if (assign(state_->projectName, std::move(value)))
        updateFooterActions();
}
void ConfigureDeviceModel::setFocusedField(std::optional<Field> field)
{
    if (assign(state_->focusedField, field))
        state_->changed();
}
// None clears the error.
void ConfigureDeviceModel::setErrorState(std::optional<ConfigureError> error)
{
    if (assign(state_->errorState, std::move(error)))
        state_->changed();
}

std::optional<SetupPlan> ConfigureDeviceModel::chosenPlan() const { return state_->plan(); }
bool ConfigureDeviceModel::isLoading() const { return state_->loading(); }
OnboardingProjectsState ConfigureDeviceModel::projects() const { return state_->projects(); }

std::string ConfigureDeviceModel::configureTitle() const
{
    const std::optional<SetupPlan> plan = chosenPlan();
    if (!plan)
        return {};
    switch (*plan) {
    case SetupPlan::basic:
        return L10n::text("ONBOARDING_CONFIGURE_TITLE_BASIC", "Set a friendly name for your new device", "");
    // One title for both plans, as both ask for a name and a password.
    case SetupPlan::quick:
    case SetupPlan::secure:
        return L10n::text("ONBOARDING_CONFIGURE_TITLE_SECURE",
                          "Set a friendly name for your new device, and enter a password for authentication, reset "
                          "and recovery",
                          "");
    case SetupPlan::managed:
        return L10n::text("ONBOARDING_CONFIGURE_TITLE_MANAGED",
                          "Set a friendly name for your new device, and select or create a Project from your Fleet "
                          "to apply settings and access controls",
                          "");
    }
    return {};
}

std::string ConfigureDeviceModel::initializeTitle() const { return state_->initializeTitle(); }

std::optional<std::string> ConfigureDeviceModel::errorMessage() const
{
    if (!state_->errorState)
        return std::nullopt;
    // This kind has a localised text of its own, looked up at each call; other errors show the
    // description they were made with.
    if (state_->errorState->kind == ConfigureError::Kind::noRecoveryCode)
        return L10n::text("ONBOARDING_CONFIG_ERR_RECOVERY", "Failed to retrieve device recovery code.", "");
    return state_->errorState->description;
}

std::vector<PasswordRequirement> ConfigureDeviceModel::unmetPasswordRequirements() const { return state_->unmet(); }

// Gives the sentence and the places in it to mark as met or not. Positions and lengths count bytes
// of the UTF-8 text, not characters.
ConfigureDeviceModel::RequirementsText ConfigureDeviceModel::passwordRequirementsText() const
{
    RequirementsText out;
    out.sentence = L10n::text("ONBOARDING_CONFIGURE_PASSWORD_REQUIREMENTS",
                              "Your password must be at least 8 and no more than 32 characters, include a number, an "
                              "uppercase letter, and a lowercase letter.",
                              "");
    // With nothing typed yet the sentence comes back unmarked, so no rule shows as failed before
    // the user starts.
    if (state_->passwordField.empty())
        return out;
    const std::vector<PasswordRequirement> unmet = unmetPasswordRequirements();
    // Each phrase must stand word for word in the English sentence above; change the two together.
    const struct {
        const char* phrase;
        PasswordRequirement requirement;
    } phrases[] = {
        {"at least 8 and no more than 32 characters", PasswordRequirement::length},
        {"number", PasswordRequirement::number},
        {"uppercase letter", PasswordRequirement::uppercase},
        {"lowercase letter", PasswordRequirement::lowercase},
    };
    for (const auto& p : phrases) {
        // In the English text the length phrase starts at 22 and is 41 long. A translation that
        // lacks the English phrase just gets no mark for it.
        const size_t at = out.sentence.find(p.phrase);
        if (at == std::string::npos)
            continue;
        // For "abcdefgh1" the length, number and lowercase phrases are met, and the uppercase one
        // is not.
        const bool met = std::find(unmet.begin(), unmet.end(), p.requirement) == unmet.end();
        out.phrases.push_back({at, std::string_view(p.phrase).size(), p.requirement, met});
    }
    return out;
}

ConfigureDeviceModel::ManagedSection ConfigureDeviceModel::managedSection() const
{
    const OnboardingProjectsState list = projects();
    // Tested first, as in canInitialize, so that an empty list still being loaded is not shown as
    // having no project.
    if (list.isLoading)
        return ManagedSection::loading;
    if (list.items.empty())
        return ManagedSection::noProject;
    return list.items.size() == 1 ? ManagedSection::oneProject : ManagedSection::severalProjects;
}

std::optional<OnboardingProject> ConfigureDeviceModel::selectedProject() const { return state_->selectedProject(); }
bool ConfigureDeviceModel::canInitialize() const { return state_->canInitialize(); }
// Hands the State its own shared pointer, from which the Initialize action takes its weak one.
void ConfigureDeviceModel::updateFooterActions() { state_->updateFooterActions(state_); }
int ConfigureDeviceModel::footerBuilds() const { return state_->footerBuilds; }
void ConfigureDeviceModel::syncProjectSelection() { state_->syncProjectSelection(state_); }

void ConfigureDeviceModel::appeared()
{
    // Comes first, so that later manager changes have a baseline. Either branch below then builds
    // the footer once, since syncProjectSelection does so itself.
    state_->remember();
    if (state_->managedSectionShown())
        syncProjectSelection();
    else
        updateFooterActions();
}

void ConfigureDeviceModel::managerChanged()
{
    State& s = *state_;
    // Before the page has appeared there is nothing to compare with, and appeared will build the
    // footer anyway.
    if (!s.observed)
        return;
    const OnboardingProjectsState list = s.projects();
    const std::vector<std::string> ids = State::idsOf(list);
    // The differences are worked out before remember() overwrites the baseline; after it, nothing
    // would look changed.
    const bool idsChanged = ids != s.seenIds;
    const bool rebuild = list.isLoading != s.seenProjectsLoading || s.plan() != s.seenPlan;
    // The form, and with it the managed section, comes back after the loading view.
    const bool shownAgain = s.seenLoading && !s.loading();
    s.remember();
    // The sync comes before the plain rebuild because it includes one. If neither applies, the
    // page is still told, so that other changes, such as a renamed project with the same id, reach
    // the screen.
    if ((idsChanged || shownAgain) && s.managedSectionShown())
        syncProjectSelection();
    else if (rebuild)
        updateFooterActions();
    else
        s.changed();
}

OnboardingStepAction::Result ConfigureDeviceModel::initialize() { return State::start(state_); }
bool ConfigureDeviceModel::isRunning() const { return state_->running; }
// Runs the sequence at once, without start's queueing and its `running` check, and lets the caller
// await the end.
QCoro::Task<void> ConfigureDeviceModel::initializeDevice() { return State::run(state_); }
QCoro::Task<std::expected<std::string, LocalizedError>> ConfigureDeviceModel::resolveProjectID()
{
    return State::resolveProjectID(state_);
}

}  // namespace quiven
