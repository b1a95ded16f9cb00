// quiven-status: the menu-bar status agent, started at login. Everything but the entry lives in
// its library, so that tests launch the same delegate in their own process.
#include "apps/status/LoginAppDelegate.h"
#include "apps/status/StatusAlertCheck.h"
#include "apps/status/StatusSelfTest.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"
#include "ui/kit/ApplicationIdentity.h"
#include "ui/kit/DialogAlertPresenter.h"
#include "ui/shell/SelfTest.h"

#include <QtWidgets/QApplication>

#include <memory>

int main(int argc, char** argv)
{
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
    const bool alertCheck = quiven::status::StatusAlertCheck::requested();
    if ((selfTest || alertCheck) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::setApplicationIdentity(QStringLiteral("quiven Status"), QStringLiteral("com.quiven.app.login"));
    quiven::kit::DialogAlertPresenter::install();
    quiven::dialogs::LogCaptureWindowPresenter::install();
    quiven::status::LoginAppDelegate delegate({.offscreen = selfTest.has_value() || alertCheck});
    std::unique_ptr<quiven::status::StatusSelfTest> test;
    if (selfTest)
        test = std::make_unique<quiven::status::StatusSelfTest>(delegate, QString::fromStdString(*selfTest));
    std::unique_ptr<quiven::status::StatusAlertCheck> check;
    if (alertCheck)
        check = std::make_unique<quiven::status::StatusAlertCheck>(delegate);
    return delegate.run();
}
