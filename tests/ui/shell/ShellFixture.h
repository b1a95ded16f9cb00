// The main window against the in-process stand-in and the mock cloud: a real driver client with
// an account manager (the registration tests' fixture), the registry the application builds,
// an application delegate double with a Sign In / Sign Out item, an alert presenter that answers,
// a workspace opener that records, and an onboarding window factory that records what it shows.
// The test thread is the main thread, with a Qt widgets application offscreen.
#pragma once

#include "RegistrationFixture.h"

#include "deviceaccount/provisioning/ProvisioningService.h"
#include "shell/AppDelegateBase.h"
#include "shell/Container.h"
#include "alert/UserAlert.h"
#include "foundation/preferences/Preferences.h"
#include "onboarding/OnboardingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/workspace/Workspace.h"
#include "support/AnsweringAlertPresenter.h"
#include "support/NetworkEnd.h"
#include "support/QtApplication.h"
#include "ui/dialogs/views/DFUModeController.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/MainWindow.h"
#include "ui/kit/MediaTimingFunction.h"
#include "ui/shell/AppearingHostingView.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace shell_test {

// The application delegate as the menu actions reach it: the Sign In / Sign Out item follows the
// account manager (tag 1 Sign In, 2 Sign Out).
class DelegateDouble : public quiven::AppDelegateBase {
public:
    explicit DelegateDouble(std::shared_ptr<quiven::UserAccountManager> manager) : manager_(std::move(manager))
    {
        item_.setText("Sign In");
        quiven::shell::setMenuItemTag(&item_, 1);
    }
    QAction* signOutInMenuItem() const override { return const_cast<QAction*>(&item_); }
    void updateSignOutInMenuItem() override
    {
        ++updates;
        const bool in = manager_ && manager_->currentAccount().has_value();
        item_.setText(in ? "Sign Out" : "Sign In");
        quiven::shell::setMenuItemTag(&item_, in ? 2 : 1);
    }
    void removeSuppressedSetupDevice(const std::string&) override {}
    TerminateReply applicationShouldTerminate() override { return TerminateReply::terminateNow; }

    int updates = 0;

private:
    std::shared_ptr<quiven::UserAccountManager> manager_;
    QAction item_;
};

// The Firmware Recovery windows over the window, in the order they were made (the controllers
// have no meta-object of their own, so they are told apart by their class).
inline std::vector<quiven::DFUModeController*> dfuControllers(QWidget* window)
{
    std::vector<quiven::DFUModeController*> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (auto* dfu = dynamic_cast<quiven::DFUModeController*>(w))
            out.push_back(dfu);
    return out;
}

// The sign-in flow.
inline quiven::OnboardingFlow signInFlow() { return quiven::OnboardingFlow(quiven::OnboardingFlow::FlowType::simpleAuthentication); }

// What the onboarding manager showed.
struct OnboardingRecord {
    struct Shown {
        quiven::OnboardingFlow flow;
        bool asSheet;
    };
    std::vector<Shown> shown;
    int open = 0;
};

// The widgets application of the test process, made before any other Qt application object.
inline void ensureWidgetsApplication()
{
    static const bool ready = [] {
        // Made on the heap and never destroyed: at exit, the pointer device that a window shown
        // under the cursor creates would be deleted after Qt's own statics are gone.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ui_shell_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        return true;
    }();
    (void)ready;
}

class ShellFixture : public RegistrationFixture {
protected:
    static void SetUpTestSuite()
    {
        ensureWidgetsApplication();
        RegistrationFixture::SetUpTestSuite();
    }

    // The scenario of the next SetUp (the default one unless a test's fixture changes it).
    nlohmann::json testScenario() const override { return scenarioFor(); }
    virtual nlohmann::json scenarioFor() const { return DriverClientFixture::scenario(); }
    // Whether the label editor is on for the test.
    virtual bool editorEnabled() const { return true; }

    void SetUp() override
    {
        platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp",
                                       .info = {{"EPD_EDITOR_ENABLED", editorEnabled() ? "yes" : "no"},
                                                {"CFBundleShortVersionString", "2.4.1"},
                                                {"CFBundleVersion", "311"}}});
        quiven::shell::MainViewController::registerScenes();
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        quiven::Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        quiven::UserAlert::setPresenter(alerts);
        opened.clear();
        platform::workspace::Workspace::shared().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return openerWorks;
        });
        onboarding = std::make_shared<OnboardingRecord>();
        quiven::OnboardingManager::setWindowFactory(recordingWindowFactory(onboarding));
        delegate = std::make_unique<DelegateDouble>(manager);
        quiven::installAppDelegate(delegate.get());
        menuBar = std::make_unique<QMenuBar>();
        for (const char* title : {"quiven", "File", "Edit", "View", "Container", "Window", "Help"})
            menuBar->addMenu(title);
        quiven::kit::setMainMenu(menuBar.get());

        registry = std::make_shared<quiven::Container>();
        registry->registerFactory<quiven::UserAccountManager>([this](quiven::Container&) { return manager; });
        registry->registerFactory<quiven::DriverClient>([this](quiven::Container&) { return client; });
        registry->registerFactory<quiven::ProvisioningService>([](quiven::Container& c) {
            return quiven::ProvisioningService::create(c.resolve<quiven::DriverClient>(), c.resolve<quiven::UserAccountManager>());
        });
        registry->registerFactory<quiven::OnboardingManager>([](quiven::Container& c) {
            auto m = std::make_shared<quiven::OnboardingManager>(c.resolve<quiven::DriverClient>(),
                                                                 c.resolve<quiven::UserAccountManager>(),
                                                                 c.resolve<quiven::ProvisioningService>());
            keepTheTessukFromSetUp(*m);
            return m;
        });
    }

    void TearDown() override
    {
        controller.reset();
        quiven::kit::setMainMenu(nullptr);
        menuBar.reset();
        registry.reset();
        quiven::installAppDelegate(nullptr);
        delegate.reset();
        quiven::OnboardingManager::setWindowFactory({});
        quiven::UserAlert::setPresenter(nullptr);
        platform::workspace::Workspace::shared().setOpener({});
        quiven::Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        QCoreApplication::processEvents();
        RegistrationFixture::TearDown();
    }

    // The main window, built and shown as at launch; returns once its first appearance is done.
    void openWindow()
    {
        controller = std::make_unique<quiven::shell::WindowController>(registry);
        controller->showWindow();
        ASSERT_TRUE(waitUntil([&] { return main() && main()->launched; }));
        settleMain();
    }
    quiven::shell::MainViewController* main() const { return controller ? controller->mainViewController() : nullptr; }
    QMainWindow* window() const { return controller->window(); }

    // Runs what the main queue holds now (twice: a block may queue the next).
    static void settleMain()
    {
        for (int i = 0; i < 3; ++i) {
            bool ran = false;
            platform::dispatch::Queue::main().async([&] { ran = true; });
            waitUntil([&] { return ran; });
        }
    }
    // Ends the running resize at once.
    void finishResize()
    {
        if (QVariantAnimation* a = controller->resizeAnimation())
            a->setCurrentTime(a->duration());
        QCoreApplication::processEvents();
    }
    // The window with its content area at that height, as if the user dragged it.
    void dragToHeight(int height)
    {
        const int extra = window()->height() - controller->contentSize().height();
        window()->resize(window()->width(), height + extra);
        QCoreApplication::processEvents();
        ASSERT_EQ(controller->contentSize().height(), height);
    }
    // Which of the tab views is visible.
    std::string visibleTab() const
    {
        auto* m = main();
        std::vector<std::string> shown;
        if (m->usageChildView && !m->usageChildView->isHidden())
            shown.push_back("usage");
        if (m->statusChildView && !m->statusChildView->isHidden())
            shown.push_back("status");
        if (m->preferencesChildView && !m->preferencesChildView->isHidden())
            shown.push_back("settings");
        if (m->epdChildView && !m->epdChildView->isHidden())
            shown.push_back("label");
        std::string out;
        for (auto& s : shown)
            out += (out.empty() ? "" : "+") + s;
        return out;
    }
    // Until the window's launch-tab handling has run for the preferences just written.
    void writeLaunch(const std::optional<std::string>& tab, const std::optional<std::string>& device)
    {
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(device);
        quiven::Preferences::quivenLaunchTab().setWrappedValue(tab);
        settleMain();
    }

    // Where the pictures go.
    static std::filesystem::path shots()
    {
        std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "shell";
        std::filesystem::create_directories(dir);
        return dir;
    }
    // The window with its open sheets drawn on it, below the toolbar, as the platform shows them.
    QImage picture() const
    {
        QImage image = window()->grab().toImage();
        QPainter p(&image);
        for (QDialog* sheet : window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            if (sheet->isVisible()) {
                // The window behind a sheet is dimmed; the sheet hangs from the toolbar with a
                // hairline frame and a soft shadow.
                p.fillRect(QRect(0, controller->toolbar()->height(), image.width(), image.height()), QColor(0, 0, 0, 90));
                const QImage s = sheet->grab().toImage();
                const QPoint at((image.width() - s.width()) / 2, controller->toolbar()->height());
                for (int i = 1; i <= 8; ++i)
                    p.fillRect(QRect(at, s.size()).adjusted(-i, 0, i, i), QColor(0, 0, 0, 10));
                p.drawImage(at, s);
                p.setPen(QColor(255, 255, 255, 40));
                p.drawRect(QRect(at, s.size()).adjusted(0, -1, -1, -1));
            }
        return image;
    }

    // A window that records what the manager does with it, as the user's view of it.
    struct RecordedWindow : quiven::OnboardingWindowHandle {
        RecordedWindow(std::shared_ptr<OnboardingRecord> r, std::weak_ptr<quiven::OnboardingManager> m)
            : record(std::move(r)), model(std::move(m)) {}
        ~RecordedWindow() override { goes(); }
        void beginSheet(QWidget* parent) override { sheetOf = parent; }
        QWidget* sheetParent() const override { return sheetOf; }
        void endSheet(int) override
        {
            sheetOf = nullptr;
            goes();
        }
        void close() override
        {
            if (closed)
                return;
            goes();
            sheetOf = nullptr;
            if (auto m = model.lock())
                m->windowClosedItself(this);
        }
        void center() override {}
        void makeKeyAndOrderFront() override {}
        void scheduleResize(bool) override {}
        // The user closes it.
        void userCloses() { close(); }
        void goes()
        {
            if (closed)
                return;
            closed = true;
            --record->open;
        }
        std::shared_ptr<OnboardingRecord> record;
        std::weak_ptr<quiven::OnboardingManager> model;
        QWidget* sheetOf = nullptr;
        bool closed = false;
    };
    // The stand-in's Tessuk still needs set-up, which would open the onboarding window on every
    // device change (and ask the cloud for its firmware); the shell's tests keep it out of the
    // queue as a cancelled set-up would, unless they ask for it.
    static void keepTheTessukFromSetUp(quiven::OnboardingManager& m) { m.suppressedSetupDevices.insert(kTessuk); }
    static quiven::OnboardingManager::WindowFactory recordingWindowFactory(std::shared_ptr<OnboardingRecord> record)
    {
        return [record](std::weak_ptr<quiven::OnboardingManager> model, QWidget* parent) {
            auto m = model.lock();
            record->shown.push_back({m ? m->currentFlow().value_or(quiven::OnboardingFlow()) : quiven::OnboardingFlow(),
                                     parent != nullptr});
            ++record->open;
            return std::make_shared<RecordedWindow>(record, model);
        };
    }

    std::shared_ptr<quiven::test::AnsweringAlertPresenter> alerts = std::make_shared<quiven::test::AnsweringAlertPresenter>();
    std::vector<std::string> opened;
    bool openerWorks = true;
    std::shared_ptr<OnboardingRecord> onboarding;
    std::unique_ptr<DelegateDouble> delegate;
    std::unique_ptr<QMenuBar> menuBar;
    std::shared_ptr<quiven::Container> registry;
    std::unique_ptr<quiven::shell::WindowController> controller;
};

}  // namespace shell_test
