// The update window through its widgets: texts by product and state, the walk from download
// through install to restart on the stand-in, the install bar, interruptions, failures and the
// application's install that ends in the request to quit.
#include "UpdateSheetFixture.h"

#include "foundation/DisplayNames.h"
#include "ui/kit/QuivenTextView.h"
#include "update/ReleaseNotes.h"

#include <algorithm>
#include <string>
#include <vector>
#include <QtGui/QTextDocument>

#include <fstream>

namespace {

using namespace update_sheet_test;
using quiven::UpdateController;
using quiven::UpdateType;

class UpdateSheet : public UpdateSheetFixture {
protected:
    std::string dorvexName() const
    {
        // Built from the same readings the window has, so the expected text follows the device's
        // name instead of repeating a literal.
        return quiven::deviceName(client->getHWConfForDevice(kDorvex), client->getFWInfoForDevice(kDorvex), kDorvex);
    }
    QString notes() const { return controller->releaseNotes->toPlainText(); }
    // What the window shows when there are no notes for an image; passing nullopt asks for exactly
    // that text.
    static QString genericNotes() { return quiven::releaseNotesText(std::nullopt).string(); }
};

TEST_F(UpdateSheet, TitlesBodiesAndTheNowButtonFollowTheProductAndItsState)
{
    // The order matters below: entries[0] is the device's image and entries[1] the application's.
    const auto entries = publish({dorvexImage("2-1.8-4200"), {{"image_name", "quiven-macOS"}, {"image_version", "1.5.0-200"}}});
    const std::string name = dorvexName();
    const std::string body = "Device \u201c" + name + "\u201d will need to restart for changes to take effect.";
    const std::string computer = "This computer will need to restart for changes to take effect.";
    // Only the download type gets an image. The other types are left without any, which is how the
    // loop below reaches the case with no new version to show.
    auto deviceIn = [&](UpdateType type) {
        auto p = dorvex();
        p.updateType = type;
        if (type == UpdateType::download)
            p.images = quiven::UpdateImages::download({entries[0]});
        return p;
    };
    auto appIn = [&](UpdateType type) {
        auto p = app();
        p.updateType = type;
        if (type == UpdateType::download)
            p.images = quiven::UpdateImages::download({entries[1]});
        return p;
    };
    struct Case {
        const char* what;
        quiven::UpdateProduct product;
        std::string title, body, now;
    };
    const Case cases[] = {
        {"application download", appIn(UpdateType::download), "quiven Software Update", computer, "Download Now"},
        {"application install", appIn(UpdateType::install), "quiven Software Update Ready to Install", computer, "Install Now"},
        {"device download", deviceIn(UpdateType::download), "quiven Device Update", body, "Download Now"},
        {"device install", deviceIn(UpdateType::install), "quiven Device Update Ready to Install", body, "Install Now"},
        {"device restart", deviceIn(UpdateType::restart), "quiven Device Update Ready to Install", body, "Restart Now"},
        {"device invalid", deviceIn(UpdateType::invalid), "quiven Device Update Ready to Install", body, ""},
    };
    // Each case gets a window of its own, closed again at the end of the loop body, so nothing
    // shown for one product can carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(present({c.product}));
        EXPECT_EQ(controller->titleField->text().toStdString(), c.title);
        EXPECT_EQ(controller->bodyField->text().toStdString(), c.body);
        EXPECT_EQ(controller->nowButton->text().toStdString(), c.now);
        // The suite's own version is shown for this platform; a device's as the device gives it.
        const bool application = c.product.productName == quiven::FirmwareAPIImageName::macOS;
        EXPECT_EQ(controller->curVersionField->text().toStdString(),
                  application ? "quiven-linux-1.4.0-100+R" : c.product.currentVersionStr);
        // On opening, the install bar is visible only for a product waiting for its restart; an
        // install shows it once started.
        EXPECT_EQ(controller->progressBarInstall->isVisible(), c.product.updateType == UpdateType::restart);
        EXPECT_FALSE(controller->progressBarDownload->isVisible());
        EXPECT_TRUE(buttonsEnabled());
        EXPECT_TRUE(delegate->updateWindowOpen);
        if (c.product.updateType == UpdateType::download) {
            // The application's entry was published as quiven-macOS 1.5.0-200 and is shown as
            // quiven-linux-1.5.0-200+R, while a device's entry is shown by its full version
            // unchanged.
            EXPECT_EQ(controller->newVersionField->text().toStdString(),
                      application ? "quiven-linux-1.5.0-200+R" : quiven::fullVersion(c.product.images->entries[0]));
            EXPECT_TRUE(controller->newVersionField->isVisible());
        } else {
            // Nothing to name: no new version, the generic note.
            EXPECT_FALSE(controller->newVersionField->isVisible());
            EXPECT_EQ(notes(), genericNotes());
        }
        if (std::string(c.what) == "device download")
            quiven::test::saveUiShot(*window, "update", "sheet-download");
        // Later must close the window for every type, the invalid one included. The wait that
        // follows makes sure the old dialog is deleted before the next one is presented.
        controller->remindLaterClicked();
        ASSERT_TRUE(waitUntil([&] { return !window; }));
        EXPECT_FALSE(delegate->updateWindowOpen);
    }
}

TEST_F(UpdateSheet, ADeviceGoesFromDownloadThroughInstallToRestartAndTheWindowCloses)
{
    const auto entries = publish({dorvexImage("2-1.8-4200", {{"extra_metadata", {{"release_notes", "Faster fans\nQuieter at idle."}}}})});
    ASSERT_TRUE(present({withEntries(dorvex(), entries)}));
    EXPECT_EQ(controller->nowButton->text(), "Download Now");
    EXPECT_TRUE(notes().contains("Quieter at idle."));

    clickNow();
    // The same product changes its type in place when the download ends. The window stays open and
    // the index does not move, so one button leads through all three stages.
    ASSERT_TRUE(waitUntil([&] { return controller->currentProduct()->updateType == UpdateType::install; }));
    const auto* product = controller->currentProduct();
    ASSERT_TRUE(product->images);
    ASSERT_EQ(product->images->files.size(), 1u);
    // Copied, not referenced: the product drops its images when the install ends, and the path is
    // needed after that to check the folder is gone.
    const fs::path file = product->images->files[0];
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(controller->nowButton->text(), "Install Now");
    // An install product holds files and no catalogue entry, so the version field falls back to
    // the file's name.
    EXPECT_EQ(controller->newVersionField->text().toStdString(), file.filename().string());
    EXPECT_TRUE(buttonsEnabled());

    clickNow();
    // Holds whether the install is still running or already over, since the restart state shows
    // the bar as well.
    EXPECT_TRUE(controller->progressBarInstall->isVisible());
    ASSERT_TRUE(waitUntil([&] { return controller->currentProduct()->updateType == UpdateType::restart; }));
    EXPECT_EQ(controller->nowButton->text(), "Restart Now");
    // The ticks alone stop at 90 percent, so a full bar proves that the end of the install was
    // handled.
    EXPECT_EQ(controller->progressBarInstall->value(), controller->progressBarInstall->maximum());
    EXPECT_TRUE(controller->progressBarInstall->isVisible());
    EXPECT_FALSE(controller->installTimerRunning());
    EXPECT_FALSE(controller->currentProduct()->images);
    // The installed image is only pending at this point. The device goes on with its old firmware
    // until the restart, after which pending is null.
    EXPECT_EQ(device()["firmware"]["pending"], "quiven-dorvex-2-1.8-4200+R");
    // The product's folder went with the install.
    EXPECT_FALSE(fs::exists(file.parent_path()));
    quiven::test::saveUiShot(*window, "update", "sheet-restart");

    // The restart ejects and halts; the device vanishing meanwhile changes nothing; the last
    // product restarted closes the window.
    clickNow();
    ASSERT_TRUE(waitUntil([&] { return !window; }));
    // The message is evaluated only if the expectation fails, that is when there is an alert for
    // front() to return.
    EXPECT_TRUE(alerts->shown.empty()) << alertTexts().front();
    EXPECT_FALSE(delegate->updateWindowOpen);
    EXPECT_TRUE(device()["firmware"]["pending"].is_null());
    harness->returnRestarted(kDorvex);
    // The new version is seen only after the device is back and has been read again, so both
    // optionals are checked on each poll until the reading arrives.
    ASSERT_TRUE(waitUntil([&] {
        const auto info = client->getFWInfoForDevice(kDorvex);
        return info && info->qvn && info->qvn->version == "quiven-dorvex-2-1.8-4200+R";
    }));
}

TEST_F(UpdateSheet, AFailedRestartKeepsRestartNowAndARestartedProductMovesOnToTheNext)
{
    // Both products are the same device in the restart state. The altered version string of the
    // second is what tells them apart on screen.
    auto first = dorvex();
    first.updateType = UpdateType::restart;
    auto second = dorvex();
    second.updateType = UpdateType::restart;
    second.currentVersionStr = "quiven-dorvex-second";
    ASSERT_TRUE(present({first, second}));
    // The failure must meet the first click only: the second click has to succeed for the window
    // to move on to product 1.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", kDorvex}, {"selector", 8}}).value("result", -1), 0);
    clickNow();
    // Waits for the alert and the buttons together, since clicking a button that is still disabled
    // would do nothing.
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty() && buttonsEnabled(); }));
    EXPECT_EQ(alerts->shown[0].messageText, "Update Failed");
    EXPECT_EQ(controller->nowButton->text(), "Restart Now");
    EXPECT_EQ(controller->productIndex, 0);

    clickNow();
    // Success with a further product left advances the index instead of closing the window. The
    // count of one alert below shows that the second try added none.
    ASSERT_TRUE(waitUntil([&] { return controller->productIndex == 1 && buttonsEnabled(); }));
    EXPECT_EQ(controller->curVersionField->text(), "quiven-dorvex-second");
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    harness->returnRestarted(kDorvex);
    // Ends with the device connected again, the state SetUp waits for.
    ASSERT_TRUE(waitUntil([&] {
        const auto c = client->connectedDevices();
        return std::find(c.begin(), c.end(), kDorvex) != c.end();
    }));
}

TEST_F(UpdateSheet, TheInstallBarFollowsTheEstimateAndStopsAtNinetyPercent)
{
    // maximum is the estimate in seconds, used as the bar's range; stopsAt is 90 percent of it,
    // where ticking ends until the install reports back.
    struct Case {
        const char* what;
        json extra;
        int maximum;
        int stopsAt;
    };
    // An estimate of 100 gives a range of 100 and a stop at 90. Both -1 and a missing estimate
    // fall back to 240, which stops at 216. Zero is not treated as missing: the range stays 0 and
    // so does the value.
    const Case cases[] = {
        {"100 seconds", {{"est_install_secs", 100}}, 100, 90},
        {"-1", {{"est_install_secs", -1}}, 240, 216},
        {"none", json::object(), 240, 216},
        {"0", {{"est_install_secs", 0}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto entries = publish({dorvexImage("2-1.8-4200", {{"extra_metadata", c.extra}})});
        // Stored through a real download so that the image's record lies beside it, as it would
        // for a user's install.
        const fs::path file = stored(dorvex(), entries[0]);
        ASSERT_TRUE(present({withFiles(dorvex(), {file})}));
        // The bar alone, without sending anything: the start of an install as the window sees it.
        controller->updateActionStarted(quiven::FirmwareAPIImageName::dorvex, UpdateType::install, entries[0], std::nullopt);
        settle();
        EXPECT_EQ(controller->progressBarInstall->maximum(), c.maximum);
        EXPECT_EQ(controller->progressBarInstall->value(), c.maximum ? 1 : 0) << "the first tick comes at once";
        EXPECT_TRUE(controller->installTimerRunning());
        // 300 ticks are more than the largest stop of 216, so every case runs into its limit and
        // the surplus ticks show that it holds.
        for (int i = 0; i < 300; ++i)
            controller->advanceInstallProgress();
        EXPECT_EQ(controller->progressBarInstall->value(), c.stopsAt);
        if (c.maximum == 100) {
            // Shown at 90 %, with the image's version.
            EXPECT_EQ(controller->newVersionField->text().toStdString(), quiven::fullVersion(entries[0]));
            quiven::test::saveUiShot(*window, "update", "sheet-install");
        }
        // Called directly, as the start was, so nothing goes to the device. It stops the timer,
        // fills the bar from 90 to 100 in the first case, and turns the product into one waiting
        // for its restart.
        controller->installFinished(kDorvex, std::nullopt);
        EXPECT_EQ(controller->progressBarInstall->value(), c.maximum);
        EXPECT_EQ(controller->currentProduct()->updateType, UpdateType::restart);
        EXPECT_FALSE(controller->installTimerRunning());
        controller->remindLaterClicked();
        ASSERT_TRUE(waitUntil([&] { return !window; }));
    }
}

TEST_F(UpdateSheet, AnImageWithoutItsRecordShowsTheGenericNotesAndItsFileName)
{
    const auto entries = publish({dorvexImage("2-1.8-4200", {{"extra_metadata", {{"est_install_secs", 30}}}})});
    const fs::path file = stored(dorvex(), entries[0]);
    // The record stored beside the image is what supplies the version and notes. With only the
    // image left, the window has the file name to go by.
    fs::remove(file.parent_path() / "metadata");
    ASSERT_TRUE(present({withFiles(dorvex(), {file})}));
    EXPECT_EQ(controller->newVersionField->text().toStdString(), file.filename().string());
    EXPECT_EQ(notes(), genericNotes());
    // Refused before anything is sent, shown and the buttons back; the bar never started.
    clickNow();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty() && buttonsEnabled(); }));
    EXPECT_EQ(alerts->shown[0].informativeText, "The update could not be verified.");
    EXPECT_FALSE(controller->installTimerRunning());
    EXPECT_EQ(controller->currentProduct()->updateType, UpdateType::install);
    EXPECT_EQ(device()["firmware"]["stagedBytes"], 0);
}

TEST_F(UpdateSheet, AFailedDownloadOrInstallIsShownAndTheStateKept)
{
    // Tampered in the catalogue: nothing stored.
    auto entries = publish({dorvexImage("2-1.8-4200", {{"tampered", true}})});
    ASSERT_TRUE(present({withEntries(dorvex(), entries)}));
    clickNow();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty() && buttonsEnabled(); }));
    // The text is made of the stage's own prefix and the reason, which is the same reason a
    // refused install gives without its record.
    EXPECT_EQ(alerts->shown[0].informativeText,
              "There was a problem downloading the software: The update could not be verified.");
    EXPECT_EQ(controller->currentProduct()->updateType, UpdateType::download);
    EXPECT_FALSE(controller->progressBarDownload->isVisible());
    // Asked through a newly made product, so the answer comes from the store and not from what the
    // window remembers.
    EXPECT_TRUE(dorvex().downloadedImages(kDorvex, quiven::FirmwareAPIImageName::dorvex).empty());
    controller->remindLaterClicked();
    ASSERT_TRUE(waitUntil([&] { return !window; }));

    // A file from elsewhere goes to the device, which refuses it.
    alerts->shown.clear();
    const fs::path chosen = fs::path(std::getenv("QUIVEN_APP_SUPPORT_DIR")) / "chosen.qvfw";
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the window is given its path.
    std::ofstream(chosen) << "not a firmware file";
    ASSERT_TRUE(present({withFiles(dorvex(), {chosen})}));
    clickNow();
    ASSERT_TRUE(waitUntil([&] { return !alerts->shown.empty() && buttonsEnabled(); }));
    EXPECT_EQ(alerts->shown[0].messageText, "Update Failed") << alerts->shown[0].informativeText;
    // Only the prefix is compared, since the reason after it is not this window's text. The prefix
    // also tells an install failure from a download failure.
    EXPECT_TRUE(alerts->shown[0].informativeText.starts_with("There was a problem during installation: "))
        << alerts->shown[0].informativeText;
    // The product keeps its type after a failure, so the button still says Install Now and the
    // user can try again.
    EXPECT_EQ(controller->currentProduct()->updateType, UpdateType::install);
    EXPECT_FALSE(controller->installTimerRunning());
    EXPECT_EQ(controller->nowButton->text(), "Install Now");
}

TEST_F(UpdateSheet, ADeviceDetachedWhileDownloadingInterruptsAndTheLateCompletionIsIgnored)
{
    const auto entries = publish({dorvexImage("2-1.8-4200")});
    // The mock cloud keeps the download's answer back until released, so the unplugging below is
    // certain to fall in the middle of the transfer.
    inject({{"route", "GET /firmware/v1/firmware/image/quiven-dorvex/version/*"}, {"kind", "hold"}});
    ASSERT_TRUE(present({withEntries(dorvex(), entries)}));
    clickNow();
    // Waits until the request has arrived at the mock. Unplugging sooner could interrupt the
    // update before any download had begun.
    ASSERT_TRUE(waitUntil([&] { return !requests("/firmware/v1/firmware/image/").empty(); }));
    ASSERT_EQ(harness->control({{"op", "unplug"}, {"device", kDorvex}})["result"], 0);
    // An index of -1 means the window no longer has a current product, so the completion that is
    // still to come has nothing to act on.
    ASSERT_TRUE(waitUntil([&] { return controller->productIndex == -1; }));
    // Hidden at once but not deleted yet: the dialog stays until its download has ended, which is
    // why the wait for a null window comes only after the release.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(delegate->updateWindowOpen);
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    EXPECT_EQ(alerts->shown[0].informativeText, "The update was interrupted. Please try again.");

    // The download ends after all: stored, and nothing more shown or changed.
    EXPECT_EQ(mock().control({{"op", "release"}}).value("released", 0), 1);
    // The late completion lets the window go. The alert count stays at 1, so the end of the
    // download was neither reported nor taken for a second interruption.
    ASSERT_TRUE(waitUntil([&] { return !window; }));
    EXPECT_EQ(alerts->shown.size(), 1u);
    harness->control({{"op", "plug"}, {"device", kDorvex}});
}

TEST_F(UpdateSheet, ADeviceVanishingInTheRestartStateChangesNothing)
{
    auto product = dorvex();
    product.updateType = UpdateType::restart;
    ASSERT_TRUE(present({product}));
    ASSERT_EQ(harness->control({{"op", "unplug"}, {"device", kDorvex}})["result"], 0);
    // Waits for the client to notice the loss, then settles so that the window could react.
    // Without both steps the checks below would pass before anything had happened.
    ASSERT_TRUE(waitUntil([&] {
        const auto c = client->connectedDevices();
        return std::find(c.begin(), c.end(), kDorvex) == c.end();
    }));
    settle();
    // A restart makes the device vanish anyway, so in this state a lost device must not count as
    // an interruption: same product, window open, no alert.
    EXPECT_EQ(controller->productIndex, 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(alerts->shown.empty());
    harness->control({{"op", "plug"}, {"device", kDorvex}});
}

TEST_F(UpdateSheet, TheApplicationInstallClosesTheWindowThenAsksToQuit)
{
    const auto entries = publish({{{"image_name", "quiven-macOS"}, {"image_version", "1.5.0-200"}}});
    const fs::path file = stored(app(), entries[0]);
    // Points the install at the program named by the build instead of the system's installer, and
    // is removed again at the end because the defaults are shared by the whole process.
    platform::defaults::Defaults::standard().set("packageInstaller",
                                                 platform::defaults::Value(std::string(QUIVEN_PACKAGE_INSTALLER)));
    ASSERT_TRUE(present({withFiles(app(), {file})}));
    EXPECT_EQ(controller->titleField->text(), "quiven Software Update Ready to Install");
    clickNow();
    // clickNow serves events, so the window may be gone by now and the guarded pointer null.
    if (controller) {  // the installer may have answered already
        EXPECT_FALSE(controller->progressBarInstall->isVisible()) << "an application install starts no bar";
    }
    ASSERT_TRUE(waitUntil([&] { return delegate->terminated == 1; }));
    // Asked exactly once, with the window already marked closed. In the other order the delegate
    // would have answered terminateCancel and the quit would not have happened.
    EXPECT_EQ(delegate->windowOpenWhenAsked, std::vector<bool>{false});
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_TRUE(waitUntil([&] { return !window; }));
    platform::defaults::Defaults::standard().remove("packageInstaller");
}

TEST_F(UpdateSheet, ClosingFromTheTitleBarGoesThroughClose)
{
    ASSERT_TRUE(present({withEntries(dorvex(), publish({dorvexImage("2-1.8-4200")}))}));
    // Closes the dialog itself, not the controller. The flag must still be cleared, or the
    // application delegate would go on refusing to quit.
    window->close();
    ASSERT_TRUE(waitUntil([&] { return !window; }));
    EXPECT_FALSE(delegate->updateWindowOpen);
}

}  // namespace
