// The onboarding firmware update against the mock cloud's catalogue and the in-process
// stand-in's factory-new Dorvex: the stages each option reports, a download that leaves no
// matching image, a tampered image, the wait for the device after its restart on the manual
// clock, and a detach during the update; and the tracking operations on the factory Tessuk,
// whose tracker is not paired yet.
#include "OnboardingPresentationFixture.h"

#include "foundation/logs/AppFolders.h"
#include "logpages/LogBLEInfo.h"
#include "update/UpdateProduct.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using quiven::FirmwareUpdateOption;
using quiven::OnboardingManagerError;
using Progress = quiven::FirmwareUpdateProgress;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Each test publishes a catalogue, takes the option the manager offers for the queued Dorvex and
// hands it to update(), which starts the manager's coroutine and moves the manual clock a second
// at a time while the wait for the device is pending. What the run reported stays in `stages`,
// `busyWhileReported` and `pauses` for the checks afterwards. The update folder's content matters
// as much as the catalogue: a stored image turns a download option into an install option.
class FirmwareUpdate : public OnboardingPresentation<OnboardingFactoryFixture> {
protected:
    static void SetUpTestSuite()
    {
        // The folder is made once and the variable set before the base set-up runs, so whatever
        // that set-up creates already finds this folder.
        static const std::string support = quiven::test::temporaryFolder("qv-onboarding-update-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        OnboardingPresentation<OnboardingFactoryFixture>::SetUpTestSuite();
    }
    void SetUp() override
    {
        OnboardingPresentation<OnboardingFactoryFixture>::SetUp();
        // A fatal failure in the base's SetUp only returns from that function; without this check
        // the lines below would run on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // The support folder outlives a single test. An image left there by an earlier one would
        // make offered() return an install option where a download is expected.
        fs::remove_all(folder());
        // The firmware record is read in the background. Tests take version() as their starting
        // point, and it would be nullopt before the record is there.
        ASSERT_TRUE(waitUntil([&] { return client->getFWInfoForDevice(kNewDorvex).has_value(); }));
        queue(kNewDorvex, quiven::DeviceType::dorvex);
    }
    void TearDown() override
    {
        // The mock cloud is reached through a static call and is not tied to this fixture object,
        // so the list is emptied before the base goes down.
        publish({});
        OnboardingPresentation<OnboardingFactoryFixture>::TearDown();
    }
    static fs::path folder() { return *quiven::updateDirectory(quiven::UpdateProduct::folderName(kNewDorvex)); }
    static void publish(const std::vector<json>& images)
    {
        auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        ASSERT_FALSE(answer.contains("error")) << answer.dump();
    }
    static json image(json extra = json::object())
    {
        json spec = {{"image_name", "quiven-dorvex"}, {"image_version", "1-10.0-6000"}, {"tags", {"official"}}};
        // Keys in `extra` replace the defaults and new ones are added: image({{"tampered", true}})
        // keeps the name, version and tags and gains one key.
        spec.update(extra);
        return spec;
    }
    FirmwareUpdateOption offered()
    {
        auto options = run(onboarding->firmwareUpdateOptionsForCurrentDevice());
        // A function that returns a value cannot use ASSERT, so a wrong count is recorded here and
        // a default option returned instead of reading an empty list.
        EXPECT_TRUE(options.has_value() && options->size() == 1u);
        return options && !options->empty() ? options->front() : FirmwareUpdateOption{};
    }
    std::vector<fs::path> storedImages() const
    {
        auto product = quiven::UpdateProduct::make(kNewDorvex, client);
        // Without a product the list is empty too, so an empty answer means no matching file or no
        // product.
        return product ? product->downloadedImages(kNewDorvex, product->productName) : std::vector<fs::path>{};
    }
    bool attached() const
    {
        const auto list = client->connectedDevices();
        return std::find(list.begin(), list.end(), kNewDorvex) != list.end();
    }
    // Downloads the catalogue's entry into the update folder, as an earlier run did.
    fs::path downloaded(const FirmwareUpdateOption& option)
    {
        // std::get throws unless the option holds a download, so this must be called while no
        // matching image is stored yet.
        const auto entry = std::get<FirmwareUpdateOption::Download>(option.source).metadata;
        auto product = quiven::UpdateProduct::make(kNewDorvex, client);
        bool done = false;
        product->download(entry, [&done](std::string, std::optional<quiven::LocalizedError> error) {
            EXPECT_FALSE(error);
            done = true;
        });
        // The callback writes to the local `done`, and the download was started on `product`;
        // waiting here keeps both alive while it runs.
        EXPECT_TRUE(waitUntil([&] { return done; }));
        const auto images = storedImages();
        EXPECT_EQ(images.size(), 1u);
        return images.empty() ? fs::path() : images.front();
    }
    // At the first pause: the device, away for its restart, returns on its new image.
    void comesBack(int pause, const std::optional<std::string>& before)
    {
        if (pause != 0)
            return;
        // The order matters: the device must be seen to leave first, because attached() is still
        // true from before the restart and would prove nothing about a return.
        ASSERT_TRUE(waitUntil([&] { return !attached(); }));
        harness->returnRestarted(kNewDorvex);
        // A missing record also differs from `before`, so the version alone does not show that the
        // device is back; attached() is the other half of the condition.
        ASSERT_TRUE(waitUntil([&] { return version() != before && attached(); }));
    }
    void stallTheRestart()
    {
        auto answer = harness->control({{"op", "inject"}, {"type", "stall"}, {"device", kNewDorvex}, {"selector", 8}});
        // The default of -1 makes an answer without a "result" fail as well.
        ASSERT_EQ(answer.value("result", -1), 0) << answer.dump();
    }
    static bool is(const quiven::OnboardingManager::UpdateResult& r, OnboardingManagerError::Case c)
    {
        // The check for failure comes first because error() may only be read when there is no
        // value.
        return !r && r.error().is(OnboardingManagerError(c));
    }
    std::optional<std::string> version() const
    {
        auto fwinfo = client->getFWInfoForDevice(kNewDorvex);
        // Three cases give nullopt: no record, a record without `qvn`, and a `qvn` without a
        // version.
        return fwinfo && fwinfo->qvn ? fwinfo->qvn->version : std::nullopt;
    }

    // Runs the update, moving the manual clock on by a second whenever the wait pauses, until
    // it ends; `atPause` runs before each move.
    quiven::OnboardingManager::UpdateResult update(const FirmwareUpdateOption& option,
                                                   const std::function<void(int)>& atPause = {})
    {
        std::optional<quiven::OnboardingManager::UpdateResult> result;
        // The coroutine takes its state as parameters, not captures: parameters are copied into
        // the coroutine's frame, while captures stay in the lambda object. The copied shared_ptr
        // keeps the manager alive across the co_await, and the pointers lead to members and a
        // local that outlast the loop below.
        auto body = [](std::shared_ptr<quiven::OnboardingManager> m, FirmwareUpdateOption o,
                       std::vector<Progress>* stages, bool* busy,
                       std::optional<quiven::OnboardingManager::UpdateResult>* out) -> QCoro::Task<void> {
            // A named handler: the compiler mishandles closures made inside a co_await.
            quiven::OnboardingManager* manager = m.get();
            quiven::OnboardingManager::ProgressHandler handler = [manager, stages, busy](Progress p) {
                // The stages pile up in order, while the busy flag is overwritten at each report
                // and ends up with its value at the last stage.
                stages->push_back(p);
                *busy = manager->firmware().isUpdateInProgress;
            };
            *out = co_await m->performFirmwareUpdate(o, handler);
        };
        QCoro::Task<void> task = body(onboarding, option, &stages, &busyWhileReported, &result);
        int pauses = 0;
        while (!result) {
            // The clock may move only when the update has ended or exactly one call is waiting on
            // it. Moving it earlier, during the download say, would use up seconds before the
            // reconnect wait had begun to count them. If neither happens in time, the loop ends
            // without a result and the check below fails the test.
            if (!waitUntil([&] { return result.has_value() || time->pendingCalls() == 1; }))
                break;
            if (result)
                break;
            // The callback gets the number before it is raised, so the first pause is 0. A wait of
            // 120 pauses calls it with 0 to 119 and leaves `pauses` at 120.
            if (atPause)
                atPause(pauses);
            ++pauses;
            time->advance(1s);
        }
        this->pauses = pauses;
        EXPECT_TRUE(result.has_value());
        // An update that did not end has already failed the check above; the substitute error lets
        // the caller go on without reading an empty optional.
        return result.value_or(std::unexpected(quiven::LocalizedError(
            OnboardingManagerError(OnboardingManagerError::currentDeviceUnavailable))));
    }

    // update() appends here and does not clear it, so a test that compares the list runs a single
    // update.
    std::vector<Progress> stages;
    bool busyWhileReported = false;
    // One pause is one second on the manual clock.
    int pauses = 0;
};

}  // namespace

TEST_F(FirmwareUpdate, ADownloadOptionReportsItsFourStagesInOrderAndTheDeviceRunsTheNewImage)
{
    publish({image()});
    const FirmwareUpdateOption option = offered();
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Download>(option.source));
    // Read before the update starts, since comesBack() needs the old version to tell when the new
    // one has arrived.
    const auto before = version();
    // The device restarts in its own time: the clock moves on once it is back on the new image.
    auto result = update(option, [&](int pause) { comesBack(pause, before); });
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(stages, (std::vector<Progress>{Progress::downloading, Progress::installing, Progress::restarting,
                                             Progress::waitingForReconnect}));
    EXPECT_TRUE(busyWhileReported);
    EXPECT_FALSE(onboarding->firmware().isUpdateInProgress);
    EXPECT_NE(version(), before);
    // The device reports the image name, the catalogue's version and the build suffix +R joined
    // together, so the published "1-10.0-6000" is not the whole string.
    EXPECT_EQ(version(), "quiven-dorvex-1-10.0-6000+R");
    // The downloaded images are gone once the device has the image.
    EXPECT_TRUE(storedImages().empty());
}

TEST_F(FirmwareUpdate, AnInstallOptionReportsThreeStages)
{
    publish({image()});
    const fs::path file = downloaded(offered());
    // The option is asked for again because it depends on the folder: the same catalogue entry was
    // a download before the file was stored and is an install now.
    const FirmwareUpdateOption option = offered();
    ASSERT_TRUE(std::holds_alternative<FirmwareUpdateOption::Install>(option.source));
    EXPECT_EQ(std::get<FirmwareUpdateOption::Install>(option.source).file, file);
    const auto before = version();
    auto result = update(option, [&](int pause) { comesBack(pause, before); });
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(stages, (std::vector<Progress>{Progress::installing, Progress::restarting, Progress::waitingForReconnect}));
    EXPECT_TRUE(storedImages().empty());
}

TEST_F(FirmwareUpdate, ADownloadThatLeavesNoMatchingImageIsAnImageMissing)
{
    // Stored under a name without the build attributes, which the record's version carries.
    publish({image({{"filename", "quiven-dorvex-1-10.0-6000.qvfw"}})});
    const FirmwareUpdateOption option = offered();
    auto result = update(option);
    // The search after the download looks for a file that fits the version with its +R, and the
    // stored name ends at 6000, so nothing is found to install.
    EXPECT_TRUE(is(result, OnboardingManagerError::firmwareUpdateImageMissing));
    EXPECT_EQ(stages, std::vector<Progress>{Progress::downloading});
    EXPECT_FALSE(onboarding->firmware().isUpdateInProgress);
    // Still the factory version: the update ended before anything was installed.
    EXPECT_EQ(version(), "quiven-dorvex-1-6.0-5100+R");
}

TEST_F(FirmwareUpdate, ATamperedImageFailsVerification)
{
    publish({image({{"tampered", true}})});
    auto result = update(offered());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), "The update could not be verified.");
    EXPECT_EQ(stages, std::vector<Progress>{Progress::downloading});
    EXPECT_FALSE(onboarding->firmware().isUpdateInProgress);
    // The rejected file does not stay in the folder, where a later offer could pick it up for
    // installation.
    EXPECT_TRUE(storedImages().empty());
}

TEST_F(FirmwareUpdate, ADeviceThatLeavesAndReturnsIsBackThoughItsVersionIsUnchanged)
{
    publish({image()});
    stallTheRestart();
    const auto before = version();
    // Leaving and returning fall on two separate pauses so that a poll in between finds the device
    // absent. That absence is what makes the return count, as the version stays the same; a device
    // that merely stays attached on its old version runs into the timeout instead.
    auto result = update(offered(), [&](int pause) {
        if (pause == 0)
            plugAndDrain(kNewDorvex, false);
        if (pause == 1)
            plugAndDrain(kNewDorvex, true);
    });
    ASSERT_TRUE(result.has_value()) << result.error().localizedDescription();
    EXPECT_EQ(version(), before);
    // The return ends the wait within a few seconds, far from the 120 pauses of a timeout.
    EXPECT_LT(pauses, 5);
}

TEST_F(FirmwareUpdate, AStalledDeviceRunsOutAfterTwoMinutes)
{
    publish({image()});
    stallTheRestart();
    const auto started = time->now(platform::dispatch::TimeBase::Wall);
    auto result = update(offered());
    EXPECT_TRUE(is(result, OnboardingManagerError::firmwareReconnectTimeout));
    // The clock moves only in update(), one second per pause, so 120 pauses make exactly 120
    // seconds.
    EXPECT_EQ(time->now(platform::dispatch::TimeBase::Wall) - started, std::chrono::nanoseconds(120s));
    EXPECT_EQ(pauses, 120);
    EXPECT_FALSE(onboarding->firmware().isUpdateInProgress);
}

TEST_F(FirmwareUpdate, DetachedWhileUpdatingTheWindowStaysUntilTheUpdateEnds)
{
    publish({image()});
    stallTheRestart();
    onboarding->start(flowOf({Type::updateFirmware, Type::setupDevice, Type::configureDevice, Type::success}));
    onboarding->present(nullptr);
    bool keptWhileUpdating = false;
    auto result = update(offered(), [&](int pause) {
        if (pause == 0)
            plugAndDrain(kNewDorvex, false);
        // The device left at pause 0, so by pause 3 the wait has polled several times without it,
        // and the window must still be open with no close reported.
        if (pause == 3)
            keptWhileUpdating = onboarding->window() == made.last() && delegate.closes == 0;
    });
    EXPECT_TRUE(is(result, OnboardingManagerError::firmwareReconnectTimeout));
    EXPECT_TRUE(keptWhileUpdating);
    // The device never came back. The close that was held off during the update takes place once
    // it ends, and only once.
    EXPECT_EQ(onboarding->window(), nullptr);
    EXPECT_EQ(delegate.closes, 1);
}

TEST_F(FirmwareUpdate, ANewVersionWithoutLeavingEndsTheWaitAtTheNextPoll)
{
    // The device reports a version other than the one before the update: back at once.
    auto result = run(onboarding->waitForReconnect(kNewDorvex, std::string("quiven-dorvex-1-5.0-4000+R")));
    // The factory Dorvex runs 1-6.0-5100+R and the version passed in is 1-5.0-4000+R, so the first
    // comparison already differs.
    EXPECT_TRUE(result.has_value());
    // No call waits on the clock, so the wait returned without pausing.
    EXPECT_EQ(time->pendingCalls(), 0u);
    // Absent before, present now: that differs too.
    EXPECT_TRUE(run(onboarding->waitForReconnect(kNewDorvex, std::nullopt)).has_value());
}

namespace {

// The factory Tessuk, unpaired, as the queue's current device.
class Tracking : public OnboardingPresentation<OnboardingFactoryFixture> {
protected:
    void SetUp() override
    {
        OnboardingPresentation<OnboardingFactoryFixture>::SetUp();
        if (HasFatalFailure())
            return;
        // A refresh is applied only for the queue's current device, so without this the tests
        // would see no change at all.
        queue(kNewTessuk, quiven::DeviceType::tessuk);
    }
    json phonePairs()
    {
        return harness->control({{"op", "ble"}, {"device", kNewTessuk}, {"phonePair", true}});
    }
    void refresh(const std::string& fguid, quiven::OnboardingTask::CancelFlag cancelled = {})
    {
        run(onboarding->refreshTracking(fguid, std::move(cancelled)));
    }
};

}  // namespace

TEST_F(Tracking, EnablingMakesTheTrackerDiscoverableAndAPairedPhoneShowsAfterARefresh)
{
    refresh(kNewTessuk);
    EXPECT_FALSE(onboarding->tracking().isPaired);
    // The refusal here shows that the pairing further down succeeds because of the switch and not
    // because the tracker was open from the start.
    EXPECT_EQ(phonePairs().value("message", ""), "tracker not discoverable");

    auto enabled = run(onboarding->setTrackingEnabled(true, kNewTessuk));
    ASSERT_TRUE(enabled.has_value()) << enabled.error().localizedDescription();
    ASSERT_EQ(phonePairs().value("result", -1), 0);
    EXPECT_FALSE(onboarding->tracking().isPaired);  // not before the record is read again
    refresh(kNewTessuk);
    EXPECT_TRUE(onboarding->tracking().isPaired);
}

TEST_F(Tracking, TheTrackerStopsBeingDiscoverableWhenSwitchedOffOrAfterThreeMinutes)
{
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(true, kNewTessuk)).has_value());
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(false, kNewTessuk)).has_value());
    EXPECT_EQ(phonePairs().value("message", ""), "tracker not discoverable");

    ASSERT_TRUE(run(onboarding->setTrackingEnabled(true, kNewTessuk)).has_value());
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(179'999)}}).value("result", -1), 0);
    ASSERT_EQ(harness->control({{"op", "jobs.tick"}, {"ms", uint64_t(1)}}).value("result", -1), 0);
    EXPECT_EQ(phonePairs().value("message", ""), "tracker not discoverable");
    refresh(kNewTessuk);
    EXPECT_FALSE(onboarding->tracking().isPaired);
}

TEST_F(Tracking, ARefreshForAnotherDeviceOrOfACancelledTaskChangesNothing)
{
    ASSERT_TRUE(run(onboarding->setTrackingEnabled(true, kNewTessuk)).has_value());
    // The device's record now says paired, so a refresh that was applied by mistake would show up
    // as true in the checks below.
    ASSERT_EQ(phonePairs().value("result", -1), 0);
    auto cancelled = std::make_shared<bool>(true);
    refresh(kNewTessuk, cancelled);
    EXPECT_FALSE(onboarding->tracking().isPaired);
    // The Tessuk read, but the queue has moved on to the Dorvex.
    queue(kNewDorvex, quiven::DeviceType::dorvex);
    refresh(kNewTessuk);
    EXPECT_FALSE(onboarding->tracking().isPaired);
    queue(kNewTessuk, quiven::DeviceType::tessuk);
    // The same call with the Tessuk current again and no cancel flag does go through, which shows
    // that the two refreshes before it were dropped and did not merely read an old record.
    refresh(kNewTessuk);
    EXPECT_TRUE(onboarding->tracking().isPaired);
}

TEST_F(Tracking, ARecordWithoutPairOrNoneIsNotPaired)
{
    // Starting from true makes the reset visible; from the default the check could not tell a
    // reset from no change.
    onboarding->setTracking({.isPaired = true});
    onboarding->applyBLEInfo(quiven::LogBLEInfo{});
    EXPECT_FALSE(onboarding->tracking().isPaired);
    onboarding->setTracking({.isPaired = true});
    onboarding->applyBLEInfo(std::nullopt);
    EXPECT_FALSE(onboarding->tracking().isPaired);
    quiven::LogBLEInfo paired;
    paired.pair = true;
    onboarding->applyBLEInfo(paired);
    EXPECT_TRUE(onboarding->tracking().isPaired);
}

TEST_F(Tracking, TheDesktopModelRefusesTheTrackerSwitchAndTheErrorPassesOn)
{
    const auto before = requestsOf(0x09).size();
    // The Dorvex is not the current device here. The switch acts on the device it is given, not on
    // the head of the queue.
    auto refused = run(onboarding->setTrackingEnabled(true, kNewDorvex));
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(refused.error().localizedDescription().empty());
    EXPECT_EQ(requestsOf(0x09).size(), before + 1);  // the device was asked, and said no
}
