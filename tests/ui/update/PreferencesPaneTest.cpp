// The preferences pane offscreen, through a real driver client with an account manager against the
// in-process stand-in and the mock cloud (the registration tests' fixture), with the keychain and
// preferences in folders of the test process's own. Another process writes keys through the
// defaults tests' helper program. Pictures go to the build's ui-shots/update/.
#include "RegistrationFixture.h"

#include "ChildProcess.h"
#include "shell/AppDelegateBase.h"
#include "foundation/preferences/AppGroupDefaults.h"
#include "foundation/preferences/Preferences.h"
#include "platform/defaults/Defaults.h"
#include "support/MockEnvironments.h"
#include "support/NetworkEnd.h"
#include "support/ProcessEventsUntil.h"
#include "support/UiShots.h"
#include "ui/kit/DarkPalette.h"
#include "ui/kit/StoryboardManager.h"
#include "ui/update/PreferencesController.h"

#include <QtCore/QPointer>
#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using quiven::Preferences;
using quiven::PreferencesController;
using Date = platform::defaults::Date;
using namespace std::chrono_literals;

constexpr const char* kFirstQuery = "GET /firmware/v1/firmware/image/quiven-dorvex/versions";

// The application's sign-out menu item, as the main window offers it, recorded.
class SignOutDelegate : public quiven::AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return item.get(); }
    void updateSignOutInMenuItem() override {}
    void removeSuppressedSetupDevice(const std::string&) override {}
    TerminateReply applicationShouldTerminate() override { return TerminateReply::terminateNow; }

    std::unique_ptr<QAction> item = std::make_unique<QAction>("Sign Out");

protected:
    void terminate() override {}
};

class PreferencesPane : public RegistrationFixture {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ui_update_prefs_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept: Qt's statics outlive the tests
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        static const std::string support = quiven::test::temporaryFolder("qv-ui-prefs-support");
        setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
        RegistrationFixture::SetUpTestSuite();
        PreferencesController::registerScene();
    }

    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Every key the pane reads or writes, as never written.
        Preferences::quivenUpdateCheckInterval().setWrappedValue(std::nullopt);
        Preferences::quivenMenuBar().setWrappedValue(std::nullopt);
        Preferences::quivenLaunchWhenConnected().setWrappedValue(std::nullopt);
        Preferences::quivenLastUpdateCheck().setWrappedValue(std::nullopt);
        Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        delegate = std::make_unique<SignOutDelegate>();
        quiven::installAppDelegate(delegate.get());
    }

    void TearDown() override
    {
        // A check the pane started and the account refreshes end before the client goes.
        if (pane) {
            mock().control({{"op", "release"}});
            EXPECT_TRUE(waitUntil([&] { return !pane->isChecking(); }));
        }
        cloudQuiet();
        delete pane.data();
        QCoreApplication::processEvents();
        quiven::installAppDelegate(nullptr);
        delegate.reset();
        unsetenv("QUIVEN_MACOS_VERSION");
        RegistrationFixture::TearDown();
    }

    // The pane as the main window makes it, over the client, shown once its account is read.
    PreferencesController& open()
    {
        pane = quiven::StoryboardManager::instantiateController<PreferencesController>(
            quiven::StoryboardName::settingsController, quiven::SceneIdentifier::settingsController);
        EXPECT_TRUE(pane);
        pane->setDataSource(client);
        pane->resize(560, 440);
        pane->show();
        EXPECT_TRUE(waitUntil([&] { return pane->userIsLoggedIn().has_value(); }));
        return *pane;
    }
    static void settle() { quiven::test::processEventsUntil([] { return false; }, 50ms); }
    void shoot(const std::string& name) { quiven::test::saveUiShot(*pane, "update", name); }

    // Holds the check's first catalogue query, so that the check runs until release().
    void holdTheCheck() { inject({{"route", kFirstQuery}, {"kind", "hold"}}); }
    void release() { mock().control({{"op", "release"}}); }
    size_t firstQueries() const { return requests("/firmware/v1/firmware/image/quiven-dorvex/versions").size(); }

    // Writes or removes the key from a process of its own.
    static void writeFromAnotherProcess(const std::string& key, std::optional<Date> date)
    {
        std::vector<std::string> args{date ? "set-date" : "remove", platform::defaults::Defaults::directory(),
                                      Preferences::quivenUpdateAvailable().suiteName(), key};
        if (date)
            args.push_back(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count()));
        ChildProcess child(args);
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.wait(), 0);
    }

    QPointer<PreferencesController> pane;
    std::unique_ptr<SignOutDelegate> delegate;
};

TEST_F(PreferencesPane, NeverWrittenBoxesAreCheckedAndATickIsStoredAtOnce)
{
    PreferencesController& p = open();
    EXPECT_EQ(p.viewTitle->text(), "Settings");
    EXPECT_EQ(p.generalCheckNow->text(), "Check Now");
    EXPECT_EQ(p.generalLastChecked->text(), "Last checked: Never");
    EXPECT_EQ(p.userIsLoggedIn(), false);
    EXPECT_FALSE(p.connectBtn->isHidden());
    EXPECT_TRUE(p.userLabel->isHidden());
    EXPECT_TRUE(p.signOutBtn->isHidden());
    shoot("preferences-signed-out");

    struct Row {
        QCheckBox* box;
        const quiven::UserDefault<bool>& key;
    };
    for (const Row& row : {Row{p.generalShowInMenuBar, Preferences::quivenMenuBar()},
                           Row{p.generalLaunchWhenConnected, Preferences::quivenLaunchWhenConnected()},
                           Row{p.generalCheckInterval, Preferences::quivenUpdateCheckInterval()}}) {
        SCOPED_TRACE(row.key.key());
        EXPECT_TRUE(row.box->isChecked());
        EXPECT_EQ(row.key.wrappedValue(), std::nullopt);
        row.box->click();
        EXPECT_EQ(row.key.wrappedValue(), false);
        row.box->click();
        EXPECT_EQ(row.key.wrappedValue(), true);
        row.box->click();
    }
    // Shown again, the boxes read what was stored.
    p.hide();
    p.show();
    for (QCheckBox* box : {p.generalShowInMenuBar, p.generalLaunchWhenConnected, p.generalCheckInterval})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
}

TEST_F(PreferencesPane, AWaitingUpdateReadsUpdateNowAndStartsNoCheckWhileAutomaticChecksWereNeverSet)
{
    PreferencesController& p = open();
    Preferences::quivenUpdateAvailable().setWrappedValue(std::chrono::system_clock::now());
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Update Now"; }));
    EXPECT_EQ(p.generalLastChecked->text(), "Update Available");
    settle();
    EXPECT_EQ(p.checksStarted(), 0);
    EXPECT_FALSE(p.isChecking());
    shoot("preferences-update-waiting");

    Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Check Now"; }));
    EXPECT_EQ(p.generalLastChecked->text(), "Last checked: Never");
    EXPECT_EQ(p.checksStarted(), 0);
}

// A check the pane started holds its button until the check's end, which stamps the time,
// whether the check found nothing or failed.
TEST_F(PreferencesPane, ASecondCheckNowDuringACheckDoesNothingAndItsEndStampsTheTime)
{
    PreferencesController& p = open();
    for (const std::string row : {"nothing found", "failed"}) {
        SCOPED_TRACE(row);
        if (row == "failed")
            inject({{"route", kFirstQuery}, {"kind", "status"}, {"status", 500}, {"count", 10}});
        else
            holdTheCheck();
        const size_t before = firstQueries();
        const Date started = std::chrono::system_clock::now();
        p.generalCheckNow->click();
        EXPECT_TRUE(p.isChecking());
        EXPECT_FALSE(p.generalCheckNow->isEnabled());
        if (row == "nothing found") {
            ASSERT_TRUE(waitUntil([&] { return firstQueries() > before; }));
            // The second click, and the action itself, while the check runs.
            p.generalCheckNow->click();
            p.generalCheckNowClicked(p.generalCheckNow);
            settle();
            EXPECT_EQ(firstQueries(), before + 1);
            EXPECT_TRUE(p.isChecking());
            release();
        }
        ASSERT_TRUE(waitUntil([&] { return !p.isChecking(); }));
        EXPECT_TRUE(p.generalCheckNow->isEnabled());
        const auto stamp = Preferences::quivenLastUpdateCheck().wrappedValue();
        ASSERT_TRUE(stamp);
        EXPECT_GE(*stamp, started);
        EXPECT_EQ(p.lastCheckText(), "Last checked: " + p.formattedDate(*stamp));
        EXPECT_NE(p.lastCheckText(), "Last checked: Never");
    }
    EXPECT_EQ(p.checksStarted(), 2);
}

TEST_F(PreferencesPane, ConnectWritesOnlyTheAccountTab)
{
    PreferencesController& p = open();
    const auto suite = quiven::AppGroupDefaults::appGroup().defaults();
    ASSERT_TRUE(suite);
    const std::vector<std::string> others{"quivenUpdateCheckInterval", "quivenMenuBar", "quivenLaunchWhenConnected",
                                          "quivenLastUpdateCheck", "quivenUpdateAvailable", "quivenLoggedInUser"};
    p.connectBtn->click();
    EXPECT_EQ(Preferences::quivenLaunchTab().wrappedValue(), "account");
    for (const auto& key : others)
        EXPECT_FALSE(suite->object(key)) << key;
    EXPECT_EQ(p.checksStarted(), 0);
}

TEST_F(PreferencesPane, SignedInShowsTheAddressAndSignsOutThroughTheApplicationsMenuItem)
{
    PreferencesController& p = open();
    ASSERT_EQ(p.userIsLoggedIn(), false);
    ASSERT_NO_FATAL_FAILURE(signIn(kAlice));
    // The pane follows the signed-in user's key, whoever writes it.
    Preferences::quivenLoggedInUser().setWrappedValue(std::string(kAlice));
    ASSERT_TRUE(waitUntil([&] { return p.userIsLoggedIn() == true; }));
    EXPECT_EQ(p.userLabel->text(), kAlice);
    EXPECT_FALSE(p.userLabel->isHidden());
    EXPECT_FALSE(p.signOutBtn->isHidden());
    EXPECT_TRUE(p.connectBtn->isHidden());
    shoot("preferences-signed-in");

    int triggered = 0;
    QObject::connect(delegate->item.get(), &QAction::triggered, [&] {
        ++triggered;
        signOut();
        Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    });
    p.signOutBtn->click();
    EXPECT_EQ(triggered, 1);
    ASSERT_TRUE(waitUntil([&] { return p.userIsLoggedIn() == false; }));
    EXPECT_EQ(p.userLabel->text(), "");
    EXPECT_FALSE(p.connectBtn->isHidden());
    EXPECT_TRUE(p.signOutBtn->isHidden());
}

TEST_F(PreferencesPane, OnMacOS12TheTitleReadsPreferences)
{
    setenv("QUIVEN_MACOS_VERSION", "12.6", 1);
    PreferencesController& p = open();
    EXPECT_EQ(p.viewTitle->text(), "Preferences");
}

TEST_F(PreferencesPane, KeysWrittenByAnotherProcessUpdateThePane)
{
    if (!std::getenv("DEFAULTS_HELPER"))
        GTEST_SKIP() << "the defaults helper program is not built here";
    PreferencesController& p = open();
    const Date checked = Date(std::chrono::seconds(1'760'000'000));
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess("quivenLastUpdateCheck", checked));
    const QString line = "Last checked: " + p.formattedDate(checked);
    ASSERT_TRUE(waitUntil([&] { return p.lastCheckText() == line; })) << p.lastCheckText().toStdString();
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess("quivenUpdateAvailable", std::chrono::system_clock::now()));
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Update Now"; }));
    EXPECT_EQ(p.lastCheckText(), "Update Available");
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess("quivenUpdateAvailable", std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Check Now"; }));
    EXPECT_EQ(p.lastCheckText(), line);
    EXPECT_EQ(p.checksStarted(), 0);
}

// With automatic checks on, a waiting update (here found by the status application, another
// process) starts one check with notifications; nothing else about the key starts one: a change
// while the check runs, a removal, or a new date while the update window shows what waits.
TEST_F(PreferencesPane, AWaitingUpdateStartsExactlyOneCheck)
{
    if (!std::getenv("DEFAULTS_HELPER"))
        GTEST_SKIP() << "the defaults helper program is not built here";
    PreferencesController& p = open();
    Preferences::quivenUpdateCheckInterval().setWrappedValue(true);
    holdTheCheck();
    const Date found = std::chrono::system_clock::now() - 1h;
    ASSERT_NO_FATAL_FAILURE(writeFromAnotherProcess("quivenUpdateAvailable", found));
    ASSERT_TRUE(waitUntil([&] { return p.isChecking(); }));
    EXPECT_EQ(p.checksStarted(), 1);
    EXPECT_EQ(p.generalCheckNow->text(), "Update Now");
    ASSERT_TRUE(waitUntil([&] { return firstQueries() == 1; }));

    // Another date while the check runs: none.
    Preferences::quivenUpdateAvailable().setWrappedValue(found + 1min);
    settle();
    EXPECT_EQ(p.checksStarted(), 1);
    EXPECT_EQ(firstQueries(), 1u);
    release();
    ASSERT_TRUE(waitUntil([&] { return !p.isChecking(); }));

    // The update window shows the waiting update as the main window writes the key: none.
    delegate->updateWindowOpen = true;
    Preferences::quivenUpdateAvailable().setWrappedValue(found + 2min);
    settle();
    delegate->updateWindowOpen = false;
    // Removed: none.
    Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Check Now"; }));
    settle();
    EXPECT_EQ(p.checksStarted(), 1);

    // Automatic checks off: a new waiting update starts none either.
    p.generalCheckInterval->setChecked(true);
    p.generalCheckInterval->click();
    ASSERT_EQ(Preferences::quivenUpdateCheckInterval().wrappedValue(), false);
    Preferences::quivenUpdateAvailable().setWrappedValue(found + 3min);
    ASSERT_TRUE(waitUntil([&] { return p.generalCheckNow->text() == "Update Now"; }));
    settle();
    EXPECT_EQ(p.checksStarted(), 1);
}

}  // namespace
