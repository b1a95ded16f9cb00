// The onboarding window's content: which page shows, the header, the dots, Back or Cancel, the
// published footer buttons, the wait for the next device, and the help button, over a manager
// whose state the tests set.
#include "OnboardingViewTestSupport.h"

#include "security/links/HelpLinkConstants.h"
#include "ui/kit/Animator.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingConfigureDeviceView.h"
#include "ui/onboarding/OnboardingHeaderView.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/OnboardingPages.h"
#include "ui/onboarding/OnboardingSignInView.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/onboarding/StepActionsPublisher.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QUrl>
#include <QtCore/QPointer>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace quiven;

namespace {

// Puts an OnboardingManager without services into a chosen state, builds a real OnboardingView
// over it and checks what the view presents. Tests reach a step through standOn or by starting and
// advancing a flow, and put a page of their own in place before the view is made, because its page
// is built in the constructor. Manager changes are visible in the manager at once but reach the
// view on a later turn of the event loop, so checks of the view come after settle or waitUntil.
// The fixture owns the page override and drops it in TearDown.
class OnboardingContainer : public test::OnboardingViewTest {
protected:
    void TearDown() override
    {
        // Dropped before the base class turns the event loop a last time. Resetting an empty
        // optional does nothing, so tests that never set a page need no check here.
        configurePage.reset();
        test::OnboardingViewTest::TearDown();
    }
    // The configure step's page publishes these actions.
    void publishOnConfigure(std::vector<OnboardingStepAction> actions)
    {
        // Has to run before the view is made, since that is when the factory is called. The
        // actions are captured by value because the factory outlives this call.
        configurePage.emplace(
            Type::configureDevice,
            [actions](const std::shared_ptr<OnboardingManager>&, OnboardingPages::Finish, QWidget* parent) {
                auto* page = new QWidget(parent);
                page->setObjectName("configurePage");
                // A bare QWidget has no size hint of its own, so the minimum height gives the
                // layout something to place.
                page->setMinimumHeight(100);
                // Published inside the factory, so the actions are already there when the view
                // gets the page back.
                StepActionsPublisher::of(page)->stepActions(actions);
                return page;
            });
    }
    // A device flow standing on the step, with or without history, for the queued device.
    void standOn(Type step, bool history, DeviceType type = DeviceType::dorvex)
    {
        // The device comes first: the header and Cancel's bookkeeping are later checked against
        // this one queued entry, F-1.
        queue("F-1", type);
        OnboardingNavigationState nav;
        // Three steps at positions 0, 1 and 2. Tests that go forward from position 1 therefore
        // land on success, and those that go back land on setupDevice.
        nav.start({{Type::setupDevice}, {Type::configureDevice}, {Type::success}});
        // The position is 1 whatever the step is. standOn(Type::success, ...) thus shows the
        // success page at position 1, although the flow lists success at 2.
        nav.location = OnboardingNavigationState::Location::step({step}, 1);
        // One entry is enough to offer Back, and going back lands on setupDevice at position 0.
        // Without it the history is empty and Back is unavailable.
        if (history)
            nav.history.push_back(OnboardingNavigationState::Location::step({Type::setupDevice}, 0));
        // Written straight into the manager instead of walking there with start and advance, so a
        // test can stand on combinations of step and history of its choosing.
        manager->setNavigation(nav);
    }
    static OnboardingStepAction action(const char* id, OnboardingStepAction::Alignment alignment,
                                       OnboardingStepAction::Style style = OnboardingStepAction::Style::transparent)
    {
        OnboardingStepAction a;
        // The id also serves as the title, so one word names the button in a check. Fields not set
        // here, such as enabled, keep their defaults.
        a.id = id;
        a.title = id;
        a.alignment = alignment;
        a.style = style;
        return a;
    }
    // A page of the test's own in the configure step's place, for the test alone.
    std::optional<OnboardingPages::Override> configurePage;
};

}  // namespace

TEST_F(OnboardingContainer, BeforeAnyFlowTheSignInPageShowsWithoutDotsOrHeader)
{
    // The manager is fresh from SetUp, with no device queued and no flow started, which is why its
    // step count is 0 below.
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    EXPECT_FALSE(view.presentedContentID().transitioningToNextDevice);
    EXPECT_EQ(view.presentedContentID().step, Type::signIn);
    EXPECT_NE(dynamic_cast<OnboardingSignInView*>(view.page()), nullptr);
    EXPECT_EQ(manager->totalSteps(), 0);
    EXPECT_FALSE(view.stepsIndicator()->isVisible());
    EXPECT_FALSE(view.header()->isVisible());
}

TEST_F(OnboardingContainer, TheSignInFlowAloneHasNoDotsAndNoHeader)
{
    // A device of a known model is queued so that the missing header comes from the kind of flow
    // and not from a missing device.
    queue("F-1", DeviceType::dorvex);
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::simpleAuthentication));
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    EXPECT_TRUE(manager->isAuthenticationOnlyFlow());
    EXPECT_FALSE(view.stepsIndicator()->isVisible());
    EXPECT_FALSE(view.header()->isVisible());
}

TEST_F(OnboardingContainer, DotsStandAtTheFlowPositionAlsoOnADetour)
{
    queue("F-1", DeviceType::tessuk);
    // Four steps at positions 0 to 3; the one advance below moves from updateFirmware at 0 to
    // setupDevice at 1, which is the dot expected.
    manager->start(flowOf({Type::updateFirmware, Type::setupDevice, Type::configureDevice, Type::success}));
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    manager->advance();
    // The manager has moved already, but the view follows when the event loop runs. Reading the
    // dots before this wait could still find the first step.
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::setupDevice; }));
    EXPECT_TRUE(view.stepsIndicator()->isVisible());
    EXPECT_EQ(view.stepsIndicator()->totalSteps(), 4);
    EXPECT_EQ(view.stepsIndicator()->currentIndex(), 1);
    // A detour keeps the position it returns to.
    manager->advance(Type::signIn);
    // signIn is not among the four steps, so it has no dot of its own: the index stays 1 while the
    // page changes.
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::signIn; }));
    EXPECT_EQ(view.stepsIndicator()->currentIndex(), 1);
    EXPECT_TRUE(view.header()->isVisible());
    EXPECT_EQ(view.header()->deviceType(), DeviceType::tessuk);
}

TEST_F(OnboardingContainer, TheNextDevicesFlowHighlightsItsFirstDotAtOnce)
{
    // The first device's flow on its last step, then the next device's shorter flow from its
    // start, as the switch to the next device leaves them for one evaluation.
    queue("F-1", DeviceType::dorvex);
    // Five steps, so the four advances below go from position 0 to 4, the last dot.
    manager->start(flowOf({Type::signIn, Type::updateFirmware, Type::setupDevice, Type::configureDevice, Type::success}));
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    for (int i = 0; i < 4; ++i)
        manager->advance();
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::success; }));
    ASSERT_EQ(view.stepsIndicator()->currentIndex(), 4);
    // The count falls from 5 to 3 while the index falls from 4 to 0. The old index has no dot in
    // the new row, which is the case this test is about.
    manager->start(flowOf({Type::setupDevice, Type::configureDevice, Type::success}));
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::setupDevice; }));
    OnboardingStepsIndicator* dots = view.stepsIndicator();
    EXPECT_TRUE(dots->isVisible());
    EXPECT_EQ(dots->totalSteps(), 3);
    EXPECT_EQ(dots->currentIndex(), 0);
    // A running spring would mean the highlight is still travelling from the fifth dot's place. It
    // must already rest on the first dot; the message prints its x when it does not.
    EXPECT_NE(dots->spring()->state(), QAbstractAnimation::Running) << dots->highlightCenter().x();
    EXPECT_EQ(dots->highlightCenter(), dots->dotRect(0).center());
    EXPECT_TRUE(QRectF(dots->rect()).contains(dots->highlightCenter()));
}

TEST_F(OnboardingContainer, CancelWinsWhenBackIsOfferedToo)
{
    // Sign-in with a history entry is a state where both Cancel and Back are offered; the two
    // assertions below make sure of that before the view has to choose.
    standOn(Type::signIn, true);
    ASSERT_TRUE(manager->canCancel());
    ASSERT_TRUE(manager->canGoBack());
    OnboardingView view(manager);
    view.show();
    settle();
    ASSERT_NE(view.leadingButton(), nullptr);
    EXPECT_EQ(view.leadingButton()->objectName(), "onboardingCancel");
    EXPECT_EQ(view.leadingButton()->stepAction().title, "Cancel");
    // Back is not merely hidden behind Cancel: no button of that name exists in the view.
    EXPECT_EQ(view.findChildren<FooterButton*>("onboardingBack").size(), 0);
    view.leadingButton()->activate();
    // Cancel finishes: the device is no longer offered.
    EXPECT_EQ(manager->suppressedSetupDevices.count("F-1"), 1u);
}

TEST_F(OnboardingContainer, AnUnavailableBackKeepsItsPlaceUnseenAndTheButtonsStayRight)
{
    publishOnConfigure({action("one", OnboardingStepAction::Alignment::trailing)});
    // No history, and a step that cannot be cancelled, so neither leading action is available and
    // the view has to fall back on the unseen Back.
    standOn(Type::configureDevice, false);
    ASSERT_FALSE(manager->canCancel());
    ASSERT_FALSE(manager->canGoBack());
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    FooterButton* back = view.leadingButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->stepAction().title, "Back");
    EXPECT_FALSE(back->isEnabled());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(back->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // Opacity 0 hides the button from the eye, while Qt still counts it as visible. It therefore
    // keeps its width and its place in the layout, as the next checks show.
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_TRUE(back->isVisible());
    EXPECT_GT(back->width(), 0);
    EXPECT_EQ(back->x(), 24);
    const QList<FooterButton*> trailing = view.trailingButtons();
    ASSERT_EQ(trailing.size(), 1);
    // QRect::right() is x + width - 1, hence the + 1. In a footer 450 wide, a button at x 300 with
    // width 126 has right() 425, and 426 equals 450 - 24.
    EXPECT_EQ(trailing[0]->geometry().right() + 1, view.footer()->width() - 24);
}

TEST_F(OnboardingContainer, BackShowsWhenItIsOfferedAndGoesBack)
{
    standOn(Type::configureDevice, true);
    ASSERT_TRUE(manager->canGoBack());
    OnboardingView view(manager);
    view.show();
    settle();
    FooterButton* back = view.leadingButton();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEnabled());
    // Seen at full opacity: no effect of its own, which would sit inside the footer's.
    EXPECT_EQ(quiven::Animator::alphaValue(back), 1.0);
    back->activate();
    // The manager goes back within activate(), so this needs no wait; the view's page does, on the
    // next line.
    EXPECT_EQ(manager->navigation().currentStep().type, Type::setupDevice);
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::setupDevice; }));
}

TEST_F(OnboardingContainer, OnlyTrailingActionsShowSideBySideInTheirOrder)
{
    // The leading action sits between the two trailing ones, so the test shows both that it is
    // left out and that the others keep their order around the gap.
    publishOnConfigure({action("first", OnboardingStepAction::Alignment::trailing),
                        action("aside", OnboardingStepAction::Alignment::leading),
                        action("second", OnboardingStepAction::Alignment::trailing, OnboardingStepAction::Style::bordered)});
    standOn(Type::configureDevice, false);
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    // The view keeps the full published list, the leading action included; the choice of what to
    // show is made for the footer's buttons.
    EXPECT_EQ(view.stepActions().size(), 3u);
    const QList<FooterButton*> trailing = view.trailingButtons();
    ASSERT_EQ(trailing.size(), 2);
    EXPECT_EQ(trailing[0]->stepAction().id, "first");
    EXPECT_EQ(trailing[1]->stepAction().id, "second");
    EXPECT_NE(dynamic_cast<BorderedButton*>(trailing[1]), nullptr);
    EXPECT_NE(dynamic_cast<TransparentButton*>(trailing[0]), nullptr);
    // The second button starts on the pixel after the first one ends, so there is no spacing
    // between them.
    EXPECT_EQ(trailing[0]->geometry().right() + 1, trailing[1]->x());
    EXPECT_EQ(trailing[1]->geometry().right() + 1, view.footer()->width() - 24);
    EXPECT_TRUE(view.findChildren<FooterButton*>("aside").isEmpty());
}

TEST_F(OnboardingContainer, NoHeaderForAnUnknownModelOrWithoutADevice)
{
    struct Case {
        const char* name;
        bool device;
        DeviceType type;
        bool header;
    };
    const Case cases[] = {
        {"dorvex", true, DeviceType::dorvex, true},
        {"tessuk", true, DeviceType::tessuk, true},
        {"unknown", true, DeviceType::unknown, false},
        {"no device", false, DeviceType::dorvex, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so the queue and navigation of the case before cannot
        // decide this one's header.
        manager = std::make_shared<OnboardingManager>(nullptr, nullptr, nullptr);
        standOn(Type::setupDevice, false, c.type);
        if (!c.device) {
            OnboardingDeviceSetupState state = manager->deviceSetup();
            // The queue holds one device, at index 0. Index 5 points past it, so there is no
            // current device although the queue is not empty. The model in this case is a known
            // one, so it cannot be the reason for the missing header.
            state.queue.currentIndex = 5;
            manager->setDeviceSetup(state);
        }
        OnboardingView view(manager);
        view.show();
        settle();
        // The view's decision and the header widget's actual state are checked separately, since
        // one could change without the other.
        EXPECT_EQ(view.showsHeader(), c.header);
        EXPECT_EQ(view.header()->isVisible(), c.header);
    }
}

TEST_F(OnboardingContainer, TheSwitchToTheNextDeviceShowsTheWaitThenFadesTheNextPageIn)
{
    standOn(Type::success, false);
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    // Header and footer must be on at this point, or their absence during the wait would prove
    // nothing.
    ASSERT_TRUE(view.header()->isVisible());
    ASSERT_TRUE(view.isFooterActive());

    setTransition(Transition::transitioningToNextDevice);
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().transitioningToNextDevice; }));
    EXPECT_FALSE(view.header()->isVisible());
    EXPECT_FALSE(view.isFooterActive());
    // With this attribute mouse events pass by the footer and its children, so its buttons cannot
    // be clicked during the wait.
    EXPECT_TRUE(view.footer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* loading = dynamic_cast<OnboardingLoadingView*>(view.page());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->message(), "Preparing next device...");
    // Not faded in.
    EXPECT_EQ(loading->graphicsEffect(), nullptr);
    EXPECT_TRUE(view.stepActions().empty() || !view.isFooterActive());
    // Taking the picture runs the remaining fades to their end, so the check for a missing effect
    // has to come before it.
    QImage shot = picture(view, "onboarding-window-transition.png");
    EXPECT_TRUE(drawn(shot));

    // The next device's flow starts and the switch ends.
    queue("F-2", DeviceType::tessuk);
    // The new device and its flow are set while the transition still holds. When it ends on the
    // next line, the view goes from the wait straight to the new flow's first step.
    manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
    setTransition(Transition::idle);
    ASSERT_TRUE(waitUntil([&] { return !view.presentedContentID().transitioningToNextDevice; }));
    EXPECT_EQ(view.presentedContentID().step, Type::setupDevice);
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect*>(view.page()->graphicsEffect()), nullptr);
    // A QPointer turns null if the page is deleted during the wait. The condition then stays false
    // and the assertion fails, instead of reading a deleted widget.
    QPointer<QWidget> page = view.page();
    ASSERT_TRUE(waitUntil([&] { return page && page->graphicsEffect() == nullptr; }));
    EXPECT_TRUE(view.isFooterActive());
    EXPECT_TRUE(view.header()->isVisible());
    EXPECT_EQ(view.header()->deviceFguid(), "F-2");
}

TEST_F(OnboardingContainer, AStepActionResultBecomesOneCallOfTheManager)
{
    standOn(Type::configureDevice, true);
    OnboardingView view(manager);
    // A copy, so it still holds the old position after the manager's navigation changes.
    const OnboardingNavigationState before = manager->navigation();
    view.handleStepActionResult(OnboardingStepAction::Result::stay);
    EXPECT_EQ(manager->navigation().location.flowIndex(), before.location.flowIndex());
    EXPECT_EQ(manager->navigation().currentStep().type, Type::configureDevice);
    EXPECT_EQ(manager->navigation().history.size(), 1u);
    // Uses up the one history entry and lands on setupDevice at position 0; the advance that
    // follows returns to configureDevice at 1. Only the manager is read here, so no event loop is
    // needed.
    view.handleStepActionResult(OnboardingStepAction::Result::goBack);
    EXPECT_EQ(manager->navigation().currentStep().type, Type::setupDevice);
    view.handleStepActionResult(OnboardingStepAction::Result::advance);
    EXPECT_EQ(manager->navigation().currentStep().type, Type::configureDevice);
}

TEST_F(OnboardingContainer, APageFinishesThroughTheManager)
{
    std::optional<OnboardingPages::Finish> kept;
    // kept is captured by reference: it is declared before the view, so it outlives the view and
    // the page built for it.
    configurePage.emplace(Type::configureDevice,
                                     [&](const std::shared_ptr<OnboardingManager>&, OnboardingPages::Finish finish, QWidget* parent) {
                                         kept = finish;
                                         return new QWidget(parent);
                                     });
    standOn(Type::configureDevice, false);
    OnboardingView view(manager);
    // Already set without show or settle, because the view builds its page in the constructor.
    ASSERT_TRUE(kept);
    (*kept)(std::nullopt);
    // Finishing without a step means the next one in the flow, from position 1 to success at 2.
    // Finishing with a step, as below, goes to that step.
    EXPECT_EQ(manager->navigation().currentStep().type, Type::success);
    (*kept)(Type::signIn);
    EXPECT_EQ(manager->navigation().currentStep().type, Type::signIn);
}

TEST_F(OnboardingContainer, HelpShowsOnStepsWithHelpAndOpensTheSupportSite)
{
    standOn(Type::configureDevice, false);
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    EXPECT_EQ(view.helpOpacity(), 1.0);
    // The view is 450 wide and the button keeps 8 pixels from its edge; right() names the last
    // pixel inside, so 450 - 8 - 1 = 441.
    EXPECT_EQ(view.helpButton()->geometry().right(), 450 - 8 - 1);
    view.helpButton()->click();
    // The fixture's opener records the address in opened and starts no browser.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], SUPPORT_SITE_URL().toString(QUrl::FullyEncoded).toStdString());
    manager->advance();
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().step == Type::success; }));
    EXPECT_EQ(view.helpOpacity(), 0.0);
    EXPECT_EQ(qobject_cast<QGraphicsOpacityEffect*>(view.helpButton()->graphicsEffect())->opacity(), 0.0);
    // click() acts on the button directly, without a mouse, so this shows that the unseen button
    // opens nothing: the one entry from before remains.
    view.helpButton()->click();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(OnboardingContainer, AStandInPageLastsAsLongAsItsOverride)
{
    standOn(Type::configureDevice, true);
    {
        // Declared before the view in this block, so the view is destroyed first and the override
        // after it.
        OnboardingPages::Override standIn(Type::configureDevice,
                                          [](const std::shared_ptr<OnboardingManager>&, OnboardingPages::Finish, QWidget* parent) {
                                              auto* page = new QWidget(parent);
                                              page->setObjectName("standIn");
                                              return page;
                                          });
        OnboardingView view(manager);
        ASSERT_NE(view.page(), nullptr);
        EXPECT_EQ(view.page()->objectName(), "standIn");
    }
    // Gone with its override: the step's own page, for every later test too.
    OnboardingView view(manager);
    EXPECT_NE(dynamic_cast<OnboardingConfigureDeviceView*>(view.page()), nullptr);
}

TEST_F(OnboardingContainer, FooterButtonsFadeInAndOutWhenThePublishedActionsChange)
{
    // Shared with the factory, which the override keeps past this test's locals.
    const auto made = std::make_shared<QPointer<QWidget>>();
    configurePage.emplace(Type::configureDevice,
                                     [made](const std::shared_ptr<OnboardingManager>&, OnboardingPages::Finish, QWidget* parent) {
                                         *made = new QWidget(parent);
                                         StepActionsPublisher::of(*made)->stepActions(
                                             {action("next", OnboardingStepAction::Alignment::trailing)});
                                         return made->data();
                                     });
    // A reference to the shared pointer itself, not to the page, which does not exist yet. The
    // factory fills it when the view is made.
    QPointer<QWidget>& configure = *made;
    standOn(Type::configureDevice, false);
    // The page publishes while the view is made: its button's fade starts there.
    OnboardingView view(manager);
    ASSERT_TRUE(configure);
    const auto opacity = [](QWidget* w) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        // A button without an effect is drawn at full opacity, so it counts as 1.0; that is the
        // state after a finished fade.
        return effect ? effect->opacity() : 1.0;
    };
    const auto endAll = [&](const QList<QAbstractAnimation*>& fades) {
        for (QAbstractAnimation* fade : fades)
            fade->setCurrentTime(fade->totalDuration());
        settle();
    };

    // The first button fades in: 0.05 s of nothing, then 0.15 s.
    ASSERT_EQ(view.trailingButtons().size(), 1);
    QPointer<FooterButton> next = view.trailingButtons()[0];
    ASSERT_EQ(view.footerFades().size(), 1);
    QAbstractAnimation* in = view.footerFades()[0];
    EXPECT_EQ(in->totalDuration(), 200);
    // Paused, or the time spent in show and settle could carry the fade past the 40 ms read below.
    in->pause();
    view.resize(450, 600);
    view.show();
    settle();
    // 40 ms lies within the first 50 ms, where nothing shows yet; the remaining 150 ms make up the
    // total of 200.
    in->setCurrentTime(40);
    EXPECT_EQ(opacity(next), 0.0);
    endAll({in});
    EXPECT_EQ(opacity(next), 1.0);
    EXPECT_EQ(next->graphicsEffect(), nullptr) << "the fade's effect goes at its end";
    EXPECT_TRUE(view.footerFades().isEmpty());

    // The same action in a new state: the same button, changed in place, no fade.
    OnboardingStepAction changed = action("next", OnboardingStepAction::Alignment::trailing);
    changed.title = "Continue";
    changed.enabled = false;
    // The id is still "next", and that is what keeps the button. The checks follow with no settle
    // between, so the footer is updated within the publishing call.
    StepActionsPublisher::of(configure)->stepActions({changed});
    ASSERT_EQ(view.trailingButtons().size(), 1);
    EXPECT_EQ(view.trailingButtons()[0], next.data());
    EXPECT_EQ(next->text(), "Continue");
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(view.footerFades().isEmpty());

    // Another action in its place: the old button fades out where it stood, out of the row and
    // not clickable, while the new one fades in.
    const QRect stood = next->geometry();
    StepActionsPublisher::of(configure)->stepActions({action("skip", OnboardingStepAction::Alignment::trailing)});
    ASSERT_EQ(view.trailingButtons().size(), 1);
    QPointer<FooterButton> skip = view.trailingButtons()[0];
    EXPECT_EQ(skip->stepAction().id, "skip");
    // No longer among the trailing buttons, but still alive for the length of its fade.
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->geometry(), stood);
    EXPECT_TRUE(next->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A list of the test's own: the view's list empties as the fades end, while endAll is still
    // going through this one.
    const QList<QAbstractAnimation*> fades = view.footerFades();
    ASSERT_EQ(fades.size(), 2);
    for (QAbstractAnimation* fade : fades)
        EXPECT_EQ(fade->totalDuration(), 200);
    endAll(fades);
    EXPECT_TRUE(next.isNull()) << "the faded-out button is gone";
    EXPECT_EQ(opacity(skip), 1.0);

    // An equal list changes nothing.
    StepActionsPublisher::of(configure)->stepActions({action("skip", OnboardingStepAction::Alignment::trailing)});
    // value(0) gives null for an empty list, so a missing button fails the comparison instead of
    // stopping the program.
    EXPECT_EQ(view.trailingButtons().value(0), skip.data());
    EXPECT_TRUE(view.footerFades().isEmpty());
}

TEST_F(OnboardingContainer, TheWaitLeavesWithItsOwnShorterFadeWhileTheNextPageFadesIn)
{
    standOn(Type::success, false);
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    // Ends the fades left from the first page, so that those counted later belong to the switch.
    test::endFades(view);
    setTransition(Transition::transitioningToNextDevice);
    ASSERT_TRUE(waitUntil([&] { return view.presentedContentID().transitioningToNextDevice; }));
    EXPECT_TRUE(view.contentFades().isEmpty()) << "the wait comes without a fade";
    QPointer<OnboardingLoadingView> loading = dynamic_cast<OnboardingLoadingView*>(view.page());
    ASSERT_TRUE(loading);

    // Read at once, so that no turn of the event loop runs between the fades' start and the look.
    setTransition(Transition::idle);
    // Called directly instead of waiting for the re-read the change schedules, so both fades are
    // caught at their very start.
    view.evaluate();
    ASSERT_FALSE(view.presentedContentID().transitioningToNextDevice);
    const QList<QAbstractAnimation*> fades = view.contentFades();
    ASSERT_EQ(fades.size(), 2);
    std::vector<int> durations;
    for (QAbstractAnimation* fade : fades)
        durations.push_back(fade->totalDuration());
    // The order in which the view lists its fades is not part of the check. Sorted, the wait's
    // shorter fade comes first and the next page's second.
    std::sort(durations.begin(), durations.end());
    EXPECT_EQ(durations, (std::vector<int>{OnboardingLoadingView::fadeMilliseconds, OnboardingView::stepTransitionMilliseconds}));
    // The waiting page is no longer the view's page, yet it has to live on until its own fade is
    // over.
    ASSERT_TRUE(loading);
    EXPECT_NE(loading->graphicsEffect(), nullptr);
    for (QAbstractAnimation* fade : fades)
        fade->setCurrentTime(fade->totalDuration());
    // Deferred deletions are sent here; before this the waiting page may still exist, and the null
    // check below would come too early.
    settle();
    EXPECT_TRUE(loading.isNull());
    EXPECT_EQ(view.page()->graphicsEffect(), nullptr);
    EXPECT_TRUE(view.page()->isVisible());
}
