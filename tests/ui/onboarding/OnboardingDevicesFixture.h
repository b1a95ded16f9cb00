// The onboarding widgets over the real manager, driver client and account manager, against the
// in-process stand-in's two factory-new devices and the mock cloud (the onboarding tests'
// fixture), in the kit's offscreen widgets application. The manager's pauses run on a manual
// clock.
#pragma once

#include "../kit/KitApplication.h"
#include "OnboardingPresentationFixture.h"
#include "OnboardingViewTestSupport.h"

#include "onboarding/OnboardingManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quiven::test {

class OnboardingDevicesTest : public OnboardingPresentation<OnboardingFactoryFixture> {
protected:
    using Base = OnboardingPresentation<OnboardingFactoryFixture>;
    using Transition = OnboardingDeviceSetupState::TransitionState;

    static void SetUpTestSuite()
    {
        // The widgets application comes before the fixture's own application object would.
        kitApplication();
        Base::SetUpTestSuite();
    }
    void SetUp() override
    {
        Base::SetUp();
        if (HasFatalFailure())
            return;
        // The record of a finished onboarding outlives a test in the defaults folder.
        onboarding->setHasCompletedOnboarding(false);
    }
    void TearDown() override
    {
        // The views' deferred deletions run while the manager is still there.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Base::TearDown();
    }

    // Until the device is attached and the driver client knows that it needs set-up.
    void candidate(const std::string& fguid)
    {
        ASSERT_TRUE(waitUntil([&] { return onboarding->isSetupCandidate(fguid); })) << fguid;
    }
    // The queue holds the devices in this order, the first one current.
    void queueAll(const std::vector<OnboardingDeviceContext>& devices)
    {
        OnboardingDeviceSetupState state = onboarding->deviceSetup();
        state.queue.replace(devices);
        state.queue.currentIndex = 0;
        onboarding->setDeviceSetup(state);
    }
    // The new-device flow, moved on to the step.
    void standOn(OnboardingStep::StepType step)
    {
        onboarding->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
        while (onboarding->navigation().currentStep().type != step) {
            const auto before = onboarding->navigation().currentStep().type;
            onboarding->advance(step == OnboardingStep::StepType::enableTracking &&
                                        before == OnboardingStep::StepType::configureDevice
                                    ? std::optional(step)
                                    : std::nullopt);
            ASSERT_NE(onboarding->navigation().currentStep().type, before);
        }
    }
    // A few turns of the event loop: re-reads and deferred deletions have run.
    static void turns()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

}  // namespace quiven::test
