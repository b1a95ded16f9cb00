// The tracking page of the portable model: its face (idle with "Enable Find My", pairing with a
// spinner and a cancel button, paired with "Pairing complete"), its error text, the one footer
// action ("Skip" until paired, then "Next"), the requests that switch the tracker's discoverable
// mode and the 2-second poll of the pairing flag on the manager's clock. The paired state is the
// manager's; every late result is applied only while the queue's current device is still the
// one the work started with. No widgets. Main thread only.
#pragma once

#include "onboarding/OnboardingStepAction.h"
#include "onboarding/OnboardingTask.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

class OnboardingTrackingModel {
public:
    enum class Face { idle, pairing, paired };

    static constexpr const char* skipActionID = "skip_action";
    static constexpr const char* nextActionID = "next_action";
    static constexpr std::chrono::seconds pollInterval{2};

    explicit OnboardingTrackingModel(std::weak_ptr<OnboardingManager> manager);
    // Ends the poll; a request still running completes without the page.
    ~OnboardingTrackingModel();
    OnboardingTrackingModel(const OnboardingTrackingModel&) = delete;
    OnboardingTrackingModel& operator=(const OnboardingTrackingModel&) = delete;

    // The three numbered instructions, looked up when the model is made.
    const std::vector<std::string>& items() const;

    // Paired whenever the manager says so, else pairing while waiting for it, else idle.
    Face face() const;
    bool isPairing() const;
    bool isTrackingActionInFlight() const;
    const std::optional<std::string>& errorMessage() const;
    const std::vector<OnboardingStepAction>& footerActions() const;

    // The page came on screen: the footer, one refresh, and the poll while pairing.
    void appeared();
    // The page went: the poll ends (no further refresh starts).
    void disappeared();
    // The manager's paired flag changed.
    void pairedChanged(bool isPaired);

    // "Enable Find My": makes the tracker discoverable and starts waiting for the phone.
    QCoro::Task<void> startPairing();
    // The cancel button: stops the discoverable mode in a task of its own.
    void cancelPairing();
    // The running poll's passes so far (each one refresh).
    int pollRefreshes() const;

    // Told after every change of what the page shows.
    std::function<void()> onChange;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quiven
