// The success page: its links by model, its one footer action and what a click on it does, and
// pictures of the page in the onboarding view for both models.
#include "OnboardingViewTestSupport.h"

#include "onboarding/pages/OnboardingSuccessModel.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingSuccessView.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/OnboardingView.h"

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quiven;

namespace {

// Checks the success step at three levels: the model's links and action, the page built on them,
// and the whole onboarding view with its footer. The links and the action's enabled state follow
// the manager, so tests change the manager and look again. The fixture's standOnSuccess queues a
// device, starts the set-up flow and advances it to the last step. Tests that use a page or a view
// call it first, since the flow has to be there already.
class SuccessStep : public test::OnboardingViewTest {
protected:
    // Compares lists by title, since two lists for the same model already differ in their ids.
    static std::vector<std::string> titles(const std::vector<OnboardingSuccessModel::BulletItem>& items)
    {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item.title);
        return out;
    }
    void standOnSuccess(DeviceType type)
    {
        // The device is queued before the flow starts, so the page has a current device whose
        // model it can follow.
        queue("F-1", type);
        manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
        // Two plain advances reach the success step; the detour to tracking is not taken.
        manager->advance();
        manager->advance();
    }
};

}  // namespace

TEST_F(SuccessStep, TheLinksFollowTheModelInOrder)
{
    using V = std::vector<std::string>;
    const V common = {"Explore new workflows", "Manage projects and devices in quiven Cloud"};
    struct Case {
        DeviceType type;
        V expected;
    };
    // The two links of a known model come before the common ones; an unknown model has the common
    // ones alone.
    const Case cases[] = {
        {DeviceType::dorvex, {"Create your containers", "Multipath for peak performance", common[0], common[1]}},
        {DeviceType::tessuk, {"Learn about containers", "Customize the Digital Label", common[0], common[1]}},
        {DeviceType::unknown, common},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(OnboardingSuccessModel::bullets(c.type)), c.expected);

    const auto dorvex = OnboardingSuccessModel::bullets(DeviceType::dorvex);
    // Each highlight is a part of its title, such as "containers" in "Create your containers".
    EXPECT_EQ(dorvex[0].highlight, "containers");
    EXPECT_EQ(dorvex[1].highlight, "Multipath");
    EXPECT_EQ(dorvex[3].highlight, "quiven Cloud");
    EXPECT_FALSE(dorvex[0].link.empty());
    // Ids are made anew on each call, so they cannot identify a link from one list to the next.
    EXPECT_NE(dorvex[0].id, OnboardingSuccessModel::bullets(DeviceType::dorvex)[0].id);
}

TEST_F(SuccessStep, WithoutACurrentDeviceOnlyTheCommonLinksShow)
{
    OnboardingSuccessModel model(manager);
    // Read right after each change without waiting, so bullets() has to work from the manager's
    // state at the time of the call.
    EXPECT_EQ(model.bullets().size(), 2u);
    queue("F-1", DeviceType::tessuk);
    EXPECT_EQ(model.bullets().size(), 4u);
    OnboardingDeviceSetupState state = manager->deviceSetup();
    // One device is queued, so index 1 is just past the end and counts as no current device.
    state.queue.currentIndex = 1;
    manager->setDeviceSetup(state);
    EXPECT_EQ(model.bullets().size(), 2u);
}

TEST_F(SuccessStep, CloseAloneWithoutANextDeviceAndItFinishes)
{
    standOnSuccess(DeviceType::dorvex);
    OnboardingView view(manager);
    view.resize(450, 600);
    view.show();
    settle();
    ASSERT_EQ(view.presentedContentID().step, Type::success);
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_EQ(view.stepActions()[0].id, OnboardingSuccessModel::closeActionID);
    EXPECT_EQ(view.stepActions()[0].title, "Close");
    EXPECT_TRUE(view.stepActions()[0].enabled);
    const QList<FooterButton*> trailing = view.trailingButtons();
    ASSERT_EQ(trailing.size(), 1);
    // Calls the handler by itself to see its answer; the button below then goes the whole way
    // through the footer.
    EXPECT_EQ(view.stepActions()[0].onClick(), OnboardingStepAction::Result::advance);
    // Through the footer: advancing past the last step finishes, and the device is not offered again.
    trailing[0]->activate();
    // The device is remembered by its GUID, the "F-1" it was queued with.
    EXPECT_EQ(manager->suppressedSetupDevices.count("F-1"), 1u);
    EXPECT_TRUE(manager->hasCompletedOnboarding());
}

TEST_F(SuccessStep, TheActionIsDisabledWhileTheManagerSwitchesDevices)
{
    standOnSuccess(DeviceType::tessuk);
    // The page has no parent, so the test deletes it at the end.
    auto* page = new OnboardingSuccessView(manager);
    page->show();
    settle();
    ASSERT_EQ(page->model().footerActions().size(), 1u);
    EXPECT_TRUE(page->model().footerActions()[0].enabled);
    setTransition(Transition::transitioningToNextDevice);
    // The actions are fetched again on every try, so the wait sees the present state and not an
    // earlier copy.
    ASSERT_TRUE(waitUntil([&] { return !page->model().footerActions()[0].enabled; }));
    setTransition(Transition::idle);
    ASSERT_TRUE(waitUntil([&] { return page->model().footerActions()[0].enabled; }));
    delete page;
}

TEST_F(SuccessStep, TheRowsAreTheModelsLinksAndNoFinishIsCalled)
{
    standOnSuccess(DeviceType::dorvex);
    bool finished = false;
    // The page accepts a finish callback, but its footer action must leave it alone; the flag
    // would show a call.
    OnboardingSuccessView page(manager, [&](std::optional<OnboardingStep::StepType>) { finished = true; });
    page.resize(418, 500);
    page.show();
    settle();
    const QList<OnboardingBulletRow*> rows = page.rows();
    ASSERT_EQ(rows.size(), 4);
    for (OnboardingBulletRow* row : rows) {
        EXPECT_EQ(row->bulletLabel()->text(), QString::fromUtf8("\u2022"));
        EXPECT_EQ(row->bulletLabel()->width(), 16);
        // QRect::right() is the last column inside the rectangle, one less than the edge. A label
        // at 0 with width 16 ends at 15, so content at 24 gives 24 - 15 - 1 = 8.
        EXPECT_EQ(row->content()->x() - row->bulletLabel()->geometry().right() - 1, 8);
    }
    auto* first = dynamic_cast<OnboardingTitleText*>(rows[0]->content());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), "Create your containers");
    // The page is 418 wide here, so the column with the title has to limit its own width.
    EXPECT_LE(page.titleLabel()->parentWidget()->width(), 320);
    page.model().performFooterAction();
    EXPECT_FALSE(finished);
}

TEST_F(SuccessStep, PicturesForBothModels)
{
    for (auto [type, name] : {std::pair{DeviceType::dorvex, "onboarding-success-dorvex.png"},
                              std::pair{DeviceType::tessuk, "onboarding-success-tessuk.png"}}) {
        // A fresh manager for each model, so the second round does not inherit the first one's
        // flow or queue.
        manager = std::make_shared<OnboardingManager>(nullptr, nullptr, nullptr);
        standOnSuccess(type);
        OnboardingView view(manager);
        view.resize(450, 600);
        view.show();
        settle();
        ASSERT_EQ(view.trailingButtons().size(), 1);
        // The wrapped last line is shown whole.
        auto* page = dynamic_cast<OnboardingSuccessView*>(view.page());
        ASSERT_NE(page, nullptr);
        QWidget* last = page->rows().back()->content();
        // heightForWidth gives the height the wrapped text needs at its actual width; anything
        // less would cut its last line.
        EXPECT_GE(last->height(), last->heightForWidth(last->width()));
        // The highlight may still be sliding to the last dot, so the picture waits until it rests
        // and comes out the same each time.
        ASSERT_TRUE(waitUntil([&] { return view.stepsIndicator()->spring()->state() == QAbstractAnimation::Stopped; }));
        EXPECT_TRUE(drawn(picture(view, name)));
    }
}
