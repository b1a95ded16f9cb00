/*
 * Supplies the closing page's bullet links and its single footer button. The bullets follow the
 * device type; the button offers the next device while the manager has one, else it closes.
 * updateFooterActions fixes title, id and enabling when it runs, so it must be called again after
 * the manager changes, whereas a click asks the manager anew.
 */
#include "onboarding/pages/OnboardingSuccessModel.h"

#include "foundation/L10n.h"
#include "onboarding/OnboardingManager.h"
#include "onboarding/UUIDText.h"
#include "security/links/HelpLinkConstants.h"

#include <utility>

namespace quiven {

// Each construction takes a new id, so two calls of bullets() give the same texts and links under
// different ids.
OnboardingSuccessModel::BulletItem::BulletItem(std::string title, std::string link, std::string highlight)
    : id(newUUIDText()), title(std::move(title)), link(std::move(link)), highlight(std::move(highlight))
{
}

OnboardingSuccessModel::OnboardingSuccessModel(std::weak_ptr<OnboardingManager> manager) : manager_(std::move(manager)) {}

// The device's own bullets come first and the two common ones last: four for dorvex or tessuk, two
// for unknown. Each highlight is a literal part of its English title, as "Multipath" is of
// "Multipath for peak performance".
std::vector<OnboardingSuccessModel::BulletItem> OnboardingSuccessModel::bullets(DeviceType type)
{
    auto text = [](const char* key, const char* english) { return L10n::text(key, english, ""); };
    std::vector<BulletItem> items;
    switch (type) {
    case DeviceType::dorvex:
        items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_DORVEX_CREATE_CONTAINERS", "Create your containers"),
                           INFO_CONTAINERS_URL_STRING(), "containers");
        items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_MULTIPATH", "Multipath for peak performance"),
                           INFO_CABLING_URL_STRING(), "Multipath");
        break;
    case DeviceType::tessuk:
        items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_TESSUK_CREATE_CONTAINERS", "Learn about containers"),
                           INFO_CONTAINERS_URL_STRING(), "containers");
        items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_DIGITAL_LABEL", "Customize the Digital Label"),
                           INFO_DIGITAL_LABEL_URL_STRING(), "Digital Label");
        break;
    case DeviceType::unknown:
        break;
    }
    items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_EXPLORE_WORKFLOWS", "Explore new workflows"),
                       INFO_WORKFLOWS_URL_STRING(), "workflows");
    items.emplace_back(text("ONBOARDING_SUCCESS_BULLET_EXPLORE_CLOUD", "Manage projects and devices in quiven Cloud"),
                       QUIVEN_CLOUD_PORTAL_URL_STRING(), "quiven Cloud");
    return items;
}

std::vector<OnboardingSuccessModel::BulletItem> OnboardingSuccessModel::bullets() const
{
    // The temporary from lock() lives until the whole expression ends, so the raw pointer stays
    // valid during the call.
    return bullets(currentDeviceType(manager_.lock().get()));
}

void OnboardingSuccessModel::updateFooterActions()
{
    auto manager = manager_.lock();
    const bool transitioning =
        manager && manager->deviceSetup().transitionState == OnboardingDeviceSetupState::TransitionState::transitioningToNextDevice;
    OnboardingStepAction action;
    if (manager && manager->hasNextDevice()) {
        action.id = nextDeviceActionID;
        action.title = L10n::text("ONBOARDING_SUCCESS_NEXT_DEVICE", "Next device", "");
    } else {
        action.id = closeActionID;
        action.title = L10n::text("ONBOARDING_SUCCESS_CLOSE", "Close", "");
    }
    action.enabled = !transitioning;
    // Holds the model weakly, so an action kept longer than the model does nothing and stays on
    // the step.
    action.onClick = [self = std::weak_ptr<OnboardingSuccessModel*>(self_)] {
        auto model = self.lock();
        return model ? (*model)->performFooterAction() : OnboardingStepAction::Result::stay;
    };
    footerActions_ = {std::move(action)};
    if (onFooterActionsChange)
        onFooterActionsChange();
}

// Decides by the manager's state at the click, not by the title shown. Moving on stays on the step
// and rebuilds the button, which is disabled while the transition runs; without a manager or a
// next device the step advances.
OnboardingStepAction::Result OnboardingSuccessModel::performFooterAction()
{
    auto manager = manager_.lock();
    if (manager && manager->hasNextDevice()) {
        manager->moveToNextDevice();
        updateFooterActions();
        return OnboardingStepAction::Result::stay;
    }
    return OnboardingStepAction::Result::advance;
}

}  // namespace quiven
