// The configuration page's initialisation sequence per plan against the stand-in's factory-new
// devices and the mock cloud: what reaches the device and the cloud, the step that follows, the
// failures and what the form then shows, a second run after a failure, the first-power-on event,
// and one sequence per click however often Initialize is clicked.
#include "SetupScreensFixture.h"

#include "onboarding/pages/ConfigureDeviceModel.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingConfigureDeviceView.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/OnboardingTitleText.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::ConfigureDeviceModel;
using quiven::OnboardingProject;
using quiven::SetupPlan;
using Step = quiven::OnboardingStep::StepType;

namespace {

// The same constant is typed into the form, expected back from the store and searched for in the
// cloud's log, so the three checks speak of one value.
constexpr const char* kPassword = "Dev1ce-Secret";
// Given to the device as its recovery code and later expected as its kept password in the managed
// plan.
constexpr const char* kCode = "RC-2211-8844";

class InitializeDevice : public SetupScreens {
protected:
    void TearDown() override
    {
        // A first-power-on report still reading the device's pages ends before the stand-in goes.
        for (const std::string& fguid : reported_)
            EXPECT_TRUE(waitUntil([&] { return eventsOf(fguid, "hw.1pod") == 1; })) << fguid;
        // A test that shows the whole view leaves this pointer null. Otherwise a run still going
        // would call back into the fixture through the callback given in page().
        if (model) {
            EXPECT_TRUE(waitUntil([&] { return !model->isRunning(); }));
        }
        model.reset();
        cloudQuiet();
        SetupScreens::TearDown();
    }
    // The page for the queued device with the plan recorded (no project load).
    ConfigureDeviceModel& page(const std::string& fguid, quiven::DeviceType type, SetupPlan plan,
                               std::vector<OnboardingProject> projects = {})
    {
        standOn(Step::configureDevice, fguid, type);
        // The state is read after standOn() has filled the queue and is written back whole, so
        // adding the plan keeps the queued device.
        quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
        state.chosenPlan = plan;
        onboarding->setDeviceSetup(state);
        onboarding->setProjects({std::move(projects), false});
        // Built last, when step, device, plan and projects are in place. Its end is recorded in
        // finished: nullopt when no particular step is named, otherwise the step to go to.
        model = std::make_unique<ConfigureDeviceModel>(onboarding, [this](std::optional<Step> next) {
            finished.push_back(next);
        });
        model->appeared();
        return *model;
    }
    // Clicks Initialize and waits until the sequence has ended.
    void initialize()
    {
        // These assertions leave the helper, not the test. If the form is incomplete the failure
        // is recorded here and the test's own expectations still run.
        ASSERT_EQ(model->footerActions().size(), 1u);
        ASSERT_TRUE(model->footerActions()[0].enabled);
        // The handler is copied out of the footer before it is called, because a run takes the
        // action away and the call must not depend on an entry that has gone.
        const auto onClick = model->footerActions()[0].onClick;
        // The click answers stay at once, while the sequence goes on in the background; moving on
        // is reported later through finished.
        EXPECT_EQ(onClick(), quiven::OnboardingStepAction::Result::stay);
        ASSERT_TRUE(waitUntil([&] { return !model->isRunning(); }));
    }
    // The device's events of that name the mock received.
    size_t eventsOf(const std::string& fguid, const std::string& name) const
    {
        size_t n = 0;
        // The name is searched for with its quotes, so "hw.1pod" does not match a longer name that
        // begins the same way. What is counted is requests, so one body carrying the event twice
        // counts once.
        for (const json& e : requests("/devices/v2/device/" + fguid + "/events"))
            if (e.value("body", "").find("\"" + name + "\"") != std::string::npos)
                ++n;
        return n;
    }
    // The device's first power-on report will be sent: it is waited for at the end.
    void expectReport(const std::string& fguid) { reported_.push_back(fguid); }
    // Gives 0 both when the device has no containers and when its list is not known. A test that
    // expects a container therefore waits for the count.
    size_t containers(const std::string& fguid)
    {
        auto ids = client->getContainerGUIDsForDevice(fguid);
        return ids ? ids->size() : 0;
    }
    // Registered to Alice's organisation with the recovery code.
    void registeredWithCode(const std::string& fguid)
    {
        // Signing in comes first, since the registration below goes to the account that is signed
        // in.
        signInAs(kAlice);
        service->storeRegistrationStatus(fguid, quiven::RegistrationStatus{});
        ASSERT_EQ(run(client->registerDevice(fguid)).isRegistered, std::optional<bool>(true));
        // The code is set on a device that is already registered, so the sequence under test can
        // find it there.
        ASSERT_FALSE(control({{"op", "device.set"}, {"fguid", fguid}, {"recovery_code", kCode}}).contains("error"));
        mark();
        harness->requests().clear();
    }
    std::string modifiedName(const std::vector<json>& modified)
    {
        // Reads the first request of the list alone. An empty string means that no request was
        // sent or that it carried no device_name.
        return modified.empty() ? "" : json::parse(modified[0].value("body", "{}"), nullptr, false).value("device_name", "");
    }

    std::unique_ptr<ConfigureDeviceModel> model;
    std::vector<std::optional<Step>> finished;

private:
    // Filled through expectReport() and worked off in TearDown, which expects exactly one report
    // for every identifier in it.
    std::vector<std::string> reported_;
};

}  // namespace

TEST_F(InitializeDevice, BasicWritesModeZeroTheNameAndAContainerWithoutPassword)
{
#ifndef QUIVEN_SIM_TOOL
    // The skip ends the test body, but TearDown still runs. No report has been noted at this
    // point, so nothing is waited for there.
    GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
    signInAs(kAlice);
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::basic);
    m.setDeviceName(" Studio ");
    // Noted before the run, so that TearDown waits for the report even if an assertion further
    // down ends the test early.
    expectReport(kNewDorvex);
    initialize();
    EXPECT_FALSE(m.errorState().has_value()) << m.errorMessage().value_or("");
    EXPECT_EQ(finished, (std::vector<std::optional<Step>>{std::nullopt}));
    EXPECT_FALSE(onboarding->isLoading());
    // Exact counts: each of the three settings is written once, and a repeated write would fail
    // just as a missing one does.
    EXPECT_EQ(featureWrites(kNewDorvex, kFeature1POD), 1u);
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureMode), 1u);
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureName), 1u);
    EXPECT_EQ(passwordWrites(kNewDorvex), 0u);
    EXPECT_FALSE(kept(kNewDorvex).has_value());
    // The sequence can end before the client's list shows the new container, so this is waited for
    // instead of being read once.
    ASSERT_TRUE(waitUntil([&] { return containers(kNewDorvex) == 1; }));
    // The name reaches the cloud with its blanks.
    EXPECT_EQ(modifiedName(sent("PUT", "/devices/v2/device/{fguid}")), " Studio ");
    // The mode is read back from the device's own configuration, which shows that the write took
    // effect and not merely that it was sent. Basic gives 0, the managed plan 2.
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kNewDorvex)->mode == std::optional<int64_t>(0); }));
    ASSERT_TRUE(waitUntil([&] { return eventsOf(kNewDorvex, "hw.1pod") == 1; }));
}

TEST_F(InitializeDevice, QuickGivesDeviceAndContainerThePasswordAsTypedAndTessukGoesToTracking)
{
#ifndef QUIVEN_SIM_TOOL
    GTEST_SKIP() << "the stand-in's disk tool is not built here";
#endif
    signInAs(kAlice);
    auto& m = page(kNewTessuk, quiven::DeviceType::tessuk, SetupPlan::quick);
    m.setDeviceName("Field kit");
    m.setPasswordField(kPassword);
    m.setVerifPasswordField(kPassword);
    expectReport(kNewTessuk);
    initialize();
    EXPECT_FALSE(m.errorState().has_value()) << m.errorMessage().value_or("");
    // The Tessuk is sent to a named step, where the Dorvex in the other tests ends with nullopt.
    EXPECT_EQ(finished, (std::vector<std::optional<Step>>{Step::enableTracking}));
    EXPECT_EQ(passwordWrites(kNewTessuk), 1u);
    // The checkbox for saving is not touched here, so this also shows that the password is kept by
    // default.
    EXPECT_EQ(kept(kNewTessuk), std::optional<std::string>(kPassword));
    EXPECT_EQ(featureWrites(kNewTessuk, kFeatureMode), 1u);
    ASSERT_TRUE(waitUntil([&] { return containers(kNewTessuk) == 1; }));
    // The password goes to the device and to the local store; the log of the cloud's side must not
    // contain it.
    EXPECT_EQ(cloudLogText().find(kPassword), std::string::npos);
    // The container's password is the device's (the stand-in's kind 2), which is the one typed.
    const json state = harness->control({{"op", "state"}});
    for (const auto& d : state["devices"])
        if (d["fguid"] == kNewTessuk) {
            EXPECT_EQ(d["namespaces"][0]["pwd"], 2);
        }
}

TEST_F(InitializeDevice, SecureMakesNoContainerAndTheCheckboxOffKeepsNothing)
{
    signInAs(kAlice);
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::secure);
    m.setDeviceName("Vault");
    m.setPasswordField(kPassword);
    m.setVerifPasswordField(kPassword);
    // Typing the password and keeping it are separate: with the box off it is still written to the
    // device once, but nothing is stored.
    m.setSaveInKeychain(false);
    expectReport(kNewDorvex);
    initialize();
    EXPECT_FALSE(m.errorState().has_value()) << m.errorMessage().value_or("");
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
    EXPECT_FALSE(kept(kNewDorvex).has_value());
    // Quick and secure both set a password; the container is what tells them apart, and secure
    // leaves its creation out.
    EXPECT_EQ(containers(kNewDorvex), 0u);
    EXPECT_EQ(modifiedName(sent("PUT", "/devices/v2/device/{fguid}")), "Vault");
}

TEST_F(InitializeDevice, ManagedCreatesTheTrimmedProjectAndProvisionsTheDevice)
{
    // Comes before page(), because the managed plan takes the device's password from the recovery
    // code and fails without one.
    registeredWithCode(kNewDorvex);
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::managed);
    m.setDeviceName("Survey unit");
    // The project's name is trimmed, from "  Survey \n" to "Survey". The device's name is not, as
    // the basic plan's test shows with " Studio ".
    m.setProjectName("  Survey \n");
    expectReport(kNewDorvex);
    initialize();
    ASSERT_FALSE(m.errorState().has_value()) << m.errorMessage().value_or("");
    EXPECT_EQ(finished, (std::vector<std::optional<Step>>{std::nullopt}));
    const auto created = sent("POST", "/projects/v1/project");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(json::parse(created[0].value("body", "{}"), nullptr, false).value("project_name", ""), "Survey");
    // The new project is put into the shared list and selected. The identifier taken from there
    // must be the one used in the request that adds the device.
    ASSERT_EQ(onboarding->projects().items.size(), 1u);
    const std::string id = onboarding->projects().items[0].id;
    EXPECT_EQ(m.selectedProjectId(), id);
    const auto joined = sent("POST", "/projects/v1/project/{project}/devices");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_NE(joined[0].value("target", "").find(id), std::string::npos);
    EXPECT_NE(joined[0].value("body", "").find(kNewDorvex), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kNewDorvex)->mode == std::optional<int64_t>(2); }));
    // The device password is the recovery code.
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
    // Nobody typed a password in this plan: the recovery code is written to the device and kept in
    // its place.
    EXPECT_EQ(kept(kNewDorvex), std::optional<std::string>(kCode));
    EXPECT_EQ(modifiedName(sent("PUT", "/devices/v2/device/{fguid}")), "Survey unit");
    ASSERT_TRUE(waitUntil([&] { return eventsOf(kNewDorvex, "hw.1pod") == 1; }));
    EXPECT_EQ(cloudLogText().find(kCode), std::string::npos);
}

TEST_F(InitializeDevice, ManagedWithAFailedRegistrationShowsItsTextAndRecordsNoFirstPowerOn)
{
    signInAs(kAlice);
    // The registration asks this route for the device's status, so the sequence fails in its first
    // part, before anything is written to the device.
    inject({{"route", "GET /devices/v2/devices"}, {"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}});
    // A project is handed in, so the plan needs no new one and the form is complete with the
    // device's name alone.
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::managed, {{"p1", "Alpha", std::nullopt}});
    m.setDeviceName("Survey unit");
    initialize();
    ASSERT_TRUE(m.errorState().has_value());
    EXPECT_EQ(m.errorState()->kind, ConfigureDeviceModel::ConfigureError::Kind::genericError);
    EXPECT_FALSE(m.errorState()->description.empty());
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(onboarding->isLoading());
    // The first-power-on mark comes after the registration. With that failed it must stay
    // unwritten, and hence no report is noted or expected in this test.
    EXPECT_EQ(featureWrites(kNewDorvex, kFeature1POD), 0u);
    EXPECT_TRUE(sent("POST", "/projects/v1/project/{project}/devices").empty());
    // The form is offered again at once.
    ASSERT_EQ(m.footerActions().size(), 1u);
    EXPECT_TRUE(m.footerActions()[0].enabled);
    EXPECT_EQ(eventsOf(kNewDorvex, "hw.1pod"), 0u);
}

TEST_F(InitializeDevice, ManagedWithoutARecoveryCodeSaysSoAfterTheFirstPowerOn)
{
    // Signed out, the registration gives no code.
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::managed);
    m.setDeviceName("Survey unit");
    // A name is given so that the form can be submitted. The missing code stops the run before the
    // project is created, so no empty project is left behind in the cloud.
    m.setProjectName("Survey");
    initialize();
    ASSERT_TRUE(m.errorState().has_value());
    EXPECT_EQ(m.errorMessage(), std::optional<std::string>("Failed to retrieve device recovery code."));
    // The order shows here: the first-power-on mark is already written when the recovery code is
    // asked for, so this failure leaves it on the device.
    EXPECT_EQ(featureWrites(kNewDorvex, kFeature1POD), 1u);
    EXPECT_TRUE(sent("POST", "/projects/v1/project").empty());
    EXPECT_TRUE(finished.empty());
}

TEST_F(InitializeDevice, AFailureMidPlanAndInitializeAgainReusesTheCreatedProject)
{
    registeredWithCode(kNewDorvex);
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::managed);
    m.setDeviceName("Survey unit");
    m.setProjectName("Survey");
    // Hits the step after the project's creation, so the run fails with a project already in the
    // cloud. The failure does not last: the second run gets through without its being taken back.
    inject({{"route", "POST /projects/v1/project/*/devices"}, {"kind", "status"}, {"status", 500},
            {"error_class", "InternalError"}});
    initialize();
    ASSERT_TRUE(m.errorState().has_value());
    EXPECT_TRUE(finished.empty());
    // The mode is written after the device has joined the project, so a failed join leaves the
    // device's mode alone.
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureMode), 0u);
    ASSERT_EQ(sent("POST", "/projects/v1/project").size(), 1u);
    ASSERT_EQ(onboarding->projects().items.size(), 1u);
    const std::string id = onboarding->projects().items[0].id;
    EXPECT_EQ(m.selectedProjectId(), id);
    // After the failure the form shows the project made by the first run. That selection is what
    // keeps the second run from creating another.
    EXPECT_EQ(m.managedSection(), ConfigureDeviceModel::ManagedSection::oneProject);
    expectReport(kNewDorvex);
    initialize();
    ASSERT_FALSE(m.errorState().has_value() && m.errorState()->description.empty());
    EXPECT_EQ(finished.size(), 1u) << m.errorMessage().value_or("");
    // The count covers both runs: still the one creation from the first, while the joins below
    // number two, one failed and one successful.
    EXPECT_EQ(sent("POST", "/projects/v1/project").size(), 1u);
    const auto joined = sent("POST", "/projects/v1/project/{project}/devices");
    ASSERT_EQ(joined.size(), 2u);
    // The second join has to name the project from the first run, not a new one.
    EXPECT_NE(joined[1].value("target", "").find(id), std::string::npos);
}

TEST_F(InitializeDevice, AFailedNameInTheCloudIsNotSeen)
{
    signInAs(kAlice);
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::secure);
    m.setDeviceName("Vault");
    m.setPasswordField(kPassword);
    m.setVerifPasswordField(kPassword);
    // Refuses the name in the cloud alone; writing it to the device is a separate request and is
    // not affected.
    inject({{"route", "PUT /devices/v2/device/*"}, {"kind", "status"}, {"status", 500}, {"error_class", "InternalError"}});
    expectReport(kNewDorvex);
    initialize();
    EXPECT_FALSE(m.errorState().has_value()) << m.errorMessage().value_or("");
    EXPECT_EQ(finished.size(), 1u);
    // One request and no more: the failed name is neither tried again nor shown, and the step ends
    // as usual.
    EXPECT_EQ(sent("PUT", "/devices/v2/device/{fguid}").size(), 1u);
}

TEST_F(InitializeDevice, TwoClicksInOneTurnRunOneSequence)
{
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::secure);
    m.setDeviceName("Vault");
    m.setPasswordField(kPassword);
    m.setVerifPasswordField(kPassword);
    // Kept as a copy so that it can be called again after the run has taken the action off the
    // footer, as a second click already on its way would do.
    const auto onClick = m.footerActions().at(0).onClick;
    EXPECT_EQ(onClick(), quiven::OnboardingStepAction::Result::stay);
    // True directly after the first call, with no waiting between. The mark that turns away the
    // next two calls is therefore set before the click returns.
    EXPECT_TRUE(m.isRunning());
    EXPECT_EQ(m.initialize(), quiven::OnboardingStepAction::Result::stay);
    EXPECT_EQ(onClick(), quiven::OnboardingStepAction::Result::stay);
    expectReport(kNewDorvex);
    ASSERT_TRUE(waitUntil([&] { return !m.isRunning(); }));
    EXPECT_EQ(finished.size(), 1u);
    // Three calls were made, two through the handler and one on the model; single writes of name
    // and password show that one sequence ran.
    EXPECT_EQ(featureWrites(kNewDorvex, kFeatureName), 1u);
    EXPECT_EQ(passwordWrites(kNewDorvex), 1u);
}

TEST_F(InitializeDevice, NoPlanOrNoDeviceChangesNothing)
{
    auto& m = page(kNewDorvex, quiven::DeviceType::dorvex, SetupPlan::basic);
    // The name completes the basic plan's form, so the footer has an enabled action to compare now
    // and to click later.
    m.setDeviceName("Studio");
    // No plan: the flag set and cleared, nothing called, the footer as it was.
    quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
    state.chosenPlan.reset();
    onboarding->setDeviceSetup(state);
    const auto before = m.footerActions();
    // Runs the sequence directly and not through the footer, so that the missing plan is met
    // inside the sequence itself.
    run(m.initializeDevice());
    EXPECT_FALSE(onboarding->isLoading());
    EXPECT_FALSE(m.errorState().has_value());
    EXPECT_EQ(m.footerActions(), before);
    // No device: the manager's text, and nothing reached the device or the cloud.
    state.chosenPlan = SetupPlan::basic;
    // The plan is back but the position points at no queued device, so the run now fails on the
    // device and no longer on the plan.
    state.queue.currentIndex = 4;
    onboarding->setDeviceSetup(state);
    // The state was changed behind the model's back. The footer is worked out again, because
    // initialize() demands exactly one enabled action.
    m.updateFooterActions();
    initialize();
    EXPECT_EQ(m.errorMessage(), std::optional<std::string>("The selected device is no longer available for setup."));
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(requestsOf(kSetFeatures).empty());
    EXPECT_TRUE(sentUnder("/devices").empty());
}

TEST_F(InitializeDevice, DuringARunThePageShowsOnlyTheLoadingViewAndTheFooterNeitherActionNorBack)
{
    signInAs(kAlice);
    standOn(Step::configureDevice, kNewDorvex, quiven::DeviceType::dorvex);
    quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
    state.chosenPlan = SetupPlan::secure;
    onboarding->setDeviceSetup(state);
    onboarding->setProjects({});
    // A local view, destroyed at the end of the test body and so before TearDown takes the fixture
    // down.
    quiven::OnboardingView view(onboarding);
    view.resize(450, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return dynamic_cast<quiven::OnboardingConfigureDeviceView*>(view.page()); }));
    auto* page = dynamic_cast<quiven::OnboardingConfigureDeviceView*>(view.page());
    auto& m = page->model();
    m.setDeviceName("Vault");
    m.setPasswordField(kPassword);
    m.setVerifPasswordField(kPassword);
    // The form was filled through the model, so the button's enabled state is waited for; a click
    // on a disabled button would do nothing.
    ASSERT_TRUE(waitUntil([&] { return view.trailingButtons().size() == 1 && view.trailingButtons()[0]->isEnabled(); }));
    // The registration's status question is held: the run waits there.
    inject({{"route", "GET /devices/v2/devices"}, {"kind", "hold"}});
    view.trailingButtons()[0]->click();
    // Once the held question has reached the mock the run cannot go on, so the checks below look
    // at a state that stays as it is.
    ASSERT_TRUE(waitUntil([&] { return !sent("GET", "/devices/v2/devices").empty(); }));
    ASSERT_TRUE(waitUntil([&] { return view.trailingButtons().empty(); }));
    EXPECT_TRUE(onboarding->isLoading());
    EXPECT_FALSE(onboarding->canGoBack());
    EXPECT_FALSE(page->loadingView()->isHidden());
    // isHidden() speaks of the title's own flag alone. The second half also accepts a title that
    // is out of sight because a widget between it and the page is hidden.
    EXPECT_TRUE(page->titleText()->isHidden() || !page->titleText()->isVisibleTo(page));
    // Noted here and not earlier: while the question is held no report can come, and a test that
    // stopped before the release would wait for it in vain.
    expectReport(kNewDorvex);
    control({{"op", "release"}});
    ASSERT_TRUE(waitUntil([&] { return !m.isRunning(); }));
    // Ended: the flow's next step.
    EXPECT_FALSE(onboarding->isLoading());
    // For the Dorvex the flow goes from configuration straight to success, with no tracking step
    // between.
    ASSERT_TRUE(waitUntil([&] { return onboarding->navigation().currentStep().type == Step::success; }));
}
