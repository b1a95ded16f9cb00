// The update window and its picker offscreen, with the real driver client against the in-process
// stand-in and the mock cloud's catalogue: alerts answered by a recording presenter, the install
// bar ticked by the test, quitting recorded by an application delegate of the test's own.
// Pictures go to the build's ui-shots/update/.
#pragma once

#include "DeviceIdentityFixture.h"

#include "shell/AppDelegateBase.h"
#include "alert/UserAlert.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "foundation/logs/AppFolders.h"
#include "platform/dispatch/Dispatch.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/MockEnvironments.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "ui/kit/DarkPalette.h"
#include "ui/update/UpdateController.h"
#include "update/UpdateImageVerify.h"
#include "update/UpdateProduct.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace update_sheet_test {

namespace fs = std::filesystem;
using nlohmann::json;

// Quitting as the application would decide it, recorded instead of done.
class RecordingAppDelegate : public quiven::AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string&) override {}
    TerminateReply applicationShouldTerminate() override
    {
        // The window flag is recorded before the reply is chosen, so a refused request leaves an
        // entry too. With the window open the entry is true and the reply terminateCancel; with it
        // closed the entry is false and the reply terminateNow.
        windowOpenWhenAsked.push_back(updateWindowOpen);
        return updateWindowOpen ? TerminateReply::terminateCancel : TerminateReply::terminateNow;
    }

    // One entry per request to quit, in the order asked. A test can therefore compare the whole
    // vector and see both how often it was asked and in what state.
    std::vector<bool> windowOpenWhenAsked;
    int terminated = 0;

protected:
    // Only counts, so the test process survives the quit and can look at what happened before it.
    void terminate() override { ++terminated; }
};

class UpdateSheetFixture : public DeviceIdentityFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            // QApplication keeps referring to argc and argv for as long as it lives, so these are
            // static and not locals of this function.
            static int argc = 1;
            static char name[] = "ui_update_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept: Qt's statics outlive the tests
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        // Made once for the process and shared by the tests, so whatever one test stores is still
        // on disk for the next. SetUp clears the product folders for that reason.
        static const std::string support = quiven::test::temporaryFolder("qv-ui-update-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        DeviceIdentityFixture::SetUpTestSuite();
        quiven::UpdateController::registerScene();
        // With a zero interval the bar does not run on by itself after its first tick. Tests move
        // it with advanceInstallProgress and can expect exact values.
        quiven::UpdateController::setInstallTickInterval(std::chrono::milliseconds(0));
    }
    void SetUp() override
    {
        DeviceIdentityFixture::SetUp();
        // The two devices' folders go by their fguid, the application's by the host's serial
        // number, as app() names it. An image left by an earlier test would otherwise count as
        // already downloaded.
        for (const auto& name : {std::string(kDorvex), std::string(kTessuk), quiven::hostSerialNumber()})
            fs::remove_all(*quiven::updateDirectory(quiven::UpdateProduct::folderName(name)));
        // A new presenter for each test, so its list of shown alerts starts empty and tests can
        // index it from 0.
        alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
        quiven::UserAlert::setPresenter(alerts);
        delegate = std::make_unique<RecordingAppDelegate>();
        quiven::installAppDelegate(delegate.get());
        // The window closes at once for a device product whose device is not running.
        ASSERT_TRUE(waitUntil([&] {
            // The list is copied once per poll, so begin() and end() below belong to the same
            // list.
            const auto running = client->connectedDevices();
            return client->getFWInfoForDevice(kDorvex).has_value() &&
                   std::find(running.begin(), running.end(), kDorvex) != running.end();
        }));
    }
    void TearDown() override
    {
        // Every window closed and gone, its downloads and installs ended, before the client goes.
        if (controller)
            controller->close();
        // The pointer turns null only when the dialog is really deleted, not when it is hidden,
        // which is what makes this wait meaningful.
        EXPECT_TRUE(waitUntil([&] { return !window; })) << "an update operation did not end";
        // The condition is never true, so this serves events for the full 50 ms and lets queued
        // work run while the delegate and the presenter are still installed.
        quiven::test::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        // Uninstalled before it is destroyed, because only the raw pointer was handed over.
        quiven::installAppDelegate(nullptr);
        delegate.reset();
        quiven::UserAlert::setPresenter(nullptr);
        DeviceIdentityFixture::TearDown();
    }

    static bool waitUntil(const std::function<bool()>& condition)
    {
        // Events are served while waiting, so work queued to the main thread can make the
        // condition true. After 60 seconds without success the caller gets false.
        return quiven::test::processEventsUntil(condition, std::chrono::seconds(60));
    }

    // Publishes the images; their entries as the client decodes them.
    static std::vector<quiven::FirmwareAPIMetadata> publish(const std::vector<json>& images)
    {
        const auto answer = mock().control({{"op", "images"}, {"images", json(images)}});
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        std::vector<quiven::FirmwareAPIMetadata> out;
        const json view = answer.value("images", json::array());
        // An entry the client cannot decode is left out, and the size check below reports it.
        // Tests rely on the entries coming back in the order of the images.
        for (const auto& e : view)
            if (auto decoded = quiven::decodeImageRecord(e.dump()))
                out.push_back(*decoded);
        EXPECT_EQ(out.size(), images.size());
        return out;
    }
    static json dorvexImage(const std::string& version, json extra = json::object())
    {
        json j = {{"image_name", "quiven-dorvex"}, {"image_version", version}};
        // Keys in extra are added, or replace those set above: {"tampered", true} adds a flag,
        // while an "image_version" would override the argument.
        j.update(extra);
        return j;
    }

    quiven::UpdateProduct dorvex() const
    {
        auto p = quiven::UpdateProduct::make(kDorvex, client);
        EXPECT_TRUE(p);
        return *p;
    }
    quiven::UpdateProduct app() const
    {
        // The version is given under the macOS name. The window is expected to show it as
        // quiven-linux-1.4.0-100+R here.
        auto p = quiven::UpdateProduct::make(quiven::FirmwareAPIImageName::macOS, "quiven-macOS-1.4.0-100+R",
                                             std::string(kDorvex), quiven::hostSerialNumber(), client);
        EXPECT_TRUE(p);
        return *p;
    }
    static quiven::UpdateProduct withEntries(quiven::UpdateProduct p, std::vector<quiven::FirmwareAPIMetadata> entries)
    {
        // The product is taken by value, so the caller's stays as it was. Type and images are set
        // together: download goes with catalogue entries, install with files.
        p.updateType = quiven::UpdateType::download;
        p.images = quiven::UpdateImages::download(std::move(entries));
        return p;
    }
    static quiven::UpdateProduct withFiles(quiven::UpdateProduct p, std::vector<fs::path> files)
    {
        p.updateType = quiven::UpdateType::install;
        p.images = quiven::UpdateImages::install(std::move(files));
        return p;
    }

    // Downloads the entry into the store through the product; the stored file.
    fs::path stored(const quiven::UpdateProduct& product, const quiven::FirmwareAPIMetadata& entry)
    {
        bool done = false;
        std::optional<quiven::LocalizedError> error;
        product.download(entry, [&](std::string, std::optional<quiven::LocalizedError> e) {
            // The hop to the main queue puts both writes on the thread that polls done, whichever
            // thread the callback arrives on, so no lock is needed. The error is captured by value
            // because the parameter ends with the callback.
            platform::dispatch::Queue::main().async([&, e] {
                error = e;
                done = true;
            });
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_FALSE(error) << error->localizedDescription();
        // Three levels: the product's folder, the image's folder inside it, then the file. Tests
        // use the parent path to reach what is stored beside the image.
        return fs::path(*quiven::updateDirectory(quiven::UpdateProduct::folderName(product.productIdentifier()))) /
               quiven::UpdateProduct::imageFolderName(entry) / entry.filename;
    }

    // Presents the window for the products and shows it.
    quiven::UpdateController* present(const std::vector<quiven::UpdateProduct>& products)
    {
        QDialog* shown = quiven::UpdateController::present(products, client);
        EXPECT_NE(shown, nullptr);
        if (!shown)
            return nullptr;
        window = shown;
        // The controller is found among the dialog's child objects, so it is destroyed with the
        // dialog and both pointers turn null.
        controller = shown->findChild<quiven::UpdateController*>();
        // A child widget reports itself visible only inside a shown window, so the tests' checks
        // of bars and fields depend on this.
        shown->show();
        QCoreApplication::processEvents();
        return controller;
    }
    // Clicks the now button and serves the events it queued.
    void clickNow()
    {
        // A failed ASSERT here leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(controller);
        ASSERT_TRUE(controller->nowButton->isEnabled());
        controller->nowButton->click();
        settle();
    }
    static void settle() { quiven::test::processEventsUntil([] { return false; }, std::chrono::milliseconds(30)); }
    // Tests combine this with a shown alert to tell that a failed operation is over and the window
    // can be used again.
    bool buttonsEnabled() const { return controller->nowButton->isEnabled() && controller->laterButton->isEnabled(); }

    json device(const std::string& fguid = kDorvex) const
    {
        const json state = harness->control({{"op", "state"}});
        const json devices = state["devices"];
        for (const auto& d : devices)
            if (d["fguid"] == fguid)
                return d;
        return {};
    }
    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> out;
        for (const auto& a : alerts->shown)
            out.push_back(a.informativeText.empty() ? a.messageText : a.informativeText);
        return out;
    }

    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts;
    std::unique_ptr<RecordingAppDelegate> delegate;
    // Guarded pointers, since the window can delete itself while events are served. Check them
    // after any wait that might have closed it.
    QPointer<QDialog> window;
    QPointer<quiven::UpdateController> controller;
};

}  // namespace update_sheet_test
