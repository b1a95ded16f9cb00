// The onboarding manager over the real account manager, driver client, registration service and
// provisioning service,
// against the in-process stand-in and the mock cloud (a temporary keychain and defaults); its
// pauses run on a manual clock.
#pragma once

#include "RegistrationFixture.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "onboarding/OnboardingManager.h"
#include "platform/dispatch/TimeSource.h"
#include "sim/server/Harness.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class OnboardingCloudFixture : public RegistrationFixture {
protected:
    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        provisioning = quiven::ProvisioningService::create(client, manager);
        onboarding = std::make_shared<quiven::OnboardingManager>(client, manager, provisioning);
        onboarding->setTimeSource(time);
        holders_ = manager.use_count();
        mark();
    }
    void TearDown() override
    {
        // A project load, cancelled or not, holds the account manager until its last request
        // has been answered; one still waiting for the cloud at the end would outlive the mock.
        if (onboarding) {
            EXPECT_TRUE(waitUntil([&] { return !onboarding->projects().isLoading; }));
            EXPECT_TRUE(quietNow());
        }
        onboarding.reset();
        provisioning.reset();
        RegistrationFixture::TearDown();
    }
    // The queue holds the device alone, as its current one.
    void queue(const std::string& fguid, quiven::DeviceType type)
    {
        quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
        state.queue.replace({quiven::OnboardingDeviceContext{fguid, type}});
        state.queue.currentIndex = 0;
        onboarding->setDeviceSetup(state);
    }
    // The mock's requests since the last mark whose route starts with the prefix.
    std::vector<nlohmann::json> sentUnder(const std::string& prefix)
    {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& e : requests("/"))
            if (e.value("seq", uint64_t(0)) > markSeq_ && e.value("route", "").rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    void mark()
    {
        RegistrationFixture::mark();
        for (const nlohmann::json& e : requests("/"))
            markSeq_ = std::max<uint64_t>(markSeq_, e.value("seq", uint64_t(0)));
    }
    static nlohmann::json control(nlohmann::json request) { return mock().control(request); }
    // Until no load or request of the manager holds the account manager any more (bounded).
    bool quietNow()
    {
        return waitUntil([&] { return manager.use_count() <= holders_; });
    }

    std::shared_ptr<platform::dispatch::ManualTimeSource> time = std::make_shared<platform::dispatch::ManualTimeSource>();
    std::shared_ptr<quiven::ProvisioningService> provisioning;
    std::shared_ptr<quiven::OnboardingManager> onboarding;

private:
    uint64_t markSeq_ = 0;
    long holders_ = 0;  // the account manager's holders once everything is made
};

// The same over the stand-in's two factory-new devices.
class OnboardingFactoryFixture : public OnboardingCloudFixture {
protected:
    static constexpr const char* kNewDorvex = "5A10C3E2D4B60011-00A0B1-0000DE0011";
    static constexpr const char* kNewTessuk = "5A10C3E2D4B60012-00A0B1-0000DE0012";

    nlohmann::json testScenario() const override { return factoryScenario(); }
    std::vector<std::string> attachedAtStart() const override { return {kNewDorvex, kNewTessuk}; }
    static nlohmann::json factoryScenario() { return sim::loadScenario(sim::scenarioPath("factory.json")); }
};
