// The onboarding manager in the shell: which flow it starts, its window's presentations and
// their end, and its restart; against the account manager and the mock cloud.
#include "ShellFixture.h"

#include "onboarding/OnboardingManagerDelegate.h"

namespace shell_test {

namespace {

class Finished : public quiven::OnboardingManagerDelegate {
public:
    void onboardingWindowDidClose() override { ++count; }
    int count = 0;
};

class Onboarding : public ShellFixture {
protected:
    std::shared_ptr<quiven::OnboardingManager> onboardingManager()
    {
        auto m = registry->resolve<quiven::OnboardingManager>();
        m->setDelegate(&finished);
        return m;
    }
    // The window the factory made last.
    RecordedWindow* lastWindow() { return made.empty() ? nullptr : made.back(); }

    void SetUp() override
    {
        ShellFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Keeps a hand on each window the manager is given, as the user's view of it.
        quiven::OnboardingManager::setWindowFactory(
            [this, inner = recordingWindowFactory(onboarding)](std::weak_ptr<quiven::OnboardingManager> model,
                                                               QWidget* parent) {
                auto w = std::static_pointer_cast<RecordedWindow>(inner(std::move(model), parent));
                made.push_back(w.get());
                return w;
            });
    }

    Finished finished;
    std::vector<RecordedWindow*> made;
};

}  // namespace

TEST(OnboardingFlows, TheStepsOfEachType)
{
    using Type = quiven::OnboardingStep::StepType;
    EXPECT_EQ(signInFlow().steps(), std::vector<quiven::OnboardingStep>{{Type::signIn}});
    EXPECT_EQ(quiven::OnboardingFlow(quiven::OnboardingFlow::FlowType::demo).steps(),
              (std::vector<quiven::OnboardingStep>{{Type::setupDevice}, {Type::configureDevice}, {Type::success}}));
    EXPECT_TRUE(quiven::OnboardingFlow().isEmpty());
    EXPECT_EQ(quiven::title(Type::configureDevice), "Configure Device");
}

TEST_F(Onboarding, SignInIsNeededOnlyWhileNobodyIsSignedIn)
{
    auto m = onboardingManager();
    EXPECT_TRUE(run(m->startIfNeeded()));
    ASSERT_TRUE(m->currentFlow());
    EXPECT_EQ(*m->currentFlow(), signInFlow());
    signIn(kAlice);
    m->start(quiven::OnboardingFlow());  // an empty flow is ignored
    EXPECT_EQ(*m->currentFlow(), signInFlow());
    // Signed in, with the one device that needs set-up suppressed: nothing to do.
    m->suppressedSetupDevices = {kTessuk};
    EXPECT_FALSE(run(m->startIfNeeded()));
    EXPECT_FALSE(run(m->startDeviceSetupIfNeeded()));
}

TEST_F(Onboarding, EachPresentationEndsOnce)
{
    auto m = onboardingManager();
    m->start(quiven::OnboardingFlow(quiven::OnboardingFlow::FlowType::demo));
    m->present(nullptr);
    m->present(nullptr);  // already shown
    ASSERT_EQ(onboarding->shown.size(), 1u);
    EXPECT_FALSE(onboarding->shown[0].asSheet);
    EXPECT_TRUE(delegate->deviceSetupWindowOpen);
    RecordedWindow* first = lastWindow();
    first->userCloses();
    EXPECT_EQ(finished.count, 1);
    EXPECT_FALSE(delegate->deviceSetupWindowOpen);
    // A second close of the same presentation ends nothing more.
    m->windowDidClose();
    EXPECT_EQ(finished.count, 1);

    m->present(nullptr);
    ASSERT_EQ(onboarding->shown.size(), 2u);
    lastWindow()->userCloses();
    EXPECT_EQ(finished.count, 2);
}

TEST_F(Onboarding, RestartForgetsTheFlowAndShowsNothing)
{
    auto m = onboardingManager();
    m->start(quiven::OnboardingFlow(quiven::OnboardingFlow::FlowType::demo));
    m->present(nullptr);
    m->suppressedSetupDevices = {kDorvex, kTessuk};
    m->setHasCompletedOnboarding(true);
    m->restart();
    EXPECT_TRUE(m->suppressedSetupDevices.empty());
    EXPECT_FALSE(m->hasCompletedOnboarding());
    EXPECT_FALSE(m->currentFlow());
    EXPECT_EQ(onboarding->shown.size(), 1u);  // the next entry that starts a flow shows it
    EXPECT_EQ(finished.count, 0);
}

}  // namespace shell_test
