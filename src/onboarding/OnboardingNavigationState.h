// Where the onboarding window stands in its flow: a position of the flow, or a detour to a step
// outside it taken from a position; and the back-stack that Back unwinds. A plain value that the
// manager owns; main thread only.
#pragma once

#include "onboarding/OnboardingFlow.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quiven {

struct OnboardingNavigationState {
    class Location {
    public:
        // The step at this position of the flow.
        static Location flow(int64_t index) { return Location(index, std::nullopt); }
        // A detour to the step, taken while the flow stood at flowIndex; going on forwards
        // continues at flowIndex + 1.
        static Location step(OnboardingStep step, int64_t flowIndex) { return Location(flowIndex, step); }

        bool isDetour() const { return detour_.has_value(); }
        // The detour's step; none for a flow position.
        const std::optional<OnboardingStep>& detourStep() const { return detour_; }
        // The flow position, or the position a detour was taken from.
        int64_t flowIndex() const { return index_; }

    private:
        Location(int64_t index, std::optional<OnboardingStep> detour) : index_(index), detour_(detour) {}
        int64_t index_;
        std::optional<OnboardingStep> detour_;
    };

    // No flow, a detour to the sign-in step from position 0, no history.
    OnboardingNavigationState() = default;

    // A detour's step; else the flow's step at the position (the sign-in step without a flow).
    OnboardingStep currentStep() const;
    int64_t flowIndex() const { return location.flowIndex(); }
    bool canGoBack() const { return !history.empty(); }

    // A flow of the steps from its first step with no history; an empty list changes nothing.
    void start(const std::vector<OnboardingStep>& steps);
    // To the step as a detour (always), or with none to the flow's next position (false, and
    // nothing changed, without a flow or past its last step). Arriving on a step that keeps the
    // back-stack pushes the location left, on any other step the history is emptied.
    bool advance(std::optional<OnboardingStep> target = std::nullopt);
    // To the last location of the history, which is popped; false without history.
    bool goBack();
    void clearHistory();
    void reset() { *this = OnboardingNavigationState(); }

    std::optional<OnboardingFlow> flow;
    Location location = Location::step({OnboardingStep::StepType::signIn}, 0);
    std::vector<Location> history;
};

}  // namespace quiven
