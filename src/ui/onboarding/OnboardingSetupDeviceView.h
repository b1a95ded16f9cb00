// The plan-chooser page: the title by the device's model over a column (at most 320 wide,
// centred in the height the title leaves) of radio options, one per plan the manager shows for the
// current device, each labelled with the plan's title (headline) over its description
// (subheadline, wrapped). An option the manager disables is shown but cannot be chosen. Its state
// is SetupPlanModel's; the rows follow every change the manager publishes. It never calls its
// finish handler.
#pragma once

#include "onboarding/pages/SetupPlanModel.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace quiven {

class OnboardingTitleText;

class OnboardingSetupDeviceView : public QWidget {
public:
    OnboardingSetupDeviceView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                              QWidget* parent = nullptr);

    SetupPlanModel& model() { return model_; }
    OnboardingTitleText* titleText() const { return title_; }
    // The options on screen, in their order.
    std::vector<QRadioButton*> options() const;
    // The option of the plan; null when the plan is not listed.
    QRadioButton* option(SetupPlan plan) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void evaluate();
    void rebuildRows(const std::vector<SetupPlanModel::Row>& rows);
    void followSelection();

    std::weak_ptr<OnboardingManager> manager_;
    OnboardingPages::Finish finish_;
    SetupPlanModel model_;
    OnboardingTitleText* title_;
    QWidget* picker_;
    QVBoxLayout* pickerLayout_;
    QButtonGroup* group_;
    std::vector<SetupPlanModel::Row> shownRows_;
    bool appeared_ = false;
};

}  // namespace quiven
