// The last page of a device's set-up: the links for the model just set up and its one footer
// action, "Close" or, while another attached device waits for set-up, "Next device". Holds no
// widgets; the page draws what it says. Main thread only.
#pragma once

#include "foundation/DeviceType.h"
#include "onboarding/OnboardingStepAction.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

class OnboardingSuccessModel {
public:
    // One link line: the words `highlight` of `title` open `link`. Every item gets a new id.
    struct BulletItem {
        BulletItem(std::string title, std::string link, std::string highlight);
        std::string id;
        std::string title;
        std::string link;
        std::string highlight;
    };

    static constexpr const char* nextDeviceActionID = "next_device_action";
    static constexpr const char* closeActionID = "close_action";

    explicit OnboardingSuccessModel(std::weak_ptr<OnboardingManager> manager);

    // The lines for the queue's current device (none: as an unknown model), made anew each time.
    std::vector<BulletItem> bullets() const;
    static std::vector<BulletItem> bullets(DeviceType type);

    // Empty until the first update; then one action.
    const std::vector<OnboardingStepAction>& footerActions() const { return footerActions_; }
    // "Next device" while the manager has a next device, else "Close"; disabled while it switches.
    void updateFooterActions();
    // The click on either action, reading the manager now: with a next device the switch starts
    // and the step stays; otherwise advance (which finishes from the last step).
    OnboardingStepAction::Result performFooterAction();

    // Told after every rebuild of the footer actions.
    std::function<void()> onFooterActionsChange;

private:
    std::weak_ptr<OnboardingManager> manager_;
    std::vector<OnboardingStepAction> footerActions_;
    // The published actions may be clicked after the page went: they reach the model through this.
    std::shared_ptr<OnboardingSuccessModel*> self_ = std::make_shared<OnboardingSuccessModel*>(this);
};

}  // namespace quiven
