// The onboarding manager with the window double, the delegate doubles and a count of the driver
// client's changes, over the cloud fixtures (the in-process stand-in and the mock cloud).
#pragma once

#include "OnboardingCloudFixture.h"
#include "OnboardingWindowDouble.h"

#include "platform/dispatch/Dispatch.h"
#include "support/WaitUntil.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>

template <class Base>
class OnboardingPresentation : public Base {
protected:
    using Type = quiven::OnboardingStep::StepType;

    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure())
            return;
        made.install();
        this->onboarding->setDelegate(&delegate);
        this->client->addCallback("onboarding-test", [c = changes](quiven::DriverChange) { ++*c; });
    }
    void TearDown() override
    {
        // A device back from its restart, or plugged in again, is read and its registration
        // refreshed with the cloud: that work ends before the stand-in and the mock do.
        if (this->client && this->harness) {
            this->settle();
            this->cloudQuiet();
        }
        if (this->client)
            this->client->removeCallback("onboarding-test");
        onboarding_test::WindowsMade::uninstall();
        Base::TearDown();
    }

    // Returns once the driver client has told of at least n changes in all and the main-queue
    // work its callbacks scheduled for them has run.
    void drainChanges(int n)
    {
        ASSERT_TRUE(this->waitUntil([&] { return *changes >= n; }));
        auto ran = std::make_shared<std::atomic<bool>>(false);
        this->onQueue([ran] {
            platform::dispatch::Queue::main().async([ran] { *ran = true; });
            return true;
        });
        ASSERT_TRUE(this->waitUntil([&] { return ran->load(); }));
    }
    // Whether the driver client has told of more than n changes (waiting on its own threads,
    // without running the main queue).
    bool recordedChange(int n)
    {
        return quiven::test::waitUntil([&] { return *changes > n; }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    }
    // Unplugs or plugs the device, and waits until the driver client lists it so and the manager
    // has looked at the change.
    void plugAndDrain(const std::string& fguid, bool plugged)
    {
        const int before = *changes;
        this->plug(fguid, plugged);
        ASSERT_TRUE(this->waitUntil([&] {
            const auto list = this->client->connectedDevices();
            return (std::find(list.begin(), list.end(), fguid) != list.end()) == plugged;
        }));
        drainChanges(before + 1);
    }
    // The flow with these steps.
    static quiven::OnboardingFlow flowOf(std::vector<Type> types)
    {
        std::vector<quiven::OnboardingStep> steps;
        for (Type t : types)
            steps.push_back({t});
        return quiven::OnboardingFlow(std::move(steps));
    }
    std::vector<Type> stepsNow() const
    {
        std::vector<Type> out;
        if (auto flow = this->onboarding->currentFlow())
            for (const auto& s : flow->steps())
                out.push_back(s.type);
        return out;
    }

    onboarding_test::AppDelegateDouble app;
    onboarding_test::WindowsMade made;
    onboarding_test::DelegateDouble delegate;
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
};
