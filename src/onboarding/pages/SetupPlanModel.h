// The plan-chooser page: its title by the current device's model, the plans it lists (those the
// manager shows for the current device, each with whether it can be chosen), the selected plan
// (basic at first, quick when basic is not listed), and its one footer action, Next, which records
// the selected plan with the manager. Nothing is cached: every read of the rows asks the manager
// again, which reads the device's firmware version from the driver client. No widgets. Main
// thread only.
#pragma once

#include "onboarding/OnboardingStepAction.h"
#include "onboarding/SetupPlan.h"

#include <memory>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

class SetupPlanModel {
public:
    static constexpr const char* nextActionID = "next_action";

    struct Row {
        SetupPlan plan;
        std::string title;
        std::string subtitle;
        // Shown but not selectable when false.
        bool enabled = true;
    };

    explicit SetupPlanModel(std::weak_ptr<OnboardingManager> manager);

    // "Configure Dorvex for your workflow", ... by the current device's model.
    std::string title() const;
    // The picker's own label, which is not shown.
    static std::string pickerTitle();
    // The listed plans in their order.
    std::vector<Row> rows() const;

    SetupPlan selected() const { return selected_; }
    // The user's choice; a plan that is not listed or cannot be chosen leaves the selection as it
    // is. False then.
    bool select(SetupPlan plan);
    // When the picker comes on screen: quick when basic is not listed.
    void selectDefaultPlan();

    // When the page comes on screen: the Next action, enabled.
    void updateFooterActions();
    const std::vector<OnboardingStepAction>& footerActions() const { return footerActions_; }
    // Records the selected plan (the managed plan starts the project load) and moves on.
    OnboardingStepAction::Result onNext();

private:
    std::weak_ptr<OnboardingManager> manager_;
    SetupPlan selected_ = SetupPlan::basic;
    std::vector<OnboardingStepAction> footerActions_;
    // The footer's action reaches the model through this; it goes with the model.
    std::shared_ptr<SetupPlanModel*> self_ = std::make_shared<SetupPlanModel*>(this);
};

}  // namespace quiven
