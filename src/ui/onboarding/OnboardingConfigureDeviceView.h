// The device configuration page: the title by the chosen plan over the form area (at most 320
// wide): the plan's form (the device name; with the quick and secure plans also the password, its
// confirmation, the coloured requirement line and the keychain checkbox; with the managed plan the
// project section) and the error line at the bottom. While the manager initialises, the loading
// view stands in place of title and form. Its state is ConfigureDeviceModel's; it follows every
// change the manager publishes.
//
// Once on screen, the page animates its changes, ease-in-out over 0.2 s: the loading view fades in
// and out where it takes the place of title and form (which come and go at once), and when the
// project loading or the chosen project changes, the managed section's rows that come fade in,
// those that go fade out where they stood (their place given up at once), and the space below the
// device name grows or shrinks.
#pragma once

#include "onboarding/pages/ConfigureDeviceModel.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>

class QAbstractAnimation;
class QVariantAnimation;
class QCheckBox;
class QComboBox;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace quiven {

class OnboardingErrorRow;
class OnboardingLoadingView;
class OnboardingTitleText;
class URLRectangleImage;

class OnboardingConfigureDeviceView : public QWidget {
public:
    using Field = ConfigureDeviceModel::Field;

    OnboardingConfigureDeviceView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                                  QWidget* parent = nullptr);
    ~OnboardingConfigureDeviceView() override;

    ConfigureDeviceModel& model() { return model_; }

    OnboardingTitleText* titleText() const { return title_; }
    OnboardingLoadingView* loadingView() const { return loading_; }
    OnboardingErrorRow* errorRow() const { return error_; }
    // The rows of the form on screen, top to bottom (the managed section's shown rows included).
    std::vector<QWidget*> formRows() const;
    LabeledField<Field>* field(Field id) const;
    QLabel* requirementLabel() const { return requirements_; }
    QCheckBox* keychainCheckBox() const { return keychain_; }
    QWidget* projectsLoadingRow() const { return projectsLoading_; }
    QComboBox* projectPicker() const { return picker_; }
    // The chosen project's row (picture and name), or its transparent stand-in.
    QWidget* projectRow() const { return projectRow_; }
    QLabel* projectRowName() const { return projectRowName_; }
    URLRectangleImage* projectCover() const { return cover_; }
    // The row keeps its place but shows nothing.
    bool isProjectRowTransparent() const;
    // The space below the device-name field, as it stands now.
    int spaceBelowDeviceName() const;

    // The page's animations still running; a test may run each to its end at once with
    // setCurrentTime(totalDuration()).
    QList<QAbstractAnimation*> sectionAnimations();
    static constexpr int animationMilliseconds = 200;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void buildForm(std::optional<SetupPlan> plan);
    void refreshManaged();
    void showLoading(bool busy);
    // Shows or hides a part of the page, with its fade when `animated`.
    void setShown(QWidget* part, bool visible, bool animated);
    void moveNameGap(int height, bool animated);
    void keep(QAbstractAnimation* animation);
    LabeledField<Field>* makeField(Field id, const char* key, const char* english, bool secure,
                                   std::shared_ptr<BoundState<QString>> text);

    std::weak_ptr<OnboardingManager> manager_;
    ConfigureDeviceModel model_;
    std::shared_ptr<BoundState<std::optional<Field>>> focus_;
    std::shared_ptr<BoundState<QString>> deviceName_, password_, verify_, projectName_;
    OnboardingLoadingView* loading_ = nullptr;
    QWidget* content_ = nullptr;
    OnboardingTitleText* title_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* formLayout_ = nullptr;
    OnboardingErrorRow* error_ = nullptr;
    std::optional<std::optional<SetupPlan>> builtFor_;
    QLabel* requirements_ = nullptr;
    QCheckBox* keychain_ = nullptr;
    QSpacerItem* nameGap_ = nullptr;
    QPointer<QVariantAnimation> nameGapMove_;
    QList<QPointer<QAbstractAnimation>> animations_;
    // What the managed section was last drawn for: the project loading and the chosen project.
    std::optional<std::pair<bool, std::string>> sectionShownFor_;
    std::optional<bool> busyShown_;
    QWidget* projectsLoading_ = nullptr;
    QComboBox* picker_ = nullptr;
    QWidget* projectRow_ = nullptr;
    QLabel* projectRowName_ = nullptr;
    URLRectangleImage* cover_ = nullptr;
    std::optional<std::string> coverFor_;
    std::vector<std::string> pickerIds_;
    bool appeared_ = false;
    bool refreshing_ = false;
};

}  // namespace quiven
