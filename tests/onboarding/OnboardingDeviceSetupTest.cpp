// The onboarding manager's device set-up operations against the mock cloud and the in-process
// stand-in with two factory-new devices: the registration decisions and their log lines, the
// first power-on, mode, name and password writes as the stand-in receives them, the keychain, the
// cloud's device name, and the plan choice.
#include "OnboardingSetupFixture.h"

#include "account/RegistrationError.h"
#include "deviceaccount/provisioning/ProvisioningService.h"
#include "alert/UserAlert.h"
#include "alert/UserAlertPresenter.h"
#include "json/Json.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/SecItem.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::OnboardingManagerError;
using quiven::SetupPlan;

namespace {

// The password typed by the user in these tests, which is looked for in the keychain and must be
// missing from the logs.
constexpr const char* kDevicePassword = "Dev1ce-secret!";

class OnboardingDeviceSetup : public OnboardingSetupFixture {
protected:
    // The texts the category logger wrote under the onboarding's category, all at error level.
    static std::vector<std::string> onboardingLines(const platform::oslog::ScopedCapture& capture)
    {
        // What stands before the tag is cut off, so the tests can compare a whole text without the
        // logger's own prefix.
        static const std::string tag = "[onboarding] ";
        std::vector<std::string> out;
        for (const auto& r : capture.records())
            if (auto at = r.message.find(tag); at != std::string::npos) {
                // A line at another level fails the test but is still collected, so the caller's
                // count of lines stays right.
                EXPECT_EQ(r.type, platform::oslog::Type::Error) << r.message;
                out.push_back(r.message.substr(at + tag.size()));
            }
        return out;
    }
};

}  // namespace

TEST_F(OnboardingDeviceSetup, TheRegistrationDecisions)
{
    const std::string F = kNewDorvex;
    const std::string unverified = "Device registration status for " + F + " could not be verified: ";
    const std::string failed = "Device registration for " + F + " failed: ";
    const std::string device = "/devices/v2/device/" + F;
    using quiven::LocalizedError;
    // Wraps an expected error in a predicate that keeps its own copy, so that rows can hold errors
    // of different types in one field.
    const auto is = [](auto error) {
        return std::function<bool(const LocalizedError&)>([error](const LocalizedError& e) { return e.is(error); });
    };
    // For failures injected at the cloud, where the row doesn't fix which error comes back; the
    // log line is still checked against that error's description.
    const auto any = std::function<bool(const LocalizedError&)>([](const LocalizedError&) { return true; });
    // A cloud record of the device that says neither registered nor failed: the one the cloud
    // keeps of it while registered here, without its registration time.
    std::string unregisteredRecord;
    // The driver client's stored status is forgotten first: a device it holds as registered is
    // not registered again.
    const auto registerWith = [&](const char* email) {
        // The sign-in comes first because the device is registered to the account signed in at
        // that moment.
        signInAs(email);
        service->storeRegistrationStatus(F, quiven::RegistrationStatus{});
        ASSERT_EQ(run(client->registerDevice(F)).isRegistered, std::optional<bool>(true));
    };
    const auto registerHere = [&] { registerWith(kAlice); };
    // A row sets either code or error. With a code, error is nullptr and is not called; without
    // one, the operation must fail and error judges the failure.
    struct Row {
        const char* name;
        SetupPlan plan;
        std::function<void()> arrange;  // from the state the row before left
        // The answered code ("" none, "*" any), or the error; the log line's beginning.
        std::optional<std::string> code;
        std::function<bool(const LocalizedError&)> error;
        std::optional<std::string> line;
    };
    // Makes the lookup of the account's devices fail, so the operation can't tell whether the
    // device is registered. Both rows that need it inject it for themselves.
    const auto failCheck = [&] {
        inject({{"route", "GET /devices/v2/devices"}, {"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}});
    };
    // The order of the rows matters, as each starts from the cloud state the one before it left. A
    // row with an empty arrange step repeats the same state under another plan, so moving or
    // removing a row can change what the following ones test.
    const std::vector<Row> rows = {
        {"no answer", SetupPlan::basic, failCheck, std::nullopt, any, unverified},
        {"no answer", SetupPlan::managed, failCheck, std::nullopt, any, unverified},
        {"registered to another account", SetupPlan::quick,
         [&] {
             // Bob registers the device and Alice then signs in, so the device is held by an
             // account other than the one asking.
             registerWith(kBob);
             signInAs(kAlice);
         },
         std::nullopt, is(quiven::RegistrationError::deviceRegisteredToAnotherAccount()), failed},
        {"registered to another account", SetupPlan::managed, [] {}, std::nullopt,
         is(quiven::RegistrationError::deviceRegisteredToAnotherAccount()), failed},
        {"registered here with a recovery code", SetupPlan::secure,
         [&] {
             // The device still belongs to Bob's account here, so it is released before Alice
             // registers it.
             release(F);
             registerHere();
             const json seeded = control({{"op", "device.set"}, {"fguid", F}, {"recovery_code", "RC-2211-8844"}});
             ASSERT_FALSE(seeded.contains("error")) << seeded.dump();
             // A registration time must be present in the cloud's record, or the row would not be
             // testing a registered device.
             EXPECT_TRUE(seeded["customer_registration"].is_number()) << seeded.dump();
         },
         "RC-2211-8844", nullptr, std::nullopt},
        {"registered here with a recovery code", SetupPlan::managed, [] {}, "RC-2211-8844", nullptr, std::nullopt},
        {"registered here without a recovery code", SetupPlan::managed,
         [&] { ASSERT_FALSE(control({{"op", "device.set"}, {"fguid", F}, {"recovery_code", "none"}}).contains("error")); },
         std::nullopt, is(OnboardingManagerError(OnboardingManagerError::customerDeviceAlreadyRegistered)), std::nullopt},
        {"registered here without a recovery code", SetupPlan::basic, [] {}, "", nullptr, std::nullopt},
        {"registered here without a recovery code", SetupPlan::quick, [] {}, "", nullptr, std::nullopt},
        {"registered here without a recovery code", SetupPlan::secure, [] {}, "", nullptr, std::nullopt},
        {"not registered; registered now", SetupPlan::managed,
         [&] {
             // The record is fetched before the release, while the account still holds the device.
             // Using a real record keeps the later raw answer complete except for the two fields
             // cleared below.
             auto account = manager->currentAccount();
             ASSERT_TRUE(account.has_value());
             auto record = run(manager->api().client().retrieveDevice(F, account->orgId()));
             ASSERT_TRUE(record.has_value());
             record->customerRegistrationTS.reset();
             record->adminRecoveryCode.reset();
             // Kept for the last row, which sends it as the cloud's answer to a registration.
             unregisteredRecord = quiven::json::encode(*record);
             release(F);
             signInAs(kAlice);
         },
         "*", nullptr, std::nullopt},
        {"not registered; the registration fails", SetupPlan::basic,
         [&] {
             // The row before registered the device, so it is released again. The failure is put
             // on the POST alone: the check of the status succeeds and the registration itself
             // fails, which gives the other log line.
             release(F);
             signInAs(kAlice);
             inject({{"route", "POST " + device}, {"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}});
         },
         std::nullopt, any, failed},
        {"not registered; the registration answers neither", SetupPlan::secure,
         [&] {
             // The answer is well formed and has status 200, yet shows no registration time. The
             // operation must not take the status alone for success. No release is needed, since
             // the row before ended without a registration.
             inject({{"route", "POST " + device}, {"kind", "raw"}, {"status", 200},
                     {"content_type", "application/json"}, {"body", unregisteredRecord}});
         },
         std::nullopt, is(OnboardingManagerError(OnboardingManagerError::deviceRegistrationFailed)), std::nullopt},
    };
    signInAs(kAlice);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", plan " + std::to_string(int(row.plan)));
        row.arrange();
        // A failed ASSERT inside arrange leaves just that lambda. The test ends here, because the
        // later rows build on the state it should have made.
        if (HasFatalFailure())
            return;
        // Started after arrange, so that lines written while the state is prepared are not
        // counted.
        platform::oslog::ScopedCapture capture;
        auto result = run(onboarding->registerDeviceIfNeeded(F, row.plan));
        const std::vector<std::string> lines = onboardingLines(capture);
        // The result has two layers: the outer one says whether the operation succeeded, the inner
        // one whether there is a recovery code. Success without a code is valid, for example for a
        // registered device under the basic plan, while the managed plan turns the same state into
        // an error.
        if (row.code) {
            ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
            if (row.code->empty())
                EXPECT_FALSE(result->has_value());
            else if (*row.code == "*")
                EXPECT_TRUE(result->has_value() && !(*result)->empty());
            else
                EXPECT_EQ(result->value_or(""), *row.code);
            if (result->has_value()) {
                // A recovery code acts as a secret, so the returned one must not appear in the
                // captured log.
                EXPECT_FALSE(capture.contains(**result));
            }
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_TRUE(row.error(result.error())) << result.error().code();
        }
        if (row.line) {
            // Asserted before the first line is read. The rows that expect a line all expect a
            // failure too, so the error read below exists.
            ASSERT_EQ(lines.size(), 1u) << (result ? std::string("answered") : result.error().code());
            EXPECT_EQ(lines[0], *row.line + result.error().localizedDescription());
        } else {
            // The streamed text is evaluated only when the check fails, and then there is a line
            // to show.
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
    // The recovery code never reached the mock's log of requests.
    EXPECT_EQ(cloudLogText().find("RC-2211-8844"), std::string::npos);
}

TEST_F(OnboardingDeviceSetup, FirstPowerOnAndModeAreWrittenOnlyWhenNotSetYet)
{
    // The Dorvex has neither; the Tessuk has its first power-on but no mode.
    for (const char* fguid : {kNewDorvex, kNewTessuk})
        ASSERT_TRUE(run(onboarding->set1PODIfNeeded(fguid)).has_value());
    EXPECT_EQ(featureWrites(kNewDorvex, kFeature1POD), 1u);
    EXPECT_EQ(featureWrites(kNewTessuk, kFeature1POD), 0u);

    // The managed plan is written as mode 2 and the quick plan as mode 1. Two devices with
    // different plans also show that the value goes to the right device.
    ASSERT_TRUE(run(onboarding->applySetupMode(kNewDorvex, SetupPlan::managed)).has_value());
    ASSERT_TRUE(run(onboarding->applySetupMode(kNewTessuk, SetupPlan::quick)).has_value());
    // The first power-on is written with the same command, so the requests are filtered by the
    // feature in the low byte of the first word; the next word carries the value.
    const auto modes = requestsOf(kSetFeatures);
    std::vector<std::pair<std::string, uint32_t>> written;
    for (const auto& r : modes)
        if ((r.cdw[0] & 0xFFu) == kFeatureMode)
            written.emplace_back(r.fguid, r.cdw[1]);
    EXPECT_EQ(written, (std::vector<std::pair<std::string, uint32_t>>{{kNewDorvex, 2}, {kNewTessuk, 1}}));

    // Once written, the devices' records say so and a second run writes nothing.
    ASSERT_TRUE(waitUntil([&] {
        auto d = client->getHWConfForDevice(kNewDorvex);
        auto t = client->getHWConfForDevice(kNewTessuk);
        return d && d->pod && *d->pod != 0 && d->mode == std::optional<int64_t>(2) && t &&
               t->mode == std::optional<int64_t>(1);
    }));
    // Forgets the writes of the first run, so that the check for no requests covers the second
    // one.
    harness->requests().clear();
    for (const char* fguid : {kNewDorvex, kNewTessuk}) {
        ASSERT_TRUE(run(onboarding->set1PODIfNeeded(fguid)).has_value());
        // Basic differs from both plans used before, so this also shows that a mode already set is
        // not replaced by that of another plan.
        ASSERT_TRUE(run(onboarding->applySetupMode(fguid, SetupPlan::basic)).has_value());
    }
    EXPECT_TRUE(requestsOf(kSetFeatures).empty());
}

TEST_F(OnboardingDeviceSetup, CredentialsNameSetThePasswordOnlyWhenThereIsNoneAndKeepIt)
{
    signInAs(kAlice);
    // Open until the end of the test, so the search for secrets below covers all three set-up
    // runs.
    platform::oslog::ScopedCapture capture;
    // The Dorvex has no password: renamed, given it, kept, registered.
    auto done = run(onboarding->configureDeviceCredentials(kNewDorvex, "Studio", kDevicePassword, true));
    ASSERT_TRUE(done.has_value()) << done.error().localizedDescription();
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureName), 1u);
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
    EXPECT_EQ(kept(kNewDorvex), std::optional<std::string>(kDevicePassword));
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 1u);
    EXPECT_TRUE(presenter->shown.empty());

    // The Tessuk already has one: renamed, the typed password kept, registered, no AUTH.
    ASSERT_TRUE(run(client->setPasswordOfDevice(kNewTessuk, "Earl1er-device!")).has_value());
    // The client must report the password before the set-up starts, since otherwise the device
    // could still be taken for one without a password and be given a second one.
    ASSERT_TRUE(waitUntil([&] {
        auto fw = client->getFWInfoForDevice(kNewTessuk);
        return fw && fw->tpm && fw->tpm->pwd == std::optional<int64_t>(1);
    }));
    // Setting the earlier password was a password write itself, so the recorded requests are
    // cleared before writes are counted.
    harness->requests().clear();
    // Starts the count of cloud requests anew; the POST for the Dorvex would otherwise be added to
    // the one expected for the Tessuk.
    mark();
    done = run(onboarding->configureDeviceCredentials(kNewTessuk, "Field kit", kDevicePassword, true));
    ASSERT_TRUE(done.has_value()) << done.error().localizedDescription();
    EXPECT_EQ(featureWrites(kNewTessuk, kFeatureName), 1u);
    EXPECT_EQ(passwordWrites(kNewTessuk), 0u);
    EXPECT_EQ(kept(kNewTessuk), std::optional<std::string>(kDevicePassword));
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 1u);

    // Not to be kept: nothing stored, and the item of the earlier run is gone.
    done = run(onboarding->configureDeviceCredentials(kNewTessuk, "Field kit", "An0ther-secret!", false));
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(kept(kNewTessuk).has_value());

    // The device passwords reach the device alone; none is logged.
    for (const char* secret : {kDevicePassword, "Earl1er-device!", "An0ther-secret!"}) {
        EXPECT_FALSE(capture.contains(secret)) << secret;
        EXPECT_EQ(cloudLogText().find(secret), std::string::npos) << secret;
    }
}

TEST_F(OnboardingDeviceSetup, ARefusedKeychainSaveIsToldOnceAndTheSetUpGoesOn)
{
    signInAs(kAlice);
    // The refusal hits the keychain, not the device, so the set-up fails halfway: the device has
    // its password, but the copy can't be stored.
    platform::security::refuseNextAddOrUpdate(platform::security::errSecInteractionNotAllowed);
    auto done = run(onboarding->configureDeviceCredentials(kNewDorvex, "Studio", kDevicePassword, true));
    // Clears the refusal in case it was not used up. It stands before the first ASSERT, which may
    // leave the test, so that a leftover refusal can't reach a later one.
    platform::security::refuseNextAddOrUpdate(platform::security::errSecSuccess);
    ASSERT_TRUE(done.has_value()) << done.error().localizedDescription();
    // The failed save must not fail the operation. The user gets a single informational alert
    // whose one button just confirms it.
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].messageText, "Device password set, but the password was not saved to the keyring.");
    EXPECT_EQ(presenter->shown[0].style, quiven::AlertStyle::informational);
    ASSERT_EQ(presenter->shown[0].buttons.size(), 1u);
    EXPECT_EQ(presenter->shown[0].buttons[0].title, "OK");
    EXPECT_FALSE(kept(kNewDorvex).has_value());
    // After the alert: the registration and the refresh.
    EXPECT_EQ(sent("POST", "/devices/v2/device/{fguid}").size(), 1u);
    // The password is written once: the refused save neither undoes it nor causes another attempt.
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
}

TEST_F(OnboardingDeviceSetup, CompletingTellsTheCloudTheNameOnlyWhenSignedIn)
{
    // Signed out: nothing at all is sent.
    ASSERT_TRUE(run(onboarding->completeDeviceSetup(kNewDorvex, "Studio")).has_value());
    // The prefix "/" matches any path, so this covers requests of every kind.
    EXPECT_TRUE(sentUnder("/").empty());

    signInAs(kAlice);
    // The cloud changes the name only of a device the organisation holds, so the Dorvex is
    // registered first, after the client's stored status is cleared.
    service->storeRegistrationStatus(kNewDorvex, quiven::RegistrationStatus{});
    ASSERT_EQ(run(client->registerDevice(kNewDorvex)).isRegistered, std::optional<bool>(true));
    // Leaves the registration's own requests out of what is counted below.
    mark();
    ASSERT_TRUE(run(onboarding->completeDeviceSetup(kNewDorvex, "Studio")).has_value());
    const auto modified = sent("PUT", "/devices/v2/device/{fguid}");
    ASSERT_EQ(modified.size(), 1u);
    // A request without a body is read as an empty object, so the name comes out as "" and the
    // comparison fails with a clear message.
    const json body = json::parse(modified[0].value("body", "{}"), nullptr, false);
    EXPECT_EQ(body.value("device_name", ""), "Studio");
    // The device is named in the path of the request and must not be repeated in the body.
    EXPECT_FALSE(body.contains("target_fguid"));

    // A device the organisation does not hold: the cloud's refusal is handed on.
    EXPECT_FALSE(run(onboarding->completeDeviceSetup(kNewTessuk, "Field kit")).has_value());
}

TEST_F(OnboardingDeviceSetup, TheCurrentDeviceAndThePlanChoice)
{
    // No device has been queued yet, so asking for the current one gives an error, not an empty
    // context.
    auto none = onboarding->currentDevice();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is(OnboardingManagerError(OnboardingManagerError::currentDeviceUnavailable)));

    signInAs(kAlice);
    queue(kNewTessuk, quiven::DeviceType::tessuk);
    EXPECT_EQ(onboarding->currentDevice()->fguid, kNewTessuk);
    // Holding the answer keeps the load of the projects open, so the loading state can be observed
    // without a race.
    inject({{"route", "GET /projects/v1/projects"}, {"kind", "hold"}});
    onboarding->selectSetupPlan(SetupPlan::managed);
    EXPECT_EQ(onboarding->deviceSetup().chosenPlan, std::optional<SetupPlan>(SetupPlan::managed));
    EXPECT_TRUE(onboarding->projects().isLoading);
    // Waits until the request has reached the cloud, so that the change of plan below meets a load
    // that is really under way.
    ASSERT_TRUE(waitUntil([&] { return sentUnder("/projects/v1/projects").size() == 1; }));
    // Leaving the managed plan must end the loading state at once, while the answer is still held
    // back.
    onboarding->selectSetupPlan(SetupPlan::secure);
    EXPECT_FALSE(onboarding->projects().isLoading);
    EXPECT_FALSE(onboarding->projectLoadingID.has_value());
    onboarding->selectSetupPlan(std::nullopt);
    EXPECT_FALSE(onboarding->deviceSetup().chosenPlan.has_value());
    // Lets the held answer go, so it doesn't stay pending in the mock after this test.
    control({{"op", "release"}});
}

TEST_F(OnboardingDeviceSetup, TheManagedPlanInItsOrder)
{
    signInAs(kAlice);
    queue(kNewDorvex, quiven::DeviceType::dorvex);
    onboarding->setProjects({});
    // Comes first because its recovery code is needed later as the device password. The test can't
    // go on without a code, so both layers of the result are asserted.
    auto code = run(onboarding->registerDeviceIfNeeded(kNewDorvex, SetupPlan::managed));
    ASSERT_TRUE(code.has_value() && code->has_value()) << (code ? "no code" : code.error().localizedDescription());
    ASSERT_TRUE(run(onboarding->set1PODIfNeeded(kNewDorvex)).has_value());
    auto project = run(onboarding->createProject("Survey"));
    ASSERT_TRUE(project.has_value());
    // Reports a failed step by name and carries on, so one run shows the other failing steps as
    // well. The error is read only when the check fails.
    const auto step = [&](quiven::OnboardingManager::StepResult result, const char* name) {
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error().localizedDescription();
    };
    step(run(onboarding->addDeviceToProject(project->id, kNewDorvex)), "addDeviceToProject");
    step(run(onboarding->applySetupMode(kNewDorvex, SetupPlan::managed)), "applySetupMode");
    step(run(onboarding->provisionDevice(kNewDorvex)), "provisionDevice");
    // The device password is the recovery code, never one the user typed.
    step(run(onboarding->configureDeviceCredentials(kNewDorvex, "Survey unit", **code, true)), "configureDeviceCredentials");
    // Needs the project made at the cloud above, whose id ties the two together, and follows the
    // step that sets the device's password.
    step(run(onboarding->createProjectOnDevice(kNewDorvex, project->id)), "createProjectOnDevice");
    step(run(onboarding->completeDeviceSetup(kNewDorvex, "Survey unit")), "completeDeviceSetup");
    // The steps use EXPECT, so a failure doesn't stop the test by itself. The checks below would
    // then merely repeat it.
    if (HasFailure())
        return;
    EXPECT_EQ(kept(kNewDorvex), **code);
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureMode), 1u);
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
    const auto named = sent("PUT", "/devices/v2/device/{fguid}");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(json::parse(named[0].value("body", "{}"), nullptr, false).value("device_name", ""), "Survey unit");
    EXPECT_EQ(cloudLogText().find(**code), std::string::npos);
}

TEST_F(OnboardingDeviceSetup, TheQuickPlanInItsOrder)
{
#ifndef QUIVEN_SIM_TOOL
    // Creating the container needs the disk tool. The skip returns from the test at run time,
    // while the code below is still compiled.
    GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
    signInAs(kAlice);
    queue(kNewTessuk, quiven::DeviceType::tessuk);
    auto code = run(onboarding->registerDeviceIfNeeded(kNewTessuk, SetupPlan::quick));
    // Just success is required here: the quick plan goes on with the typed password, so a missing
    // recovery code is no failure.
    ASSERT_TRUE(code.has_value()) << code.error().localizedDescription();
    const auto step = [&](quiven::OnboardingManager::StepResult result, const char* name) {
        EXPECT_TRUE(result.has_value()) << name << ": " << result.error().localizedDescription();
    };
    step(run(onboarding->set1PODIfNeeded(kNewTessuk)), "set1PODIfNeeded");
    step(run(onboarding->applySetupMode(kNewTessuk, SetupPlan::quick)), "applySetupMode");
    step(run(onboarding->configureDeviceCredentials(kNewTessuk, "Field kit", kDevicePassword, true)),
         "configureDeviceCredentials");
    // The container is protected by the password the user typed for the device.
    step(run(onboarding->createContainer(kNewTessuk, std::string(kDevicePassword))), "createContainer");
    step(run(onboarding->completeDeviceSetup(kNewTessuk, "Field kit")), "completeDeviceSetup");
    if (HasFailure())
        return;
    // This device comes with its first power-on already set, so the step above succeeds without a
    // write.
    EXPECT_EQ(featureWrites(kNewTessuk, kFeature1POD), 0u);
    EXPECT_EQ(featureWrites(kNewTessuk, kFeatureMode), 1u);
    // The client learns of the new container some time after the call returns, so its list is
    // polled until it holds exactly one.
    ASSERT_TRUE(waitUntil([&] {
        auto ids = client->getContainerGUIDsForDevice(kNewTessuk);
        return ids && ids->size() == 1;
    }));
}
