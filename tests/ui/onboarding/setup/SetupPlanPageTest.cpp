// The plan-chooser page on the stand-in's Dorvex at firmware 1.5.0 and 1.5.1 and on its Tessuk:
// the plans listed and selectable, the preselection, the titles, Next recording the plan (the
// managed plan's project load started, and stopped again by another plan), and the plan values.
#include "SetupScreensFixture.h"

#include "onboarding/SetupPlan.h"
#include "onboarding/pages/SetupPlanModel.h"
#include "ui/onboarding/OnboardingSetupDeviceView.h"
#include "ui/onboarding/OnboardingTitleText.h"

#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using quiven::OnboardingSetupDeviceView;
using quiven::SetupPlan;
using quiven::SetupPlanModel;

namespace {

struct Listed {
    SetupPlan plan;
    bool enabled;
    // Lets EXPECT_EQ compare whole vectors, so a wrong order or an extra row fails as well as a
    // wrong enabled flag.
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(const SetupPlanModel& model)
{
    std::vector<Listed> out;
    for (const auto& row : model.rows())
        out.push_back({row.plan, row.enabled});
    return out;
}

template <int Micro>
class PlanPageAt : public SetupScreens {
protected:
    std::string dorvexFirmware() const override { return "1.5." + std::to_string(Micro); }
    void SetUp() override
    {
        SetupScreens::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // standOn would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        standOn(Type::setupDevice, kNewDorvex, quiven::DeviceType::dorvex);
        // Proves the overridden release reached the driver client; otherwise the plan lists below
        // could pass or fail for the wrong firmware.
        ASSERT_EQ(client->getDeviceFWVersion(kNewDorvex), (quiven::VendorVersion{1, 5, Micro}));
    }
};
using PlanPageAt150 = PlanPageAt<0>;
using PlanPageAt151 = PlanPageAt<1>;

using PlanPage = SetupScreens;

}  // namespace

TEST_F(PlanPageAt150, QuickIsPreselectedAndManagedCannotBeChosenEvenSignedIn)
{
    // Signed in on purpose: sign-in cannot then be the reason managed is disabled, which leaves
    // the firmware.
    signInAs(kAlice);
    OnboardingSetupDeviceView page(onboarding);
    EXPECT_EQ(listed(page.model()), (std::vector<Listed>{{SetupPlan::quick, true},
                                                          {SetupPlan::secure, true},
                                                          {SetupPlan::managed, false}}));
    // A plan that is not listed has no button at all, while a listed but disabled one has a button
    // that is not enabled.
    EXPECT_EQ(page.option(SetupPlan::basic), nullptr);
    ASSERT_NE(page.option(SetupPlan::managed), nullptr);
    EXPECT_FALSE(page.option(SetupPlan::managed)->isEnabled());
    // Created with basic; the picker's appearance moves the selection to quick.
    EXPECT_EQ(page.model().selected(), SetupPlan::basic);
    page.resize(450, 420);
    page.show();
    EXPECT_EQ(page.model().selected(), SetupPlan::quick);
    EXPECT_TRUE(page.option(SetupPlan::quick)->isChecked());
    // The disabled option takes no click; basic is no choice either.
    page.option(SetupPlan::managed)->click();
    // select() reports a refusal by returning false and leaves the selection as it was, here
    // quick.
    EXPECT_FALSE(page.model().select(SetupPlan::basic));
    EXPECT_EQ(page.model().selected(), SetupPlan::quick);

    // Fatal, because the next line indexes element 0.
    ASSERT_EQ(page.model().footerActions().size(), 1u);
    const quiven::OnboardingStepAction next = page.model().footerActions()[0];
    EXPECT_EQ(next.id, "next_action");
    EXPECT_EQ(next.title, "Next");
    EXPECT_TRUE(next.enabled);
    EXPECT_FALSE(next.customWidth.has_value());
    EXPECT_EQ(next.alignment, quiven::OnboardingStepAction::Alignment::trailing);
    EXPECT_EQ(next.style, quiven::OnboardingStepAction::Style::transparent);
    // Running the action by hand does what a press of Next does: it records the selected plan and
    // tells the flow to advance.
    EXPECT_EQ(next.onClick(), quiven::OnboardingStepAction::Result::advance);
    EXPECT_EQ(onboarding->deviceSetup().chosenPlan, std::optional<SetupPlan>(SetupPlan::quick));
    // Only managed needs the projects, so quick must not have started a load.
    EXPECT_FALSE(onboarding->projects().isLoading);
}

TEST_F(PlanPageAt151, BasicIsPreselectedAndManagedNeedsASignedInUser)
{
    {
        // A model without a page, still signed out. No picker appears here to choose the default,
        // so selectDefaultPlan() is called directly.
        SetupPlanModel model(onboarding);
        EXPECT_EQ(listed(model), (std::vector<Listed>{{SetupPlan::basic, true},
                                                       {SetupPlan::secure, true},
                                                       {SetupPlan::managed, false}}));
        model.selectDefaultPlan();
        EXPECT_EQ(model.selected(), SetupPlan::basic);
        // Being listed is not enough: select() also refuses a row whose enabled flag is false.
        EXPECT_FALSE(model.select(SetupPlan::managed));
    }
    signInAs(kAlice);
    OnboardingSetupDeviceView page(onboarding);
    page.show();
    EXPECT_EQ(listed(page.model()), (std::vector<Listed>{{SetupPlan::basic, true},
                                                          {SetupPlan::secure, true},
                                                          {SetupPlan::managed, true}}));
    EXPECT_EQ(page.model().selected(), SetupPlan::basic);
    EXPECT_EQ(page.option(SetupPlan::quick), nullptr);
    page.option(SetupPlan::secure)->click();
    EXPECT_EQ(page.model().selected(), SetupPlan::secure);
    // Signing out shows managed disabled at the next re-read.
    onboarding->isSignIn = false;
    // Assigning isSignIn is a bare field write, so the projects are set as well to make the page
    // read its state again.
    onboarding->setProjects({});
    // The button is looked up afresh and checked for null on each poll, so no pointer is kept
    // across a refresh of the options.
    ASSERT_TRUE(waitUntil([&] { return page.option(SetupPlan::managed) && !page.option(SetupPlan::managed)->isEnabled(); }));
}

TEST_F(PlanPage, TheTitleFollowsTheCurrentDevicesModel)
{
    struct Case {
        std::optional<quiven::DeviceType> type;  // none: no current device
        const char* title;
    };
    const std::vector<Case> cases = {
        {quiven::DeviceType::dorvex, "Configure Dorvex for your workflow"},
        {quiven::DeviceType::tessuk, "Configure Tessuk for your workflow"},
        {quiven::DeviceType::unknown, "Configure your device for your workflow"},
        {std::nullopt, "Configure your device for your workflow"},
    };
    OnboardingSetupDeviceView page(onboarding);
    // One page lives through the cases, which shows that the title follows later changes. The case
    // without a device must stay last, since the checks after the loop rely on the state it
    // leaves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.type) {
            // The id stays the Dorvex's even for the other types, so the title has to come from
            // the queued type.
            queue(kNewDorvex, *c.type);
        } else {
            quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
            // An index past the queued devices leaves the queue without a current one.
            state.queue.currentIndex = 5;
            onboarding->setDeviceSetup(state);
        }
        EXPECT_EQ(page.model().title(), c.title);
        // The model's title is right at once, but the label is refreshed through the event loop
        // and has to be waited for.
        ASSERT_TRUE(waitUntil([&] { return page.titleText()->title() == QString::fromUtf8(c.title); }));
    }
    // No current device: no plan listed, quick by default, and Next still records it.
    EXPECT_TRUE(page.model().rows().empty());
    // Shown only now, so the default is picked while no device is current and not for one of the
    // earlier cases.
    page.show();
    EXPECT_TRUE(waitUntil([&] { return page.options().empty(); }));
    EXPECT_EQ(page.model().onNext(), quiven::OnboardingStepAction::Result::advance);
    EXPECT_EQ(onboarding->deviceSetup().chosenPlan, std::optional<SetupPlan>(SetupPlan::quick));
}

TEST_F(PlanPage, ManagedStartsTheProjectLoadAndSecureAfterBackStopsIt)
{
    signInAs(kAlice);
    standOn(Type::setupDevice, kNewDorvex, quiven::DeviceType::dorvex);
    // Holds the answer to the project request, so isLoading stays true until something stops the
    // load. It must be in place before Next sends the request.
    inject({{"route", "GET /projects/v1/projects"}, {"kind", "hold"}});
    {
        // The page is destroyed at the end of this block, so the checks after it also show that
        // the load outlives the page that started it.
        OnboardingSetupDeviceView page(onboarding);
        page.show();
        ASSERT_TRUE(page.model().select(SetupPlan::managed));
        EXPECT_EQ(page.model().footerActions().at(0).onClick(), quiven::OnboardingStepAction::Result::advance);
    }
    EXPECT_EQ(onboarding->deviceSetup().chosenPlan, std::optional<SetupPlan>(SetupPlan::managed));
    EXPECT_TRUE(onboarding->projects().isLoading);
    ASSERT_TRUE(waitUntil([&] { return sentUnder("/projects/v1/projects").size() == 1; }));
    // Back to the step: a fresh page starts from the default, not from the plan chosen before.
    OnboardingSetupDeviceView again(onboarding);
    again.show();
    EXPECT_EQ(again.model().selected(), SetupPlan::basic);
    ASSERT_TRUE(again.model().select(SetupPlan::secure));
    again.model().onNext();
    EXPECT_EQ(onboarding->deviceSetup().chosenPlan, std::optional<SetupPlan>(SetupPlan::secure));
    // The answer is still held, so loading can have ended only because choosing secure stopped it.
    EXPECT_FALSE(onboarding->projects().isLoading);
    EXPECT_FALSE(onboarding->projectLoadingID.has_value());
    // Released after the checks; earlier, the answer could have ended the load by itself and
    // hidden a missing stop.
    control({{"op", "release"}});
}

TEST_F(PlanPage, ThePlanValues)
{
    EXPECT_EQ(std::vector<SetupPlan>(quiven::allSetupPlans.begin(), quiven::allSetupPlans.end()),
              (std::vector<SetupPlan>{SetupPlan::basic, SetupPlan::quick, SetupPlan::secure, SetupPlan::managed}));
    struct Raw {
        const char* text;
        std::optional<SetupPlan> plan;
    };
    // Parsing is exact: a capital letter, a trailing space or an empty text yields no plan. The
    // four real values must also convert back to the same text.
    for (const Raw& r : std::vector<Raw>{{"basic", SetupPlan::basic}, {"quick", SetupPlan::quick},
                                         {"secure", SetupPlan::secure}, {"managed", SetupPlan::managed},
                                         {"Basic", std::nullopt}, {"", std::nullopt}, {"managed ", std::nullopt}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(quiven::setupPlanFromRawValue(r.text), r.plan);
        if (r.plan) {
            EXPECT_EQ(quiven::rawValue(*r.plan), r.text);
        }
    }
    // The mode does not identify the plan: quick and secure share 1, so a mode cannot be turned
    // back into a plan.
    EXPECT_EQ(quiven::deviceMode(SetupPlan::basic), 0);
    EXPECT_EQ(quiven::deviceMode(SetupPlan::quick), 1);
    EXPECT_EQ(quiven::deviceMode(SetupPlan::secure), 1);
    EXPECT_EQ(quiven::deviceMode(SetupPlan::managed), 2);
    EXPECT_EQ(quiven::setupPlanTitle(SetupPlan::quick), "Secure Quick Setup");
    EXPECT_EQ(quiven::setupPlanSubtitle(SetupPlan::basic),
              "Provision a single storage container accessible to computers and cameras by simply plugging it in");
}

TEST_F(PlanPage, Pictures)
{
    signInAs(kAlice);
    struct Shot {
        const char* fguid;
        quiven::DeviceType type;
        const char* name;
        size_t rows;
    };
    for (const Shot& s : {Shot{kNewDorvex, quiven::DeviceType::dorvex, "onboarding-plan-dorvex.png", 3},
                          Shot{kNewTessuk, quiven::DeviceType::tessuk, "onboarding-plan-tessuk.png", 3}}) {
        SCOPED_TRACE(s.name);
        // The navigation is set before the view is built, so the view opens on the plan step.
        standOn(Type::setupDevice, s.fguid, s.type);
        quiven::OnboardingView view(onboarding);
        view.resize(450, 600);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<OnboardingSetupDeviceView*>(view.page()); }));
        auto* page = dynamic_cast<OnboardingSetupDeviceView*>(view.page());
        EXPECT_EQ(page->options().size(), s.rows);
        // The picture should include the Next button, so its arrival in the footer is awaited
        // before the grab.
        ASSERT_TRUE(waitUntil([&] { return view.trailingButtons().size() == 1; }));
        picture(view, s.name);
    }
}
