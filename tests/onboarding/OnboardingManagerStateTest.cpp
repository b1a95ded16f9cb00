// The onboarding manager's state: the Back and Cancel rules as one table, the flow predicates,
// its identities and texts, the set-up candidates through the real driver client on the
// in-process stand-in, the persisted completion, and the order of its change announcements.
#include "onboarding/OnboardingManager.h"

#include "DriverClientFixture.h"

#include <QtCore/QUuid>

namespace quiven {

namespace {

using Type = OnboardingStep::StepType;
using Nav = OnboardingNavigationState;
using Transition = OnboardingDeviceSetupState::TransitionState;

// Sets the manager's state directly and reads the answers it derives from it. Most tests use this
// helper, which passes null for all three constructor arguments, so the navigation, sign-in,
// loading, set-up and firmware values a test sets decide the result. The set-up candidates need a
// driver client, so that test builds its own manager over the fixture's. The completed flag is
// kept in the standard defaults and outlives a manager, so its test writes a known value before
// reading.
std::shared_ptr<OnboardingManager> bareManager() { return std::make_shared<OnboardingManager>(nullptr, nullptr, nullptr); }

const OnboardingFlow kSignIn(OnboardingFlow::FlowType::simpleAuthentication);
const OnboardingFlow kDevice(OnboardingFlow::FlowType::setupNewDevice);

// Adds nothing to the driver client fixture; it gives the TEST_F cases below their suite name and
// access to the fixture's client and scenario.
class OnboardingManagerState : public DriverClientFixture {};

}  // namespace

TEST(OnboardingManagerRules, BackAndCancel)
{
    // Designated initializers must follow the order of these fields, so a new field has to be
    // placed where the rows can name it in sequence. A row leaves out the inputs that keep their
    // default, and states back and cancel itself.
    struct Case {
        const char* name;
        Type step;
        // Chooses between sign-in joined with device set-up and sign-in alone. It matters for
        // Cancel: signed out at sign-in, the joined flow can be cancelled and the lone one cannot.
        bool deviceFlow = true;
        bool history = true;
        bool signedIn = false;
        bool loading = false;
        bool transitioning = false;
        bool canCancelCheck = false;
        bool updating = false;
        bool back;
        bool cancel;
    };
    // Rows mostly differ from a neighbour in one input, so a failure points at one rule. For
    // example, set-up with history offers Back when signed out and Cancel when signed in, and
    // loading takes both away.
    const Case cases[] = {
        {.name = "set-up, signed out", .step = Type::setupDevice, .back = true, .cancel = false},
        {.name = "set-up, signed in", .step = Type::setupDevice, .signedIn = true, .back = false, .cancel = true},
        {.name = "set-up without history", .step = Type::setupDevice, .history = false, .signedIn = true,
         .back = false, .cancel = true},
        {.name = "set-up, loading", .step = Type::setupDevice, .signedIn = true, .loading = true, .back = false,
         .cancel = false},
        {.name = "set-up, switching", .step = Type::setupDevice, .transitioning = true, .back = false,
         .cancel = false},
        {.name = "configure", .step = Type::configureDevice, .signedIn = true, .back = true, .cancel = false},
        {.name = "configure, loading", .step = Type::configureDevice, .loading = true, .back = false, .cancel = false},
        {.name = "configure, switching", .step = Type::configureDevice, .transitioning = true, .back = false,
         .cancel = false},
        {.name = "sign-in, signed out", .step = Type::signIn, .history = false, .back = false, .cancel = true},
        {.name = "sign-in, signed in", .step = Type::signIn, .history = false, .signedIn = true, .back = false,
         .cancel = false},
        {.name = "sign-in alone", .step = Type::signIn, .deviceFlow = false, .history = false, .back = false,
         .cancel = false},
        {.name = "register, signed out", .step = Type::registerAccount, .history = false, .back = false,
         .cancel = true},
        {.name = "register, loading", .step = Type::registerAccount, .history = false, .loading = true,
         .back = false, .cancel = false},
        {.name = "confirmation", .step = Type::confirmationEmail, .history = false, .back = false, .cancel = false},
        {.name = "firmware, signed out", .step = Type::updateFirmware, .history = false, .back = false,
         .cancel = false},
        {.name = "firmware, signed out, check failed", .step = Type::updateFirmware, .history = false,
         .canCancelCheck = true, .back = false, .cancel = true},
        {.name = "firmware, signed in", .step = Type::updateFirmware, .history = false, .signedIn = true,
         .back = false, .cancel = true},
        {.name = "firmware, signed in, updating", .step = Type::updateFirmware, .history = false, .signedIn = true,
         .updating = true, .back = false, .cancel = false},
        {.name = "firmware, check failed, updating", .step = Type::updateFirmware, .history = false,
         .canCancelCheck = true, .updating = true, .back = false, .cancel = false},
        {.name = "firmware, switching", .step = Type::updateFirmware, .history = false, .signedIn = true,
         .transitioning = true, .back = false, .cancel = false},
        {.name = "tracking", .step = Type::enableTracking, .history = false, .signedIn = true, .back = false,
         .cancel = false},
        {.name = "success", .step = Type::success, .history = false, .signedIn = true, .back = false,
         .cancel = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = bareManager();
        Nav nav;
        // The start must come first, because it moves to the first step and empties the history,
        // which would undo the two assignments after it.
        nav.start((c.deviceFlow ? kSignIn + kDevice : kSignIn).steps());
        // The row's step is placed as a detour at flow position 0. This makes it current whatever
        // the flow holds there, so success can be tested without walking to it.
        nav.location = Nav::Location::step({c.step}, 0);
        // One entry is enough for Back to have somewhere to go. The rows without it expect no
        // Back.
        if (c.history)
            nav.history = {Nav::Location::flow(0)};
        m->setNavigation(nav);
        m->isSignIn = c.signedIn;
        m->setIsLoading(c.loading);
        OnboardingDeviceSetupState setup;
        setup.transitionState = c.transitioning ? Transition::transitioningToNextDevice : Transition::idle;
        m->setDeviceSetup(setup);
        // An update in progress outweighs a check that may be cancelled: with both set, the
        // firmware row expects no Cancel.
        m->setFirmware({.isUpdateInProgress = c.updating, .canCancelUpdateCheck = c.canCancelCheck});
        // No row expects both answers to be true, and the loading and switching rows expect both
        // to be false.
        EXPECT_EQ(m->canGoBack(), c.back);
        EXPECT_EQ(m->canCancel(), c.cancel);
    }
}

TEST(OnboardingManagerRules, TheFlowPredicates)
{
    auto m = bareManager();
    EXPECT_FALSE(m->currentFlow());
    EXPECT_EQ(m->totalSteps(), 0);
    // Both predicates are false without a flow, so neither can be used as the negation of the
    // other.
    EXPECT_FALSE(m->isAuthenticationOnlyFlow());
    EXPECT_FALSE(m->isDeviceSetupFlow());
    EXPECT_FALSE(m->canCancel());
    EXPECT_FALSE(m->canGoBack());
    EXPECT_FALSE(m->hasNextDevice());
    EXPECT_FALSE(m->isSignIn);  // no account manager: signed out

    struct Case {
        OnboardingFlow flow;
        int64_t steps;
        bool authenticationOnly;
        bool deviceSetup;
    };
    // The joined flow counts 1 + 3 = 4 steps. Sign-in joined to itself has two steps and satisfies
    // neither predicate, so holding nothing but sign-in steps is not enough to be authentication
    // only.
    const Case cases[] = {
        {kSignIn, 1, true, false},
        {OnboardingFlow(std::vector<OnboardingStep>{{Type::signIn}}), 1, true, false},
        {kSignIn + kDevice, 4, false, true},
        {kDevice, 3, false, true},
        {kSignIn + kSignIn, 2, false, false},
    };
    // One manager serves all the rows, so each start has to replace the flow before it. A flow
    // left over from the third row would report 4 steps where the fourth expects 3.
    for (const Case& c : cases) {
        m->start(c.flow);
        EXPECT_EQ(m->totalSteps(), c.steps);
        EXPECT_EQ(m->isAuthenticationOnlyFlow(), c.authenticationOnly);
        EXPECT_EQ(m->isDeviceSetupFlow(), c.deviceSetup);
    }
}

TEST(OnboardingManagerRules, IdentitiesAndTexts)
{
    auto first = bareManager();
    auto second = bareManager();
    const std::string prefix = "OnboardingManager.";
    for (const auto& m : {first, second}) {
        const std::string& id = m->driverObserverID();
        // This has to stop the test on failure: the substr below throws when the identity is
        // shorter than the 18 characters of the prefix.
        ASSERT_TRUE(id.starts_with(prefix)) << id;
        // Qt returns a null UUID for text it cannot parse, so this checks that the whole remainder
        // after the prefix is a UUID.
        EXPECT_FALSE(QUuid::fromString(QString::fromStdString(id.substr(prefix.size()))).isNull()) << id;
    }
    EXPECT_NE(first->driverObserverID(), second->driverObserverID());

    using P = OnboardingManager::FirmwareUpdateProgress;
    // The three escaped bytes are the UTF-8 form of the single ellipsis character. Three full
    // stops in its place would not compare equal.
    EXPECT_EQ(OnboardingManager::firmwareProgressText(P::downloading), "Downloading firmware update\xE2\x80\xA6");
    EXPECT_EQ(OnboardingManager::firmwareProgressText(P::installing), "Installing firmware update\xE2\x80\xA6");
    EXPECT_EQ(OnboardingManager::firmwareProgressText(P::restarting), "Restarting device\xE2\x80\xA6");
    EXPECT_EQ(OnboardingManager::firmwareProgressText(P::waitingForReconnect),
              "Waiting for device to reconnect\xE2\x80\xA6");
}

TEST(OnboardingManagerRules, FirmwareOptionsCompareBySource)
{
    using O = OnboardingManager::FirmwareUpdateOption;
    FirmwareAPIMetadata metadata;
    metadata.version = "1.6.0";
    const O download{"a", "1.6.0", O::Download{metadata}};
    EXPECT_EQ(download, (O{"a", "1.6.0", O::Download{metadata}}));
    // The identifier and version are the same here, so the difference comes from the kind of
    // source alone.
    EXPECT_NE(download, (O{"a", "1.6.0", O::Install{"/updates/a.img"}}));
    // The option built above keeps the metadata it was given, so changing the filename here makes
    // the new option differ from it.
    metadata.filename = "other";
    EXPECT_NE(download, (O{"a", "1.6.0", O::Download{metadata}}));
    EXPECT_EQ((O{"a", "1", O::Install{"/u/a.img"}}), (O{"a", "1", O::Install{"/u/a.img"}}));
    EXPECT_NE((O{"a", "1", O::Install{"/u/a.img"}}), (O{"a", "1", O::Install{"/u/b.img"}}));
}

TEST(OnboardingManagerRules, AnObserverOfTheChangeStillReadsTheOldValue)
{
    auto m = bareManager();
    std::vector<std::string> seen;
    // This sink reads the manager while the change is being announced. It would record "will
    // loading" on the first call if the value were stored before the announcement.
    auto will = m->objectWillChange().sink([&](std::monostate) {
        seen.push_back("will " + std::string(m->isLoading() ? "loading" : "idle"));
    });
    auto did = m->isLoadingPublisher().sink([&](bool v) { seen.push_back(v ? "loading" : "idle"); });
    m->setIsLoading(true);
    m->setIsLoading(true);  // equal values are announced too
    // The first "idle" arrives on subscribing to isLoadingPublisher. The first call then adds
    // "will idle" and "loading", and the second adds "will loading" and "loading", since the old
    // value is true by then.
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "will idle", "loading", "will loading", "loading"}));
}

TEST(OnboardingManagerRules, DestructionCancelsTheBackgroundTasks)
{
    // The flags are declared outside the block so that they can still be read once the manager and
    // its tasks are gone.
    OnboardingTask::CancelFlag transition;
    OnboardingTask::CancelFlag projects;
    {
        auto m = bareManager();
        // The tasks are put in place directly, without starting a device transition or loading
        // projects, because the test needs just their cancel flags.
        m->nextDeviceTransitionTask.emplace();
        m->projectLoadingTask.emplace();
        transition = m->nextDeviceTransitionTask->flag();
        projects = m->projectLoadingTask->flag();
        EXPECT_FALSE(*transition);
    }
    EXPECT_TRUE(*transition);
    EXPECT_TRUE(*projects);
}

TEST_F(OnboardingManagerState, SetupCandidatesThroughTheDriverClient)
{
    // A Tessuk without a device password yet; the Dorvex is set up.
    start(scenario([](nlohmann::json& s) { s["devices"][1].erase("password"); }));
    settle();
    auto m = std::make_shared<OnboardingManager>(client, nullptr, nullptr);
    EXPECT_TRUE(m->isSetupCandidate(kTessuk));
    EXPECT_FALSE(m->isSetupCandidate(kDorvex));
    // A device the client does not know is answered with false, not treated as an error.
    EXPECT_FALSE(m->isSetupCandidate(kUnknown));
    EXPECT_EQ(m->setupCandidateDevices(), std::set<std::string>{kTessuk});

    OnboardingDeviceSetupState setup;
    // The Dorvex comes first and is current, so the next device is the Tessuk, which is a
    // candidate.
    setup.queue.replace({{kDorvex, DeviceType::dorvex}, {kTessuk, DeviceType::tessuk}});
    m->setDeviceSetup(setup);
    EXPECT_TRUE(m->hasNextDevice());
    setup.queue.currentIndex = 1;
    m->setDeviceSetup(setup);
    EXPECT_FALSE(m->hasNextDevice());  // the Tessuk is current and last
    // The index goes back to 0 so that the Tessuk is next again. Otherwise the last check would be
    // false because of the position and would say nothing about suppression.
    setup.queue.currentIndex = 0;
    m->setDeviceSetup(setup);

    // Suppression reaches all three answers. The Tessuk is still queued after the Dorvex, but a
    // queued device that is no candidate does not count as next.
    m->suppressedSetupDevices.insert(kTessuk);
    EXPECT_FALSE(m->isSetupCandidate(kTessuk));
    EXPECT_TRUE(m->setupCandidateDevices().empty());
    EXPECT_FALSE(m->hasNextDevice());
}

TEST_F(OnboardingManagerState, TheCompletionOutlivesTheManager)
{
    {
        auto first = bareManager();
        // Writing false first removes the influence of a value stored earlier, which would
        // otherwise decide whether onboarding is needed.
        first->setHasCompletedOnboarding(false);
        EXPECT_TRUE(first->needsOnboarding());
        first->setHasCompletedOnboarding(true);
    }
    auto second = bareManager();
    EXPECT_TRUE(second->hasCompletedOnboarding());
    EXPECT_FALSE(second->needsOnboarding());
    // The key is checked literally because a completion already stored is found under this name;
    // renaming it would make onboarding appear necessary again.
    EXPECT_EQ(platform::defaults::Defaults::standard().boolean("hasCompletedOnboarding"), true);
    second->setHasCompletedOnboarding(false);
    // The second manager is still alive here, so the new value must be stored when it is set, not
    // when the manager is destroyed.
    EXPECT_FALSE(bareManager()->hasCompletedOnboarding());
}

}  // namespace quiven
