// The onboarding pages that depend on attached devices, through the real manager and driver
// client on the in-process stand-in: the success page's action read again at the click (a device
// that came or went since the footer was built), and the pictures of the success page with
// "Next device" and of the tracking page while a phone is awaited.
#include "OnboardingDevicesFixture.h"

#include "onboarding/pages/OnboardingSuccessModel.h"
#include "onboarding/pages/OnboardingTrackingModel.h"
#include "ui/onboarding/OnboardingButtons.h"
#include "ui/onboarding/OnboardingStepsIndicator.h"
#include "ui/onboarding/OnboardingSuccessView.h"
#include "ui/onboarding/OnboardingTrackingView.h"
#include "ui/onboarding/OnboardingView.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace quiven;

namespace {

class DevicesSuccess : public test::OnboardingDevicesTest {
protected:
    // The Dorvex being set up, the Tessuk queued after it; the flow on its success step.
    void dorvexThenTessukOnSuccess()
    {
        candidate(kNewDorvex);
        queueAll({{kNewDorvex, DeviceType::dorvex}, {kNewTessuk, DeviceType::tessuk}});
        standOn(Type::success);
    }
    // The view on the success page, shown.
    OnboardingSuccessView* showSuccess(OnboardingView& view)
    {
        view.resize(450, 600);
        view.show();
        turns();
        return dynamic_cast<OnboardingSuccessView*>(view.page());
    }
    void waitForTheSwitchToEnd()
    {
        ASSERT_TRUE(waitUntil([&] { return onboarding->deviceSetup().transitionState == Transition::idle; }));
        drainChanges(0);
    }
};

class DevicesTracking : public test::OnboardingDevicesTest {
protected:
    void SetUp() override
    {
        test::OnboardingDevicesTest::SetUp();
        if (HasFatalFailure())
            return;
        // From a tracker that no phone has paired with (the stand-in keeps an earlier pairing).
        ASSERT_EQ(harness->control({{"op", "ble"}, {"device", kNewTessuk}, {"pair", false}}).value("result", -1), 0);
    }
};

}  // namespace

TEST_F(DevicesSuccess, CloseClickedAfterADeviceBecameReadyMovesToItAndStays)
{
    plugAndDrain(kNewTessuk, false);
    dorvexThenTessukOnSuccess();
    onboarding->present(nullptr);
    OnboardingView view(onboarding);
    QPointer<OnboardingSuccessView> page = showSuccess(view);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(view.stepActions().size(), 1u);
    ASSERT_EQ(view.stepActions()[0].id, OnboardingSuccessModel::closeActionID);

    // The Tessuk comes back: the footer is not rebuilt for that alone.
    plugAndDrain(kNewTessuk, true);
    candidate(kNewTessuk);
    ASSERT_TRUE(onboarding->hasNextDevice());
    turns();
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_EQ(view.stepActions()[0].id, OnboardingSuccessModel::closeActionID);

    // The click reads the manager again: the switch starts and the step stays.
    const QList<FooterButton*> trailing = view.trailingButtons();
    ASSERT_EQ(trailing.size(), 1);
    EXPECT_EQ(trailing[0]->stepAction().onClick(), OnboardingStepAction::Result::stay);
    EXPECT_EQ(onboarding->deviceSetup().transitionState, Transition::transitioningToNextDevice);
    EXPECT_EQ(onboarding->navigation().currentStep().type, Type::success);
    EXPECT_FALSE(onboarding->hasCompletedOnboarding());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->model().footerActions().size(), 1u);
    EXPECT_EQ(page->model().footerActions()[0].id, OnboardingSuccessModel::nextDeviceActionID);
    EXPECT_EQ(page->model().footerActions()[0].title, "Next device");
    EXPECT_FALSE(page->model().footerActions()[0].enabled);

    // The switch ends on the Tessuk's own flow, in the same window.
    waitForTheSwitchToEnd();
    ASSERT_TRUE(onboarding->deviceSetup().queue.currentDevice().has_value());
    EXPECT_EQ(onboarding->deviceSetup().queue.currentDevice()->fguid, kNewTessuk);
    EXPECT_NE(onboarding->window(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !view.presentedContentID().transitioningToNextDevice; }));
    EXPECT_NE(view.presentedContentID().step, Type::success);
    EXPECT_EQ(delegate.closes, 0);
}

TEST_F(DevicesSuccess, NextDeviceClickedAfterItsDeviceWentFinishes)
{
    candidate(kNewTessuk);
    dorvexThenTessukOnSuccess();
    onboarding->present(nullptr);
    OnboardingView view(onboarding);
    OnboardingSuccessView* page = showSuccess(view);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_EQ(view.stepActions()[0].id, OnboardingSuccessModel::nextDeviceActionID);
    EXPECT_EQ(view.stepActions()[0].title, "Next device");
    EXPECT_TRUE(view.stepActions()[0].enabled);
    ASSERT_TRUE(waitUntil([&] { return view.stepsIndicator()->spring()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_TRUE(test::isDrawn(test::savePicture(view, "onboarding-success-next-device.png")));

    // The waiting Tessuk goes; the footer still offers it.
    plugAndDrain(kNewTessuk, false);
    ASSERT_FALSE(onboarding->hasNextDevice());
    ASSERT_EQ(onboarding->window(), made.last());
    turns();
    ASSERT_EQ(view.trailingButtons().size(), 1);
    EXPECT_EQ(view.trailingButtons()[0]->stepAction().id, OnboardingSuccessModel::nextDeviceActionID);

    // Through the footer: the click finishes the onboarding and closes its window.
    view.trailingButtons()[0]->activate();
    EXPECT_TRUE(onboarding->hasCompletedOnboarding());
    EXPECT_EQ(onboarding->suppressedSetupDevices.count(kNewDorvex), 1u);
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_EQ(onboarding->deviceSetup().transitionState, Transition::idle);
}

TEST_F(DevicesTracking, PictureWhileAPhoneIsAwaited)
{
    candidate(kNewTessuk);
    queueAll({{kNewTessuk, DeviceType::tessuk}});
    standOn(Type::enableTracking);
    OnboardingView view(onboarding);
    view.resize(450, 600);
    view.show();
    turns();
    // As high as the window makes it on a screen 1000 high.
    view.resize(450, std::min(std::max(view.fittingSize().height(), 600), 850));
    turns();
    auto* page = dynamic_cast<OnboardingTrackingView*>(view.page());
    ASSERT_NE(page, nullptr);

    page->enableButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->model().isPairing() && !page->model().isTrackingActionInFlight(); }));
    ASSERT_FALSE(page->model().errorMessage().has_value()) << *page->model().errorMessage();
    ASSERT_TRUE(waitUntil([&] { return page->shownFace() == 1; }));
    // Skip and the cancel button as the page says while pairing.
    ASSERT_EQ(view.stepActions().size(), 1u);
    EXPECT_FALSE(view.stepActions()[0].enabled);
    EXPECT_TRUE(page->cancelButton()->isEnabled());
    // The pairing row is whole: the faces' area is as high as the row.
    QWidget* face = page->cancelButton()->parentWidget();
    EXPECT_GE(face->parentWidget()->height(), face->height());
    EXPECT_LE(face->parentWidget()->mapTo(page, QPoint(0, face->parentWidget()->height())).y(), page->height());
    ASSERT_TRUE(waitUntil([&] { return view.stepsIndicator()->spring()->state() == QAbstractAnimation::Stopped; }));
    EXPECT_TRUE(test::isDrawn(test::savePicture(view, "onboarding-tracking-pairing.png")));

    // Cancelled again, so that the tracker is left as it was found.
    page->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->model().isPairing() && !page->model().isTrackingActionInFlight(); }));
    EXPECT_EQ(page->shownFace(), 0);
    // The cancelled poll sleeps on the manual clock: its pause ends, and with it the loop.
    time->advance(std::chrono::seconds(3));
    EXPECT_TRUE(waitUntil([&] { return time->pendingCalls() == 0; }));
}
