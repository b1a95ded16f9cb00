// The per-flow state records the onboarding manager publishes beside its navigation: firmware,
// device set-up (with the device queue), the cloud projects of the managed plan, and the
// tracker's pairing. Plain values, none persisted; main thread only.
#pragma once

#include "onboarding/OnboardingDeviceQueueState.h"
#include "onboarding/SetupPlan.h"

#include <optional>
#include <string>
#include <vector>

namespace quiven {

struct OnboardingFirmwareState {
    // An update of the current device runs: the window stays when the device restarts, and
    // Cancel is withheld.
    bool isUpdateInProgress = false;
    // The firmware step's check failed and offers a retry: a signed-out user may cancel.
    bool canCancelUpdateCheck = false;

    bool operator==(const OnboardingFirmwareState&) const = default;
};

struct OnboardingDeviceSetupState {
    enum class TransitionState { idle, transitioningToNextDevice };

    OnboardingDeviceQueueState queue;
    std::optional<SetupPlan> chosenPlan;
    // The account registration's enrollment carried the device's own authorisation token.
    bool usedDeviceTokenForRegister = false;
    // While the window switches to the next queued device neither Back nor Cancel is offered.
    TransitionState transitionState = TransitionState::idle;
};

// One cloud project the managed plan offers (the manager's Project).
struct OnboardingProject {
    std::string id;    // the cloud record's projectId
    std::string name;  // projectName
    std::optional<std::string> coverUri;  // coverArtURI: the configure screen shows the picture
};

struct OnboardingProjectsState {
    std::vector<OnboardingProject> items;
    bool isLoading = false;
};

struct OnboardingTrackingState {
    // The portable device's tracker is paired with a finding network.
    bool isPaired = false;
};

}  // namespace quiven
