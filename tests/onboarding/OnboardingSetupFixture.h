// The onboarding manager over the stand-in's two factory-new devices and the mock cloud, set up
// for the device set-up operations: both devices registered nowhere and without a kept password
// at the start of each test, alerts answered by a test presenter, the stand-in's disk tool
// formatting new containers.
#pragma once

#include "OnboardingCloudFixture.h"

#include "alert/UserAlert.h"
#include "support/AnsweringAlertPresenter.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OnboardingSetupFixture : public OnboardingFactoryFixture {
protected:
    static void SetUpTestSuite()
    {
#ifdef QUIVEN_SIM_TOOL
        ::setenv("QUIVEN_DISK_TOOL", QUIVEN_SIM_TOOL, 1);
#endif
        OnboardingFactoryFixture::SetUpTestSuite();
    }
    void SetUp() override
    {
        simToolSocket = true;
        OnboardingFactoryFixture::SetUp();
        if (HasFatalFailure())
            return;
        presenter = std::make_shared<quiven::test::AnsweringAlertPresenter>();
        quiven::UserAlert::setPresenter(presenter);
        // The cloud run is shared: each test starts with both devices registered nowhere.
        release(kNewDorvex);
        release(kNewTessuk);
        for (const char* fguid : {kNewDorvex, kNewTessuk})
            (void)quiven::KeychainPersistence::removeFromKeychain(fguid, quiven::KeychainItem::password);
        harness->requests().clear();
        mark();
    }
    void TearDown() override
    {
        quiven::UserAlert::setPresenter(nullptr);
        OnboardingFactoryFixture::TearDown();
    }

    // Unregisters the device from whichever of the two organisations holds it; signed out after.
    void release(const std::string& fguid)
    {
        for (const char* email : {kAlice, kBob}) {
            signIn(email);
            auto account = manager->currentAccount();
            ASSERT_TRUE(account.has_value());
            (void)run(manager->api().client().unregisterDevice(fguid, account->orgId()));
        }
        signOut();
        onboarding->isSignIn = false;
    }
    void signInAs(const std::string& email)
    {
        signIn(email);
        onboarding->isSignIn = true;
    }

    static constexpr uint32_t kFeatureName = 0xC2;
    static constexpr uint32_t kFeature1POD = 0xC3;
    static constexpr uint32_t kFeatureMode = 0xD6;
    static constexpr uint8_t kSetFeatures = 0x09;
    static constexpr uint8_t kAuth = 0xE7;

    // The Set Features writes of the feature the stand-in received for the device.
    size_t featureWrites(const std::string& fguid, uint32_t feature) const
    {
        size_t n = 0;
        for (const auto& r : requestsOf(kSetFeatures))
            if (r.fguid == fguid && (r.cdw[0] & 0xFFu) == feature)
                ++n;
        return n;
    }
    // The device password writes the stand-in received for the device.
    size_t passwordWrites(const std::string& fguid) const
    {
        size_t n = 0;
        for (const auto& r : requestsOf(kAuth))
            if (r.fguid == fguid && r.nsid == 0)
                ++n;
        return n;
    }
    // The device password the keychain holds for the device.
    static std::optional<std::string> kept(const std::string& fguid)
    {
        return DeviceIdentityFixture::stored(fguid, quiven::KeychainItem::password);
    }
    // Everything the mock cloud logged since the test began, as one text.
    std::string cloudLogText() const
    {
        std::string out;
        for (const nlohmann::json& e : requests("/"))
            out += e.dump();
        return out;
    }

    std::shared_ptr<quiven::test::AnsweringAlertPresenter> presenter;
};
