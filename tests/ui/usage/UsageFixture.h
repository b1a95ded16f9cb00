// The Usage tab over a real driver client against the in-process stand-in, in an offscreen
// widgets application with the dark palette and the Qt main queue. Alerts are answered by a
// scripted presenter; the application delegate is a recorder of the set-ups offered again.
#pragma once

#include "DriverClientFixture.h"
#include "AnsweringUserInterface.h"

#include "shell/AppDelegateBase.h"
#include "shell/Container.h"
#include "foundation/DisplayNames.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "ui/dialogs/views/InfoController.h"
#include "ui/dialogs/views/NewContainerViewController.h"
#include "ui/kit/DarkPalette.h"
#include "ui/usage/UsageController.h"

#include <QtWidgets/QApplication>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace usage_test {

using json = nlohmann::json;

// Made before any other application object and never destroyed: at exit, statics of Qt's own
// that it would reach are already gone.
inline void ensureWidgetsApplication()
{
    static const bool ready = [] {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ui_usage_views_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            quiven::test::endNetworkAfterTheTests();
        }
        platform::dispatch::installQtMainExecutor();
        quiven::kit::applyDarkPalette();
        quiven::InfoController::registerScene();
        quiven::NewContainerViewController::registerScene();
        return true;
    }();
    (void)ready;
}

class RecordingDelegate : public quiven::AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string& fguid) override { resumed.push_back(fguid); }
    TerminateReply applicationShouldTerminate() override { return TerminateReply::terminateCancel; }
    std::vector<std::string> resumed;
};

class UsageFixture : public DriverClientFixture {
protected:
    static void SetUpTestSuite()
    {
        ensureWidgetsApplication();
        DriverClientFixture::SetUpTestSuite();
    }

    void SetUp() override
    {
        presenter = std::make_shared<quiven::test::AnsweringAlertPresenter>();
        quiven::UserAlert::setPresenter(presenter);
        quiven::installAppDelegate(&delegate);
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
    }
    void TearDown() override
    {
        view.reset();
        QCoreApplication::processEvents();
        quiven::installAppDelegate(nullptr);
        quiven::UserAlert::setPresenter(nullptr);
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
        DriverClientFixture::TearDown();
    }

    // The stand-in with the scenario and a client over it, the registry that hands the client out.
    void startWith(json s)
    {
        start(std::move(s));
        ui = std::make_shared<AnsweringUserInterface>();
        client->setUiDelegate(ui);
        registry = std::make_shared<quiven::Container>();
        registry->registerFactory<quiven::DriverClient>([c = client](quiven::Container&) { return c; });
        record(client);
    }
    // The tab, shown offscreen, once the condition holds.
    quiven::UsageController& open(const std::function<bool(const quiven::UsageController&)>& settled,
                                  QSize size = QSize(960, 620))
    {
        view = std::make_unique<quiven::UsageController>();
        view->inject(registry);
        view->resize(size);
        view->show();
        EXPECT_TRUE(until([&] { return settled(*view); }));
        return *view;
    }
    static bool until(const std::function<bool()>& condition) { return quiven::test::processEventsUntil(condition); }
    // Whether the tab shows the device (or All Containers) with that many rows.
    static bool showing(const quiven::UsageController& v, const std::string& fguid, size_t rows)
    {
        return v.currentlyDisplayed == fguid && v.containerOrder && v.containerOrder->size() == rows;
    }
    // The device connections of the scenario on this host, one device each.
    static json only(std::initializer_list<int> devices, const std::function<void(json&)>& edit = {})
    {
        json s = scenario();
        json kept = json::array();
        for (int i : devices)
            kept.push_back(s["devices"][size_t(i)]);
        s["devices"] = kept;
        if (edit)
            edit(s);
        return s;
    }
    // The device's next container page reads as `page`; the client has refreshed the device from it.
    void injectContainerPage(const std::string& fguid, const json& page)
    {
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", fguid}, {"lid", 0xD0}, {"text", page.dump()}})
                      .value("result", -1),
                  0);
        std::promise<void> done;
        client->refresh(fguid, false, false, [&done](std::optional<quiven::LocalizedError>) { done.set_value(); });
        auto finished = done.get_future();
        ASSERT_TRUE(until([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    void shot(const std::string& name) { quiven::test::saveUiShot(*view, "usage", name); }

    std::shared_ptr<quiven::test::AnsweringAlertPresenter> presenter;
    std::shared_ptr<AnsweringUserInterface> ui;
    std::shared_ptr<quiven::Container> registry;
    RecordingDelegate delegate;
    std::unique_ptr<quiven::UsageController> view;
};

}  // namespace usage_test
