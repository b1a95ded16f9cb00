// quiven Utility: the desktop application. Everything but the entry lives in the shell's library,
// so that tests launch the same delegate in their own process.
#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/session/CommandLine.h"
#include "platform/session/InstanceLock.h"
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"
#include "ui/kit/ApplicationIdentity.h"
#include "ui/kit/DialogAlertPresenter.h"
#ifdef QUIVEN_TEST_HOOKS
#include "ui/kit/LayoutProbe.h"
#endif
#include "ui/shell/AppDelegate.h"
#include "ui/shell/SelfTest.h"
#include "ui/shell/WindowController.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kIdentifier = "com.quiven.app.quivenApp";
// What a later start asks of the running instance.
constexpr const char* kShowWindow = "show-window";

constexpr const char* kUsage =
    "Usage: quiven-utility [-KEY VALUE]...\n"
    "quiven Utility, the desktop application of the quiven storage manager: containers, device\n"
    "health, the portable drive's label, updates and hand-overs. It runs once per session: a\n"
    "second start brings the running one's window forward and ends.\n"
    "\n"
    "Options:\n"
    "  -h, --help                   print this help and exit\n"
    "  --version                    print the name and version and exit\n"
    "  -selfTest FOLDER             draw the windows offscreen into FOLDER, print them and quit\n"
    "  -cloud ENVIRONMENT           the quiven Cloud environment to use\n"
    "  -resetDefaults YES           reset the preferences and quit\n"
    "  -disableLoginItem YES        unregister quiven Status and the telemetry agent and quit\n"
    "  -KEY VALUE                   any other preference KEY, set to VALUE for this run\n"
    "\n"
    "Without a display (DISPLAY or WAYLAND_DISPLAY) or a Qt platform (QT_QPA_PLATFORM) it does\n"
    "not start.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = platform::session::answerStandardOption(
            argc, argv, kUsage, std::string("quiven Utility ") + QUIVEN_UTILITY_VERSION + " (" + QUIVEN_UTILITY_BUILD + ")"))
        return *answered;
    platform::defaults::Defaults::installArguments(argc, argv);
    // The standard defaults take the bundle's identifier as their name at first use.
    platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp",
                                   .info = {{"CFBundleName", "quiven Utility"},
                                            {"CFBundleShortVersionString", QUIVEN_UTILITY_VERSION},
                                            {"CFBundleVersion", QUIVEN_UTILITY_BUILD},
                                            {"com.quiven.version", "quiven-macOS-" QUIVEN_UTILITY_VERSION "-" QUIVEN_UTILITY_BUILD "+R"},
                                            {"NSHumanReadableCopyright", "Copyright © 2026 quiven. All rights reserved."},
                                            {"EPD_EDITOR_ENABLED", QUIVEN_EPD_EDITOR_ENABLED},
                                            {"TeamIDPrefix", QUIVEN_TEAM_ID_PREFIX}}});
    const auto selfTest = quiven::shell::selfTestDirectory();
    // A self test draws its windows without a display.
    if (selfTest && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would abort with its own advice to reinstall; the user needs to hear what is missing.
    if (!platform::session::hasDisplay()) {
        std::fputs("quiven-utility: no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)\n", stderr);
        return 1;
    }
    auto lock = platform::session::InstanceLock::acquire(kIdentifier);
    if (!lock && lock.error().failure == platform::session::InstanceLock::Failure::heldByAnother) {
        // A run that does a job and quits would do it under the running one's feet.
        const auto& defaults = platform::defaults::Defaults::standard();
        if (selfTest || defaults.boolean("resetDefaults") || defaults.boolean("disableLoginItem") ||
            defaults.boolean("quivenLaunchLoginItemMigration")) {
            std::fputs("quiven-utility: quiven Utility runs in this session; quit it first\n", stderr);
            return 1;
        }
        if (platform::session::InstanceLock::sendToRunning(kIdentifier, kShowWindow))
            return 0;
        std::fputs("quiven-utility: quiven Utility already runs in this session but does not answer\n", stderr);
        return 1;
    }
    // Without a lock (a runtime folder that cannot be written) it still starts, only alone no longer.
    if (!lock)
        std::fprintf(stderr, "quiven-utility: cannot make sure of one instance: %s\n", lock.error().reason.c_str());
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::setApplicationIdentity(QStringLiteral("quiven Utility"), QStringLiteral("com.quiven.app.quivenApp"));
    quiven::kit::DialogAlertPresenter::install();
    quiven::dialogs::LogCaptureWindowPresenter::install();
#ifdef QUIVEN_TEST_HOOKS
    quiven::kit::LayoutProbe::installFromEnvironment();
#endif
    quiven::shell::AppDelegate delegate;
    std::string unheard;
    if (lock && !lock->listen(
                    [&delegate](const std::string& message) {
                        if (message != kShowWindow)
                            return;
                        platform::dispatch::Queue::main().async([&delegate] {
                            quiven::appLog().log("Started again: bringing the window forward");
                            // A minimised window is shown again as it was, not left in the taskbar.
                            if (QMainWindow* window = delegate.mainWC ? delegate.mainWC->window() : nullptr)
                                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                            delegate.showMainWindow();
                        });
                    },
                    &unheard))
        quiven::appLog().error("A later start cannot reach this one: " + unheard);
    std::unique_ptr<quiven::shell::SelfTest> test;
    if (selfTest)
        test = std::make_unique<quiven::shell::SelfTest>(delegate, *selfTest);
    const int status = delegate.run();
    // A later start is heard no more once the delegate goes.
    if (lock)
        lock->stopListening();
    return status;
}
