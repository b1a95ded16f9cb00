// The account registration page of the onboarding window: the cloud logo, the registration title
// with its link to the cloud portal, the form (at most 320 wide: first and last name side by
// side, organisation, e-mail, password and its verification, then the telemetry, marketing and
// agreement checkboxes, the agreement's words linking to the privacy policy and the cloud
// services agreement), and at the foot the error line, the Register button and the line that
// leads back to sign-in. Its state is RegisterModel's.
//
// Object names, for whoever drives the page: the fields "firstName", "lastName", "org", "email",
// "password" and "verifPassword", the checkboxes "telemetry", "marketing" and
// "privacyAndCloudPolicy", the buttons "register" and "showSignIn", the error line
// "registerError"; the footer's Skip is the step action "skip_action".
#pragma once

#include "onboarding/pages/RegisterModel.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingPages.h"

#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace quiven {

class OnboardingButton;
class OnboardingErrorRow;
class OnboardingTitleText;

class OnboardingRegisterView : public QWidget {
public:
    using Field = RegisterModel::Field;

    explicit OnboardingRegisterView(std::weak_ptr<OnboardingManager> manager, OnboardingPages::Finish finish = {},
                                    QWidget* parent = nullptr);
    ~OnboardingRegisterView() override;

    RegisterModel& model() { return model_; }
    LabeledField<Field>* field(Field id) const { return fields_.at(id); }
    QCheckBox* telemetryToggle() const { return telemetry_; }
    QCheckBox* marketingToggle() const { return marketing_; }
    QCheckBox* agreementToggle() const { return agreement_; }
    OnboardingTitleText* agreementText() const { return agreementText_; }
    OnboardingTitleText* titleText() const { return title_; }
    OnboardingErrorRow* errorRow() const { return error_; }
    OnboardingButton* registerButton() const { return register_; }
    QPushButton* signInLink() const { return signIn_; }
    // The logo, title and form, which scroll when the window is short of room.
    QScrollArea* formScroll() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    LabeledField<Field>* makeField(Field id, const char* objectName, const char* key, const char* english, bool secure,
                                   TextContentType hint, QWidget* parent);
    QCheckBox* makeToggle(const char* objectName, const QString& text, QWidget* parent);

    std::weak_ptr<OnboardingManager> manager_;
    RegisterModel model_;
    std::shared_ptr<BoundState<std::optional<Field>>> focus_;
    std::map<Field, std::shared_ptr<BoundState<QString>>> texts_;
    std::map<Field, LabeledField<Field>*> fields_;
    OnboardingTitleText* title_ = nullptr;
    QCheckBox* telemetry_ = nullptr;
    QCheckBox* marketing_ = nullptr;
    QCheckBox* agreement_ = nullptr;
    OnboardingTitleText* agreementText_ = nullptr;
    OnboardingErrorRow* error_ = nullptr;
    OnboardingButton* register_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool appeared_ = false;
};

}  // namespace quiven
