/*
 * Supplies the plan page's title, rows and Next action by asking the manager at each call, and
 * keeps only the selected plan itself. A choice is checked against freshly built rows and reaches
 * the manager when Next is clicked. If the manager has gone, the title is generic, no rows are
 * listed and Next still advances.
 */
#include "onboarding/pages/SetupPlanModel.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"

#include <utility>

namespace quiven {

SetupPlanModel::SetupPlanModel(std::weak_ptr<OnboardingManager> manager) : manager_(std::move(manager)) {}

std::string SetupPlanModel::title() const
{
    switch (currentDeviceType(manager_.lock().get())) {
    case DeviceType::dorvex:
        return L10n::text("ONBOARDING_SETUP_TITLE_DORVEX", "Configure Dorvex for your workflow", "");
    case DeviceType::tessuk:
        return L10n::text("ONBOARDING_SETUP_TITLE_TESSUK", "Configure Tessuk for your workflow", "");
    case DeviceType::unknown:
        break;
    }
    return L10n::text("ONBOARDING_SETUP_TITLE_GENERIC", "Configure your device for your workflow", "");
}

std::string SetupPlanModel::pickerTitle() { return L10n::text("ONBOARDING_SETUP_PLAN_PICKER_TITLE", "Plan", ""); }

std::vector<SetupPlanModel::Row> SetupPlanModel::rows() const
{
    std::vector<Row> out;
    auto manager = manager_.lock();
    if (!manager)
        return out;
    for (SetupPlan plan : allSetupPlans) {
        if (!manager->isSetupPlanVisible(plan))
            continue;
        out.push_back({plan, setupPlanTitle(plan), setupPlanSubtitle(plan), !manager->isSetupPlanDisabled(plan)});
    }
    return out;
}

// Goes through rows(), so a plan is judged by what the manager allows at this moment, not when the
// list was drawn.
bool SetupPlanModel::select(SetupPlan plan)
{
    for (const Row& row : rows())
        if (row.plan == plan && row.enabled) {
            selected_ = plan;
            return true;
        }
    return false;
}

void SetupPlanModel::selectDefaultPlan()
{
    auto manager = manager_.lock();
    // When basic is listed the selection is left alone, which keeps an earlier choice.
    if (!manager || !manager->isSetupPlanVisible(SetupPlan::basic))
        selected_ = SetupPlan::quick;
}

void SetupPlanModel::updateFooterActions()
{
    OnboardingStepAction next;
    next.id = nextActionID;
    next.title = L10n::text("ONBOARDING_COMMON_NEXT", "Next", "");
    // The weak pointer expires with the model, so a late click gets stay instead of touching a
    // destroyed object.
    next.onClick = [self = std::weak_ptr<SetupPlanModel*>(self_)] {
        auto model = self.lock();
        return model ? (*model)->onNext() : OnboardingStepAction::Result::stay;
    };
    footerActions_ = {std::move(next)};
}

OnboardingStepAction::Result SetupPlanModel::onNext()
{
    if (auto manager = manager_.lock())
        manager->selectSetupPlan(selected_);
    return OnboardingStepAction::Result::advance;
}

}  // namespace quiven
