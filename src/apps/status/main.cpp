// quiven-status: the menu-bar status agent, started at login. Everything but the entry lives in
// its library, so that tests launch the same delegate in their own process.
#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusSelfTest.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/session/CommandLine.h"
#include "platform/session/InstanceLock.h"
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"
#include "ui/kit/ApplicationIdentity.h"
#include "ui/kit/DialogAlertPresenter.h"
#include "ui/shell/SelfTest.h"
#ifdef QUIVEN_TEST_HOOKS
#include "apps/status/StatusAlertCheck.h"
#endif

#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kUsage =
    "Usage: quiven-status [-KEY VALUE]...\n"
    "quiven Status, the tray application of the quiven storage manager: the devices at a glance,\n"
    "their faults, and attaching password protected containers at login. It runs once per\n"
    "session: a second start ends at once. The tray needs a StatusNotifierItem host.\n"
    "\n"
    "Options:\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the name and version and exit\n"
    "  -selfTest FOLDER     draw the menu and windows offscreen into FOLDER and quit\n"
    "  -KEY VALUE           any other preference KEY, set to VALUE for this run\n"
    "\n"
    "Without a display (DISPLAY or WAYLAND_DISPLAY) or a Qt platform (QT_QPA_PLATFORM) it does\n"
    "not start.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = platform::session::answerStandardOption(
            argc, argv, kUsage, std::string("quiven Status ") + QUIVEN_STATUS_VERSION + " (" + QUIVEN_STATUS_BUILD + ")"))
        return *answered;
    // Before any thread exists, so that only the delegate hears SIGTERM.
    quiven::status::LoginAppDelegate::blockQuitSignals();
    platform::defaults::Defaults::installArguments(argc, argv);
    platform::bundle::installMain({.identifier = "com.quiven.app.login",
                                   .info = {{"CFBundleName", "quiven Status"},
                                            {"CFBundleShortVersionString", QUIVEN_STATUS_VERSION},
                                            {"CFBundleVersion", QUIVEN_STATUS_BUILD},
                                            {"com.quiven.version", "quiven-macOS-" QUIVEN_STATUS_VERSION "-" QUIVEN_STATUS_BUILD "+R"},
                                            {"TeamIDPrefix", QUIVEN_TEAM_ID_PREFIX}}});
    const auto selfTest = quiven::shell::selfTestDirectory();
    // The tests' launch option, which the release package does not have.
#ifdef QUIVEN_TEST_HOOKS
    const bool alertCheck = quiven::status::StatusAlertCheck::requested();
#else
    constexpr bool alertCheck = false;
#endif
    if ((selfTest || alertCheck) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt would abort with its own advice to reinstall; the user needs to hear what is missing.
    if (!platform::session::hasDisplay()) {
        std::fputs("quiven-status: no display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)\n", stderr);
        return 1;
    }
    // One tray item per session: a second start leaves the first alone and ends quietly.
    auto lock = platform::session::InstanceLock::acquire("com.quiven.app.login");
    if (!lock && lock.error().failure == platform::session::InstanceLock::Failure::heldByAnother)
        return 0;
    if (!lock)
        std::fprintf(stderr, "quiven-status: cannot make sure of one instance: %s\n", lock.error().reason.c_str());
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::setApplicationIdentity(QStringLiteral("quiven Status"), QStringLiteral("com.quiven.app.login"));
    quiven::kit::DialogAlertPresenter::install();
    quiven::dialogs::LogCaptureWindowPresenter::install();
    quiven::status::LoginAppDelegate delegate({.offscreen = selfTest.has_value() || alertCheck});
    std::unique_ptr<quiven::status::StatusSelfTest> test;
    if (selfTest)
        test = std::make_unique<quiven::status::StatusSelfTest>(delegate, QString::fromStdString(*selfTest));
#ifdef QUIVEN_TEST_HOOKS
    std::unique_ptr<quiven::status::StatusAlertCheck> check;
    if (alertCheck)
        check = std::make_unique<quiven::status::StatusAlertCheck>(delegate);
#endif
    return delegate.run();
}
