// The device configuration page: what the chosen plan asks for (a device name with every plan; a
// password, its confirmation and whether to keep it in the keychain with the quick and secure
// plans; a cloud project with the managed plan), the page's texts, the requirement line of the
// device password, the error line, the one footer action (Initialize) with its enabling rule, the
// managed plan's project choice kept consistent with the manager's project list, and the
// initialisation sequence that applies the plan to the device through the manager's operations.
//
// The state lives in a shared block: the sequence runs on the main thread in a task that nobody
// keeps, holds the block, and still writes its outcome and ends the step after the page went.
// No widgets. Main thread only.
#pragma once

#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingStepAction.h"
#include "onboarding/PasswordPolicy.h"
#include "onboarding/SetupPlan.h"
#include "onboarding/OnboardingStates.h"
#include "deviceapi/LocalizedError.h"

#include <QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

class ConfigureDeviceModel {
public:
    static constexpr const char* headerTag = "headerTag";
    static constexpr const char* initializeActionID = "init_device_action";

    enum class Field { deviceName, password, verifyPassword, projectName };

    // The failure the error line shows.
    struct ConfigureError {
        enum class Kind { genericError, noRecoveryCode };
        Kind kind = Kind::genericError;
        // The failure's own text (genericError).
        std::string description;
        static ConfigureError generic(std::string text) { return {Kind::genericError, std::move(text)}; }
        static ConfigureError noRecoveryCode() { return {Kind::noRecoveryCode, {}}; }
        bool operator==(const ConfigureError& other) const
        {
            return kind == other.kind && (kind != Kind::genericError || description == other.description);
        }
    };

    // What the managed plan's section shows, by the manager's project list alone.
    enum class ManagedSection { loading, noProject, oneProject, severalProjects };

    // One phrase of the requirement sentence to colour: its bytes in the (UTF-8) sentence and
    // whether its requirement is met (green) or not (red).
    struct ColouredPhrase {
        size_t start = 0;
        size_t length = 0;
        PasswordRequirement requirement = PasswordRequirement::length;
        bool met = false;
        bool operator==(const ColouredPhrase&) const = default;
    };
    struct RequirementsText {
        std::string sentence;
        // None while the password is empty.
        std::vector<ColouredPhrase> phrases;
    };

    using Finish = std::function<void(std::optional<OnboardingStep::StepType>)>;

    ConfigureDeviceModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});
    ~ConfigureDeviceModel();
    ConfigureDeviceModel(const ConfigureDeviceModel&) = delete;
    ConfigureDeviceModel& operator=(const ConfigureDeviceModel&) = delete;

    // -- The form's values. A write that changes a value the footer depends on rebuilds it.
    const std::string& deviceName() const;
    void setDeviceName(std::string value);
    const std::string& passwordField() const;
    void setPasswordField(std::string value);
    const std::string& verifPasswordField() const;
    void setVerifPasswordField(std::string value);
    bool saveInKeychain() const;
    void setSaveInKeychain(bool value);
    const std::string& selectedProjectId() const;
    void setSelectedProjectId(std::string value);
    const std::string& projectName() const;
    void setProjectName(std::string value);
    const std::optional<Field>& focusedField() const;
    void setFocusedField(std::optional<Field> field);
    const std::optional<ConfigureError>& errorState() const;
    // The error row's dismissal: none.
    void setErrorState(std::optional<ConfigureError> error);

    // -- Read from the manager at each call.
    std::optional<SetupPlan> chosenPlan() const;
    bool isLoading() const;
    OnboardingProjectsState projects() const;
    std::string configureTitle() const;
    std::string initializeTitle() const;
    std::optional<std::string> errorMessage() const;
    std::vector<PasswordRequirement> unmetPasswordRequirements() const;
    RequirementsText passwordRequirementsText() const;
    ManagedSection managedSection() const;
    std::optional<OnboardingProject> selectedProject() const;
    // Whether Initialize may start, by the plan (the quick and secure plans also need a password
    // that meets every requirement of the device policy).
    bool canInitialize() const;

    const std::vector<OnboardingStepAction>& footerActions() const;
    void updateFooterActions();
    // How often the footer was built so far.
    int footerBuilds() const;
    // Makes the selected project fit the project list, then rebuilds the footer.
    void syncProjectSelection();

    // The page came on screen: the footer, and the selection sync when the managed section shows.
    void appeared();
    // The manager published a change: the footer follows the plan and the loading flag of the
    // projects, the selection follows a changed list of project ids, and the section shown anew
    // after the loading view syncs again.
    void managerChanged();

    // The Initialize action: starts the sequence on a later turn and stays on the step; refused
    // (nothing starts) while a sequence of this page runs.
    OnboardingStepAction::Result initialize();
    // A sequence of this page runs (from the click to its end).
    bool isRunning() const;

    // The sequence itself: it never fails towards its caller; a failure ends in errorState.
    QCoro::Task<void> initializeDevice();
    // The managed plan's project: the one created from the trimmed project name when the list is
    // empty (then selected), else the selected one.
    QCoro::Task<std::expected<std::string, LocalizedError>> resolveProjectID();

    // Told after every change of what the page shows.
    std::function<void()> onChange;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quiven
