// The account registration page: the form (first and last name, organisation, e-mail address,
// the password typed twice, the two optional consents and the required agreement), which field
// has the focus, whether a registration runs, the error line and the one footer action (Skip,
// withdrawn while a registration runs). Register is enabled only with every field filled, both
// passwords equal, the account password rules met and the agreement given; an e-mail address of
// the wrong form is refused before anything is sent. A registration goes to the manager with
// every text as typed; on success the page finishes with the confirmation e-mail step, and any
// failure shows its text. The sign-in link leads back to the sign-in step, except while a
// registration runs.
//
// The state lives in a shared block that the registration's task holds (AccountForm); a
// registration that ends after the page went completes in the manager but moves no step. No
// widgets. Main thread only.
#pragma once

#include "cloud/models/ConsentsDTO.h"
#include "cloud/models/ContactNameDTO.h"
#include "onboarding/PasswordPolicy.h"
#include "onboarding/pages/AccountForm.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class OnboardingManager;

// The registration page's own kinds.
struct RegisterKinds {
    enum class Field { email, password, verifPassword, org, firstName, lastName };
    enum class LoadingState { registering, registerfailed };

    struct ConnectError {
        enum class Kind { genericError, invalidEmail };
        Kind kind = Kind::genericError;
        // genericError's own text.
        std::string message;
        static ConnectError generic(std::string text) { return {Kind::genericError, std::move(text)}; }
        static ConnectError invalidEmail() { return {Kind::invalidEmail, {}}; }
        bool operator==(const ConnectError& other) const
        {
            return kind == other.kind && (kind != Kind::genericError || message == other.message);
        }
    };
};

class RegisterModel : public AccountForm<RegisterKinds> {
public:
    RegisterModel(std::weak_ptr<OnboardingManager> manager, Finish finish = {});

    // -- The form. A change of the e-mail address clears an invalid-address error (only that).
    const std::string& text(Field field) const;
    void setText(Field field, std::string text);
    bool telemetry() const;
    void setTelemetry(bool on);
    bool marketing() const;
    void setMarketing(bool on);
    bool privacyAndCloudPolicy() const;
    void setPrivacyAndCloudPolicy(bool on);
    // The focus, the loading and error states and the footer are AccountForm's.

    // -- Derived, read afresh on every use.
    std::optional<std::string> errorMessage() const;
    // The error line: the error, else the mismatch of the two passwords, else the first account
    // password rule the password fails; none while nothing applies.
    std::optional<std::string> validationMessage() const;
    std::vector<PasswordRequirement> unmetPasswordRequirements() const;
    bool canRegister() const;
    // A registration runs: no Skip, and the sign-in link is withheld.
    bool isRegistering() const;
    bool canShowSignIn() const { return !isRegistering(); }
    // The consents and the contact name the registration sends for the form as it is.
    ConsentsDTO consents() const;
    ContactNameDTO contactName() const;

    // The page came into view: the focus to the first name, Skip in the footer.
    void appeared();
    // The Register button's action: the focus cleared, then the registration.
    QCoro::Task<void> registerAccount();
    QCoro::Task<void> submitRegistration();
    // The sign-in link: the focus cleared, then the sign-in step; nothing while registering.
    void showSignIn();
    void setFooterActions();

    struct State;

private:
    State& state() const;
};

}  // namespace quiven
