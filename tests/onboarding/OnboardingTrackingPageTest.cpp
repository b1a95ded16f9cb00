// The tracking page's state through the real manager, driver client and in-process stand-in,
// with the manager's pauses on a manual clock: the faces, the footer action, the refused enable,
// pairing by a phone, cancel that fails and cancel that works, a device switch and leaving.
#include "OnboardingPresentationFixture.h"

#include "onboarding/pages/OnboardingTrackingModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using quiven::OnboardingTrackingModel;
using Face = OnboardingTrackingModel::Face;
using json = nlohmann::json;

class TrackingPage : public OnboardingPresentation<OnboardingFactoryFixture> {
protected:
    void SetUp() override
    {
        OnboardingPresentation<OnboardingFactoryFixture>::SetUp();
        if (HasFatalFailure())
            return;
        // Every test starts from a tracker that no phone has paired with (an earlier pairing is kept
        // by the stand-in).
        ASSERT_EQ(harness->control({{"op", "ble"}, {"device", kNewTessuk}, {"pair", false}}).value("result", -1), 0);
        queue(kNewTessuk, quiven::DeviceType::tessuk);
        page = std::make_unique<OnboardingTrackingModel>(onboarding);
    }
    void TearDown() override
    {
        // No request of the page may still be with the device when the stand-in goes.
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return !page->isTrackingActionInFlight(); }));
        }
        page.reset();
        OnboardingPresentation<OnboardingFactoryFixture>::TearDown();
    }
    json phonePairs() { return harness->control({{"op", "ble"}, {"device", kNewTessuk}, {"phonePair", true}}); }
    const quiven::OnboardingStepAction& footer() const { return page->footerActions().at(0); }
    // One poll period on the manager's clock, and the refresh it starts has come back: the poll is
    // in its next pause, or it has ended because the device reported pairing.
    void nextPoll()
    {
        const int before = page->pollRefreshes();
        ASSERT_TRUE(waitUntil([&] { return time->pendingCalls() > 0; }))
            << "passes " << page->pollRefreshes() << " pairing " << page->isPairing();
        time->advance(OnboardingTrackingModel::pollInterval);
        ASSERT_TRUE(waitUntil([&] {
            return !page->isPairing() || (page->pollRefreshes() > before && time->pendingCalls() > 0);
        }));
        settle();
    }
    // Until the page's own work has come back from the device.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !page->isTrackingActionInFlight(); })); drainMain(); }
    void drainMain()
    {
        bool ran = false;
        platform::dispatch::Queue::main().async([&] { ran = true; });
        ASSERT_TRUE(waitUntil([&] { return ran; }));
    }
    void start()
    {
        run(page->startPairing());
        settle();
    }

    std::unique_ptr<OnboardingTrackingModel> page;
};

}  // namespace

TEST_F(TrackingPage, ThreeInstructionsAndSkipBeforeAnything)
{
    EXPECT_EQ(page->items().size(), 3u);
    EXPECT_EQ(page->items()[1].rfind("Apple:", 0), 0u);
    EXPECT_TRUE(page->footerActions().empty());
    page->appeared();
    EXPECT_EQ(footer().id, OnboardingTrackingModel::skipActionID);
    EXPECT_EQ(footer().title, "Skip");
    EXPECT_TRUE(footer().enabled);
    EXPECT_EQ(page->face(), Face::idle);
    ASSERT_TRUE(waitUntil([&] { return page->footerActions().size() == 1; }));
}

TEST_F(TrackingPage, AnAlreadyPairedDeviceShowsNextAfterTheFirstRefresh)
{
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(true, kNewTessuk)).has_value());
    ASSERT_EQ(phonePairs().value("result", -1), 0);
    page->appeared();
    EXPECT_EQ(footer().id, OnboardingTrackingModel::skipActionID);
    ASSERT_TRUE(waitUntil([&] { return page->face() == Face::paired; }));
    drainMain();
    EXPECT_EQ(footer().id, OnboardingTrackingModel::nextActionID);
    EXPECT_EQ(footer().title, "Next");
    EXPECT_EQ(footer().onClick(), quiven::OnboardingStepAction::Result::advance);
}

TEST_F(TrackingPage, ARefusedEnableShowsItsTextAndSkipComesBack)
{
    page->appeared();
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kNewTessuk}, {"opcode", 9}}).contains("error"));
    start();
    ASSERT_TRUE(page->errorMessage().has_value());
    EXPECT_FALSE(page->errorMessage()->empty());
    EXPECT_EQ(page->face(), Face::idle);
    EXPECT_FALSE(page->isPairing());
    EXPECT_TRUE(footer().enabled);
    EXPECT_EQ(footer().id, OnboardingTrackingModel::skipActionID);
}

TEST_F(TrackingPage, APhonePairsWhilePollingThenPairingCompleteAndNext)
{
    page->appeared();
    start();
    ASSERT_FALSE(page->errorMessage().has_value()) << *page->errorMessage();
    EXPECT_EQ(page->face(), Face::pairing);
    // Skip stays disabled while pairing.
    EXPECT_FALSE(footer().enabled);
    nextPoll();
    EXPECT_EQ(page->face(), Face::pairing);
    ASSERT_EQ(phonePairs().value("result", -1), 0);
    nextPoll();
    ASSERT_TRUE(waitUntil([&] { return page->face() == Face::paired; }));
    drainMain();
    EXPECT_FALSE(page->isPairing());
    EXPECT_EQ(footer().id, OnboardingTrackingModel::nextActionID);
    EXPECT_TRUE(footer().enabled);
    // The poll has ended: a later period starts no refresh.
    const int passes = page->pollRefreshes();
    time->advance(std::chrono::seconds(10));
    drainMain();
    EXPECT_EQ(page->pollRefreshes(), passes);
}

TEST_F(TrackingPage, AFailedCancelKeepsPollingAndAGoodOneReturnsToIdle)
{
    page->appeared();
    start();
    ASSERT_EQ(page->face(), Face::pairing);
    ASSERT_FALSE(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kNewTessuk}, {"opcode", 9}}).contains("error"));
    page->cancelPairing();
    EXPECT_TRUE(page->isTrackingActionInFlight());
    EXPECT_FALSE(footer().enabled);
    settle();
    ASSERT_TRUE(page->errorMessage().has_value());
    EXPECT_EQ(page->face(), Face::pairing);
    nextPoll();
    EXPECT_EQ(page->face(), Face::pairing);

    page->cancelPairing();
    settle();
    EXPECT_EQ(page->face(), Face::idle);
    EXPECT_FALSE(page->errorMessage().has_value());
    EXPECT_TRUE(footer().enabled);
    EXPECT_FALSE(onboarding->tracking().isPaired);
    // The tracker is no longer discoverable.
    EXPECT_EQ(phonePairs().value("message", ""), "tracker not discoverable");
}

TEST_F(TrackingPage, ADeviceSwitchDropsTheLateResult)
{
    page->appeared();
    drainMain();
    // The enable is answered after the queue has moved on to the other device.
    auto task = page->startPairing();
    queue(kNewDorvex, quiven::DeviceType::dorvex);
    run(std::move(task));
    settle();
    EXPECT_FALSE(page->isPairing());
    EXPECT_EQ(page->face(), Face::idle);
    EXPECT_FALSE(page->errorMessage().has_value());
    EXPECT_TRUE(footer().enabled);
    // The tracker was switched on all the same; switch it off for the next test's device.
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(false, kNewTessuk)).has_value());
}

TEST_F(TrackingPage, LeavingEndsThePolling)
{
    page->appeared();
    start();
    ASSERT_EQ(page->face(), Face::pairing);
    nextPoll();
    const int passes = page->pollRefreshes();
    page->disappeared();
    time->advance(std::chrono::seconds(10));
    drainMain();
    EXPECT_EQ(page->pollRefreshes(), passes);
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(false, kNewTessuk)).has_value());
}
