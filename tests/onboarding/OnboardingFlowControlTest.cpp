// The onboarding manager's flow control over the in-process stand-in's two factory-new devices
// (both need set-up) and the mock cloud's firmware catalogue: the flows of the launch and
// device-change entries, the device queue while a set-up window is open, suppressed devices,
// moving through and past a flow, the switch to the next device, and the set-up plan rules.
#include "OnboardingPresentationFixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using nlohmann::json;
using Transition = quiven::OnboardingDeviceSetupState::TransitionState;

namespace {

// Tests choose which devices are attached, what the catalogue offers and whether a user is signed
// in, then call an entry point and compare the steps, the queue and the window. An entry point's
// result says whether a new flow began, not whether anything changed: a newcomer can join the
// queue while the answer is false. Devices must be waited for with candidate() before a start is
// expected to find them, because the facts that make them candidates arrive after the attach.
class FlowControl : public OnboardingPresentation<OnboardingFactoryFixture> {
protected:
    void TearDown() override
    {
        publish({});
        OnboardingPresentation<OnboardingFactoryFixture>::TearDown();
    }
    // The catalogue offers a Dorvex image newer than the factory's 1.6.0 (or nothing).
    static void publish(const std::vector<json>& images)
    {
        auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    static json newerDorvexImage()
    {
        // Newer by number and not by text: the second part is 10 against the factory's 6, although
        // "10" sorts before "6" as a string.
        return {{"image_name", "quiven-dorvex"}, {"image_version", "1-10.0-6000"}, {"tags", {"official"}}};
    }
    static void failFirmwareChecks()
    {
        // Both models' routes fail, so the check fails whichever device is in the queue.
        for (const char* image : {"quiven-dorvex", "quiven-tessuk"})
            inject({{"route", std::string("GET /firmware/v1/firmware/image/") + image + "/versions"},
                    {"kind", "status"},
                    {"status", 500},
                    {"error_class", "InternalError"},
                    {"count", -1}});
    }
    // Until the device is attached and the driver client holds what says it needs set-up.
    void candidate(const std::string& fguid)
    {
        ASSERT_TRUE(waitUntil([&] { return onboarding->isSetupCandidate(fguid); })) << fguid;
    }
    std::vector<std::string> queued() const
    {
        std::vector<std::string> out;
        // The order is kept, as tests rely on the current device coming first and newcomers last.
        for (const auto& d : onboarding->deviceSetup().queue.devices)
            out.push_back(d.fguid);
        return out;
    }
    std::optional<std::string> current() const
    {
        const auto d = onboarding->deviceSetup().queue.currentDevice();
        // An empty queue gives nullopt, so a test that dereferences the result must have started a
        // device flow first.
        return d ? std::optional(d->fguid) : std::nullopt;
    }
    // The Tessuk away: the Dorvex alone needs set-up.
    void dorvexAlone()
    {
        plugAndDrain(kNewTessuk, false);
        candidate(kNewDorvex);
    }
    void toStep(Type type)
    {
        while (onboarding->navigation().currentStep().type != type) {
            const auto before = onboarding->navigation().flowIndex();
            onboarding->advance();
            // If advance() does not move, this ends the helper; otherwise the loop would never
            // finish. It only walks through the flow and does none of the steps' work.
            ASSERT_NE(onboarding->navigation().flowIndex(), before);
        }
    }

    // The steps for a signed-in user. Tests that run signed out put the sign-in step in front with
    // the operator below.
    static inline const std::vector<Type> kDeviceSteps{Type::setupDevice, Type::configureDevice, Type::success};
    static inline const std::vector<Type> kFirmwareSteps{Type::updateFirmware, Type::setupDevice,
                                                         Type::configureDevice, Type::success};
};

std::vector<quiven::OnboardingStep::StepType> operator+(std::vector<quiven::OnboardingStep::StepType> a,
                                                        const std::vector<quiven::OnboardingStep::StepType>& b)
{
    // `a` is a copy, so the shared constants are not changed. {signIn} + kDeviceSteps gives four
    // steps with the sign-in first.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(FlowControl, LaunchSignedOutWithoutDevicesIsTheSignInStep)
{
    plugAndDrain(kNewTessuk, false);
    plugAndDrain(kNewDorvex, false);
    EXPECT_TRUE(run(onboarding->startIfNeeded()));
    EXPECT_EQ(stepsNow(), std::vector<Type>{Type::signIn});
    EXPECT_TRUE(onboarding->isAuthenticationOnlyFlow());
    EXPECT_TRUE(queued().empty());
}

TEST_F(FlowControl, LaunchSignedInWithoutCandidatesStartsNothing)
{
    signIn(kAlice);
    plugAndDrain(kNewTessuk, false);
    plugAndDrain(kNewDorvex, false);
    // Signed in and with no device to set up there is no step left to show, so no flow is made and
    // no window opened.
    EXPECT_FALSE(run(onboarding->startIfNeeded()));
    EXPECT_FALSE(onboarding->currentFlow());
    EXPECT_TRUE(made.windows.empty());
    EXPECT_TRUE(onboarding->isSignIn);
}

TEST_F(FlowControl, LaunchWithADeviceBeginsWithTheFirmwareStepWhenOneIsOffered)
{
    dorvexAlone();
    publish({newerDorvexImage()});
    EXPECT_TRUE(run(onboarding->startIfNeeded()));
    // Five steps: the sign-in, because nobody is signed in, then the firmware step and the three
    // device steps.
    EXPECT_EQ(stepsNow(), std::vector<Type>{Type::signIn} + kFirmwareSteps);
    EXPECT_EQ(queued(), std::vector<std::string>{kNewDorvex});
    EXPECT_EQ(onboarding->deviceSetup().queue.devices[0].type, quiven::DeviceType::dorvex);
    EXPECT_FALSE(onboarding->isSignIn);

    // Nothing newer on offer: the set-up step comes first.
    publish({});
    // Resetting the state empties the queue, so the second launch takes the Dorvex as a newcomer
    // and builds its flow again.
    onboarding->setDeviceSetup({});
    EXPECT_TRUE(run(onboarding->startIfNeeded()));
    EXPECT_EQ(stepsNow(), std::vector<Type>{Type::signIn} + kDeviceSteps);
    EXPECT_TRUE(onboarding->isDeviceSetupFlow());
}

TEST_F(FlowControl, AFailingFirmwareCheckPutsTheFirmwareStepFirst)
{
    signIn(kAlice);
    dorvexAlone();
    // The failure must be in place before the start, since the firmware check decides which steps
    // the flow gets.
    failFirmwareChecks();
    EXPECT_TRUE(run(onboarding->startIfNeeded()));
    // A failed check counts like an offer: the firmware step is shown. Only a check that succeeds
    // and finds nothing newer leaves it out.
    EXPECT_EQ(stepsNow(), kFirmwareSteps);
    EXPECT_EQ(onboarding->navigation().currentStep().type, Type::updateFirmware);
}

TEST_F(FlowControl, TheSameCandidatesStartNothingNewAndAnOpenWindowOnlyTakesNewcomers)
{
    signIn(kAlice);
    dorvexAlone();
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    EXPECT_EQ(stepsNow(), kDeviceSteps);
    // Without a window: the queue already holds the candidates.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));

    onboarding->present(nullptr);
    // One step into the flow, a flow built anew would be noticed, as its index would be back at 0.
    onboarding->advance();
    const auto navigation = onboarding->navigation();
    plugAndDrain(kNewTessuk, true);
    candidate(kNewTessuk);
    // The answer is false although the queue grows: the Tessuk is added behind the Dorvex, and the
    // running flow, its position and its window stay as they are.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_EQ(queued(), (std::vector<std::string>{kNewDorvex, kNewTessuk}));
    EXPECT_EQ(current(), kNewDorvex);
    EXPECT_EQ(onboarding->navigation().flowIndex(), navigation.flowIndex());
    EXPECT_EQ(stepsNow(), kDeviceSteps);
    EXPECT_TRUE(onboarding->hasNextDevice());
    EXPECT_EQ(made.windows.size(), 1u);
}

TEST_F(FlowControl, TheSignInFlowAloneGivesWayToADeviceFlow)
{
    plugAndDrain(kNewTessuk, false);
    plugAndDrain(kNewDorvex, false);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    onboarding->present(nullptr);
    plugAndDrain(kNewDorvex, true);
    candidate(kNewDorvex);
    // An open window does not hold back the new flow here, because the flow it shows has only the
    // sign-in step and no device's set-up would be interrupted.
    EXPECT_TRUE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_EQ(stepsNow(), std::vector<Type>{Type::signIn} + kDeviceSteps);
    EXPECT_EQ(onboarding->window(), made.last());  // the same window shows the new flow
}

TEST_F(FlowControl, TheCurrentDeviceDetachedClosesTheWindowUnlessItIsBeingUpdated)
{
    signIn(kAlice);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    onboarding->present(nullptr);
    // Both devices are attached, so the first in the queue is read and not assumed.
    const std::string first = *current();

    // During an update the device leaves and returns: the window stays, the queue too.
    onboarding->setFirmware({.isUpdateInProgress = true, .canCancelUpdateCheck = false});
    plugAndDrain(first, false);
    // The flag alone protects the window. No update runs in this test, and the device is really
    // absent when the check is made.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_EQ(onboarding->window(), made.last());
    EXPECT_EQ(current(), first);

    onboarding->setFirmware({});
    // The same check with the same device still away, but without the flag, now closes the window.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_TRUE(queued().empty());
    // Detaching is not cancelling: the device is not suppressed, so it can be offered when it is
    // attached again. finish() with the window open does suppress it, as the next test shows.
    EXPECT_FALSE(onboarding->suppressedSetupDevices.contains(first));
}

TEST_F(FlowControl, ACancelledDeviceWaitsUntilItReturnsOrIsAskedFor)
{
    signIn(kAlice);
    dorvexAlone();
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    onboarding->present(nullptr);
    onboarding->finish();  // the user's Cancel
    EXPECT_TRUE(onboarding->hasCompletedOnboarding());
    EXPECT_TRUE(onboarding->suppressedSetupDevices.contains(kNewDorvex));
    // Neither the device-change entry nor the launch entry offers a suppressed device, though it
    // is attached and still needs set-up.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_FALSE(run(onboarding->startIfNeeded()));

    // Asked for explicitly: offered again, the suppression lifted.
    EXPECT_TRUE(run(onboarding->startDeviceSetup(kNewDorvex)));
    EXPECT_FALSE(onboarding->suppressedSetupDevices.contains(kNewDorvex));
    EXPECT_EQ(queued(), std::vector<std::string>{kNewDorvex});
    EXPECT_EQ(stepsNow(), kDeviceSteps);
    onboarding->present(nullptr);
    onboarding->finish();
    // The second finish() suppresses the device again; an explicit request lifts the suppression
    // once, not for good.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));

    // Detached and attached again: offered again.
    plugAndDrain(kNewDorvex, false);
    // Nothing can start while the device is away, but by the end of this check its suppression is
    // gone.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    EXPECT_FALSE(onboarding->suppressedSetupDevices.contains(kNewDorvex));
    plugAndDrain(kNewDorvex, true);
    candidate(kNewDorvex);
    EXPECT_TRUE(run(onboarding->startDeviceSetupIfNeeded()));

    // A device not attached, or one that needs no set-up, is not set up and changes nothing.
    const auto before = onboarding->navigation();
    EXPECT_FALSE(run(onboarding->startDeviceSetup(kNewTessuk)));
    EXPECT_FALSE(run(onboarding->startDeviceSetup("5A10C3E2D4B600FF-00A0B1-0000DE00FF")));
    // A refused request leaves the flow that was started just before for the Dorvex where it was.
    EXPECT_EQ(onboarding->navigation().flowIndex(), before.flowIndex());
    EXPECT_EQ(queued(), std::vector<std::string>{kNewDorvex});
}

TEST_F(FlowControl, PastTheSuccessStepOnboardingFinishesAndAnEmptyBackChangesNothing)
{
    signIn(kAlice);
    dorvexAlone();
    // Set to false first, so that the true checked at the end comes from finishing in this test
    // and not from a stored value.
    onboarding->setHasCompletedOnboarding(false);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    onboarding->present(nullptr);
    // The first step has no history behind it, which is the case goBack() has to ignore.
    ASSERT_FALSE(onboarding->navigation().canGoBack());
    const auto before = onboarding->navigation();
    onboarding->goBack();
    EXPECT_EQ(onboarding->navigation().flowIndex(), before.flowIndex());
    EXPECT_EQ(onboarding->navigation().history.size(), 0u);
    EXPECT_EQ(onboarding->window(), made.last());

    toStep(Type::success);
    // toStep() stops on the success step, the last of the flow, so one more advance has nowhere to
    // go and finishes onboarding.
    onboarding->advance();
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_TRUE(onboarding->hasCompletedOnboarding());
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(onboarding->currentFlow());
}

TEST_F(FlowControl, TheNextDeviceGetsItsOwnFlow)
{
    signIn(kAlice);
    // The Tessuk must be a candidate before the start, or the queue would hold the Dorvex alone
    // and there would be no next device.
    candidate(kNewTessuk);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    ASSERT_EQ(queued().size(), 2u);
    const std::string first = *current();
    const std::string second = queued()[1];
    onboarding->present(nullptr);
    toStep(Type::success);
    // A choice made for the first device, so that the check further down can show it is not
    // carried over to the second.
    onboarding->selectSetupPlan(quiven::SetupPlan::secure);
    ASSERT_TRUE(onboarding->hasNextDevice());

    onboarding->moveToNextDevice();
    // The call returns while the switch is still running, and until it is done neither going back
    // nor cancelling is possible.
    EXPECT_EQ(onboarding->deviceSetup().transitionState, Transition::transitioningToNextDevice);
    EXPECT_FALSE(onboarding->canGoBack());
    EXPECT_FALSE(onboarding->canCancel());
    // A second switch would get an identifier of its own, so an unchanged one shows that the
    // second call started nothing.
    const auto id = onboarding->nextDeviceTransitionID;
    onboarding->moveToNextDevice();  // a switch runs: ignored
    EXPECT_EQ(onboarding->nextDeviceTransitionID, id);

    ASSERT_TRUE(waitUntil([&] { return onboarding->deviceSetup().transitionState == Transition::idle; }));
    EXPECT_FALSE(onboarding->nextDeviceTransitionTask);
    EXPECT_FALSE(onboarding->nextDeviceTransitionID);
    EXPECT_EQ(current(), second);
    EXPECT_EQ(stepsNow().back(), Type::success);
    // Counted from the end, so that it holds with or without a firmware step: of three steps this
    // is index 0, of four it is index 1, and both are the set-up step.
    EXPECT_EQ(stepsNow()[stepsNow().size() - 3], Type::setupDevice);
    EXPECT_EQ(onboarding->navigation().flowIndex(), 0);
    EXPECT_FALSE(onboarding->deviceSetup().chosenPlan);  // the step states start afresh
    EXPECT_EQ(onboarding->window(), made.last());
    // Moving on from a finished device does not suppress it as a cancel would.
    EXPECT_TRUE(onboarding->suppressedSetupDevices.empty());
    EXPECT_NE(current(), first);
}

TEST_F(FlowControl, WithTheWaitingDeviceGoneTheNextDeviceActionFinishes)
{
    signIn(kAlice);
    candidate(kNewTessuk);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    ASSERT_EQ(queued().size(), 2u);
    const std::string waiting = queued()[1];
    onboarding->present(nullptr);
    toStep(Type::success);
    // The device that waits is detached, not the current one, so the window stays and only the
    // next step of the queue is affected.
    plugAndDrain(waiting, false);
    ASSERT_EQ(onboarding->window(), made.last());  // only the waiting one went

    onboarding->moveToNextDevice();
    // With no device left to switch to, the action finishes directly. No task is started and the
    // transition state never has to be undone.
    EXPECT_FALSE(onboarding->nextDeviceTransitionTask);
    EXPECT_EQ(onboarding->deviceSetup().transitionState, Transition::idle);
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_TRUE(onboarding->hasCompletedOnboarding());
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(FlowControl, ClosingTheWindowCancelsARunningSwitch)
{
    signIn(kAlice);
    candidate(kNewTessuk);
    ASSERT_TRUE(run(onboarding->startIfNeeded()));
    onboarding->present(nullptr);
    toStep(Type::success);
    onboarding->moveToNextDevice();
    ASSERT_EQ(onboarding->deviceSetup().transitionState, Transition::transitioningToNextDevice);
    made.last()->close();
    // Closing resets the state at once, without waiting for the cancelled task to run.
    EXPECT_EQ(onboarding->deviceSetup().transitionState, Transition::idle);
    EXPECT_FALSE(onboarding->nextDeviceTransitionID);
    // The cancelled switch, when it runs, starts no flow.
    drainChanges(0);
    EXPECT_FALSE(onboarding->currentFlow());
    // The window's close is reported once, also after the cancelled switch has had its turn.
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(FlowControl, WithoutACurrentDeviceEveryPlanIsHiddenAndDisabled)
{
    using quiven::SetupPlan;
    // Nothing is queued in this test. The rules depend on the current device's firmware, so
    // without a device each plan is both hidden and disabled.
    for (SetupPlan plan : {SetupPlan::basic, SetupPlan::quick, SetupPlan::secure, SetupPlan::managed}) {
        EXPECT_FALSE(onboarding->isSetupPlanVisible(plan));
        EXPECT_TRUE(onboarding->isSetupPlanDisabled(plan));
    }
}

namespace {

// The factory Dorvex with the firmware release given, alone in the queue.
template <int Micro>
class PlanRulesAt : public FlowControl {
protected:
    // The release is changed in the scenario, before the devices exist, so the client reads it
    // like a real device's own.
    nlohmann::json testScenario() const override
    {
        nlohmann::json s = factoryScenario();
        // By reference: with a copy the new release would be lost and the factory's would stay.
        for (auto& d : s["devices"])
            if (d["fguid"] == kNewDorvex)
                d["fr"] = "1.5." + std::to_string(Micro);
        return s;
    }
    void SetUp() override
    {
        FlowControl::SetUp();
        if (HasFatalFailure())
            return;
        queue(kNewDorvex, quiven::DeviceType::dorvex);
        // Makes sure the release reached the client as given. PlanRulesAt<1> writes "1.5.1" and
        // must read back {1, 5, 1}; otherwise the rules would be checked against the wrong
        // firmware.
        ASSERT_EQ(client->getDeviceFWVersion(kNewDorvex), (quiven::VendorVersion{1, 5, Micro}));
    }
    // visible, disabled signed out, disabled signed in
    struct Rule {
        quiven::SetupPlan plan;
        bool visible;
        bool disabledSignedOut;
        bool disabledSignedIn;
    };
    void check(const std::vector<Rule>& rules)
    {
        for (const Rule& r : rules) {
            SCOPED_TRACE(static_cast<int>(r.plan));
            // Only the manager's flag is switched, with no sign-in at the mock cloud. Visibility
            // is expected to be the same both times; the flag may change only whether a plan is
            // disabled.
            onboarding->isSignIn = false;
            EXPECT_EQ(onboarding->isSetupPlanVisible(r.plan), r.visible);
            EXPECT_EQ(onboarding->isSetupPlanDisabled(r.plan), r.disabledSignedOut);
            onboarding->isSignIn = true;
            EXPECT_EQ(onboarding->isSetupPlanVisible(r.plan), r.visible);
            EXPECT_EQ(onboarding->isSetupPlanDisabled(r.plan), r.disabledSignedIn);
        }
    }
};
using PlanRulesAt150 = PlanRulesAt<0>;
using PlanRulesAt151 = PlanRulesAt<1>;

}  // namespace

TEST_F(PlanRulesAt150, QuickIsShownBasicHiddenAndManagedAndBasicDisabled)
{
    using quiven::SetupPlan;
    // Managed is visible at 1.5.0 but stays disabled even when signed in, because the firmware is
    // too old for it; signing in does not help.
    check({
        {SetupPlan::basic, false, true, true},
        {SetupPlan::quick, true, false, false},
        {SetupPlan::secure, true, false, false},
        {SetupPlan::managed, true, true, true},
    });
}

TEST_F(PlanRulesAt151, BasicIsShownAndQuickHidden)
{
    using quiven::SetupPlan;
    // One micro release later basic and quick swap visibility, and managed needs only the sign-in.
    // Quick is hidden but not disabled, so the two answers are separate and one cannot be worked
    // out from the other.
    check({
        {SetupPlan::basic, true, false, false},
        {SetupPlan::quick, false, false, false},
        {SetupPlan::secure, true, false, false},
        {SetupPlan::managed, true, true, false},
    });
}

namespace {

// The stand-in's default devices, a Dorvex and a Tessuk that hold containers and have their
// device passwords: devices a user already uses.
class DevicesInUse : public OnboardingPresentation<OnboardingCloudFixture> {};

}  // namespace

TEST_F(DevicesInUse, NeedNoSetUpSoOnlyTheSignInIsOfferedAndOnlySignedOut)
{
    // Without the records a device could look as if it needed no set-up just because nothing had
    // been read yet, and the checks below would pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] {
        return client->getFWInfoForDevice(kDorvex) && client->getFWInfoForDevice(kTessuk) &&
               client->getHWConfForDevice(kDorvex) && client->getHWConfForDevice(kTessuk);
    }));
    ASSERT_TRUE(client->getContainerGUIDsForDevice(kTessuk).has_value());
    for (const char* fguid : {kDorvex, kTessuk}) {
        SCOPED_TRACE(fguid);
        EXPECT_FALSE(client->deviceNeedsSetup(fguid));
        EXPECT_FALSE(onboarding->isSetupCandidate(fguid));
        // Even an explicit request does not start set-up for a device in use.
        EXPECT_FALSE(run(onboarding->startDeviceSetup(fguid)));
    }
    // Signed out, launch offers the sign-in step alone: no device step, no "Initialize Tessuk".
    EXPECT_TRUE(run(onboarding->startIfNeeded()));
    EXPECT_EQ(stepsNow(), std::vector<Type>{Type::signIn});
    EXPECT_FALSE(onboarding->isDeviceSetupFlow());
    // A device change starts nothing.
    EXPECT_FALSE(run(onboarding->startDeviceSetupIfNeeded()));
    // Signed in, launch opens no window at all.
    signIn(kAlice);
    // The devices are the same as at the launch above that opened the sign-in step; only the
    // sign-in has changed the answer.
    EXPECT_FALSE(run(onboarding->startIfNeeded()));
}
