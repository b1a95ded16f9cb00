// The tracking page's widgets over its state: the instructions, the error line that keeps its
// height, the face shown, and pictures. Its requests and polling are tested through the real
// manager in the onboarding tests.
#include "OnboardingViewTestSupport.h"

#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingTrackingView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quiven;

namespace {

class TrackingView : public test::OnboardingViewTest {
protected:
    // The set-up flow on its detour to the tracking step, for a Tessuk without a driver.
    void standOnTracking()
    {
        queue("F-1", DeviceType::tessuk);
        manager->start(OnboardingFlow(OnboardingFlow::FlowType::setupNewDevice));
        manager->advance();
        manager->advance(Type::enableTracking);
    }
    // The view shown on the tracking page, as high as the window would make it; its page.
    OnboardingTrackingView* showTracking(OnboardingView& view)
    {
        standOnTracking();
        view.resize(450, 600);
        view.show();
        settle();
        fitAsTheWindowDoes(view);
        return dynamic_cast<OnboardingTrackingView*>(view.page());
    }
    // The height the window gives its content on a screen 1000 high.
    static void fitAsTheWindowDoes(OnboardingView& view)
    {
        view.resize(450, std::min(std::max(view.fittingSize().height(), 600), 850));
        settle();
    }
};

}  // namespace

TEST_F(TrackingView, ThreeNumberedInstructionsAndTheEnableButton)
{
    OnboardingTrackingView page(std::weak_ptr<OnboardingManager>{});
    ASSERT_EQ(page.numberLabels().size(), 3);
    EXPECT_EQ(page.numberLabels()[0]->text(), "1.");
    EXPECT_EQ(page.numberLabels()[2]->text(), "3.");
    // Numbers and steps in the page's body text, near the intro's size, not a size smaller.
    for (const QList<QLabel*>& labels : {page.numberLabels(), page.instructionLabels()})
        for (const QLabel* label : labels)
            EXPECT_EQ(label->font().pointSizeF(), 13) << label->text().toStdString();
    EXPECT_EQ(page.shownFace(), 0);
    EXPECT_EQ(page.enableButton()->title(), "Enable Find My");
    // The hidden error line keeps its place.
    EXPECT_TRUE(page.errorLabel()->isHidden());
    EXPECT_TRUE(page.errorLabel()->sizePolicy().retainSizeWhenHidden());
}

TEST_F(TrackingView, AShortWindowKeepsEveryLineOfTheInstructions)
{
    // The window capped at 600 by the presenting window, shorter than the page with its header.
    OnboardingView view(manager);
    standOnTracking();
    view.setFixedSize(450, 600);
    view.show();
    settle();
    ASSERT_GT(view.fittingSize().height(), 600);
    auto* page = dynamic_cast<OnboardingTrackingView*>(view.page());
    ASSERT_NE(page, nullptr);
    int wrapped = 0;
    for (QLabel* line : page->findChildren<QLabel*>()) {
        if (!line->wordWrap() || !line->isVisible())
            continue;
        ++wrapped;
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
    }
    EXPECT_GE(wrapped, 3);
    // Every instruction takes more than one line at this width, and the button stays in view.
    for (QLabel* line : page->instructionLabels())
        EXPECT_GT(line->height(), line->fontMetrics().height() * 3 / 2) << line->text().toStdString();
    QWidget* button = page->enableButton();
    EXPECT_TRUE(page->rect().contains(QRect(button->mapTo(page, QPoint(0, 0)), button->size())));
    EXPECT_TRUE(drawn(picture(view, "onboarding-tracking-short.png")));
}

TEST_F(TrackingView, ThePairedFlagShowsPairingCompleteAndNext)
{
    OnboardingView view(manager);
    OnboardingTrackingView* page = showTracking(view);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_EQ(view.stepActions()[0].title, "Skip");
    ASSERT_TRUE(waitUntil([&] { return view.stepsIndicator()->spring()->state() == QAbstractAnimation::Stopped; }));
    // Fitted after the page came in: every wrapped line is as high as its text needs.
    for (QLabel* line : page->findChildren<QLabel*>())
        if (line->wordWrap() && line->isVisible()) {
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
        }
    EXPECT_TRUE(drawn(picture(view, "onboarding-tracking-idle.png")));

    manager->setTracking({.isPaired = true});
    ASSERT_TRUE(waitUntil([&] { return page->shownFace() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return view.stepActions().size() == 1 && view.stepActions()[0].title == "Next"; }));
    EXPECT_TRUE(view.stepActions()[0].enabled);
    EXPECT_TRUE(drawn(picture(view, "onboarding-tracking-paired.png")));
    // Next moves on to the step after the configuration.
    view.trailingButtons().at(0)->activate();
    EXPECT_EQ(manager->navigation().currentStep().type, Type::success);
}

TEST_F(TrackingView, ARequestThatCannotReachTheDeviceShowsItsTextAboveTheButton)
{
    OnboardingView view(manager);
    OnboardingTrackingView* page = showTracking(view);
    ASSERT_NE(page, nullptr);
    const int buttonTop = page->enableButton()->mapTo(page, QPoint(0, 0)).y();
    // This manager has no driver: the enable request fails at once.
    page->enableButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->model().errorMessage().has_value() && !page->model().isTrackingActionInFlight(); }));
    settle();
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_EQ(page->errorLabel()->text().toStdString(), *page->model().errorMessage());
    EXPECT_EQ(page->shownFace(), 0);
    // The line kept its height: the button did not move.
    EXPECT_EQ(page->enableButton()->mapTo(page, QPoint(0, 0)).y(), buttonTop);
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_TRUE(view.stepActions()[0].enabled);
    ASSERT_TRUE(waitUntil([&] { return !page->enableButton()->isRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return view.stepsIndicator()->spring()->state() == QAbstractAnimation::Stopped; }));
    fitAsTheWindowDoes(view);
    EXPECT_TRUE(page->enableButton()->isVisible());
    EXPECT_LE(page->enableButton()->mapTo(&view, QPoint(0, 0)).y() + page->enableButton()->geometry().height(), view.height());
    EXPECT_TRUE(drawn(picture(view, "onboarding-tracking-error.png")));
}
