// quiven Utility: the desktop application. Everything but the entry lives in the shell's library,
// so that tests launch the same delegate in their own process.
#include "platform/bundle/Bundle.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"
#include "ui/kit/ApplicationIdentity.h"
#include "ui/kit/DialogAlertPresenter.h"
#include "ui/kit/LayoutProbe.h"
#include "ui/shell/AppDelegate.h"
#include "ui/shell/SelfTest.h"

#include <QtWidgets/QApplication>

#include <memory>

int main(int argc, char** argv)
{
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
    QApplication app(argc, argv);
    platform::dispatch::installQtMainExecutor();
    quiven::kit::setApplicationIdentity(QStringLiteral("quiven Utility"), QStringLiteral("com.quiven.app.quivenApp"));
    quiven::kit::DialogAlertPresenter::install();
    quiven::dialogs::LogCaptureWindowPresenter::install();
    quiven::kit::LayoutProbe::installFromEnvironment();
    quiven::shell::AppDelegate delegate;
    std::unique_ptr<quiven::shell::SelfTest> test;
    if (selfTest)
        test = std::make_unique<quiven::shell::SelfTest>(delegate, *selfTest);
    return delegate.run();
}
