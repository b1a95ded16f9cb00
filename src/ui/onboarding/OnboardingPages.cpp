/*
 * Picks the widget for a step. One table holds a factory slot per step type, empty until an
 * Override fills it; make() tries the slot first and goes on to the built-in page when the slot is
 * empty or its factory returns null.
 */
#include "ui/onboarding/OnboardingPages.h"

#include "ui/onboarding/OnboardingConfigureDeviceView.h"
#include "ui/onboarding/OnboardingConfirmationEmailView.h"
#include "ui/onboarding/OnboardingRegisterView.h"
#include "ui/onboarding/OnboardingSetupDeviceView.h"
#include "ui/onboarding/OnboardingSignInView.h"
#include "ui/onboarding/OnboardingSuccessView.h"
#include "ui/onboarding/OnboardingTrackingView.h"
#include "ui/onboarding/OnboardingUpdateFirmwareView.h"

#include <array>
#include <utility>

namespace quiven {

namespace {

std::array<OnboardingPages::Factory, OnboardingStep::stepTypeCount>& factories()
{
    static std::array<OnboardingPages::Factory, OnboardingStep::stepTypeCount> table;
    return table;
}

}  // namespace

// The slot's former factory is kept and put back by the destructor, so overrides of the same step
// must go in reverse order: with A then B held, dropping A first empties the slot while B still
// stands, and dropping B then puts A's factory back for good.
OnboardingPages::Override::Override(OnboardingStep::StepType step, Factory factory)
    : step_(step), previous_(std::exchange(factories()[static_cast<size_t>(step)], std::move(factory)))
{
}

OnboardingPages::Override::~Override() { factories()[static_cast<size_t>(step_)] = std::move(previous_); }

QWidget* OnboardingPages::make(OnboardingStep::StepType step, const std::shared_ptr<OnboardingManager>& manager,
                               Finish finish, QWidget* parent)
{
    // The factory gets a copy of finish, which is moved only further down, so it is still whole
    // for the built-in page when the factory returns null.
    if (const Factory& factory = factories()[static_cast<size_t>(step)])
        if (QWidget* page = factory(manager, finish, parent))
            return page;
    using Type = OnboardingStep::StepType;
    switch (step) {
    case Type::signIn:
        return new OnboardingSignInView(manager, std::move(finish), parent);
    case Type::registerAccount:
        return new OnboardingRegisterView(manager, std::move(finish), parent);
    case Type::confirmationEmail:
        return new OnboardingConfirmationEmailView(manager, std::move(finish), parent);
    case Type::setupDevice:
        return new OnboardingSetupDeviceView(manager, std::move(finish), parent);
    case Type::configureDevice:
        return new OnboardingConfigureDeviceView(manager, std::move(finish), parent);
    case Type::updateFirmware:
        return new OnboardingUpdateFirmwareView(manager, std::move(finish), parent);
    case Type::success:
        return new OnboardingSuccessView(manager, std::move(finish), parent);
    case Type::enableTracking:
        return new OnboardingTrackingView(manager, std::move(finish), parent);
    }
    // Reached only by a value that none of the cases names.
    return new OnboardingSignInView(manager, std::move(finish), parent);
}

}  // namespace quiven
