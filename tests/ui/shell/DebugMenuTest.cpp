// The Debug menu with the launch option "debug" (and without it), against the stand-in and the
// mock cloud: the environment marks and the stored choice, the first device's recovery code on
// the clipboard and never in a log, undecodable secrets, and the keychain windows.
#include "DeviceActionsFixture.h"

#include "account/UserAccountManager.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/api/QuivenAPIService.h"
#include "foundation/preferences/Preferences.h"
#include "platform/defaults/Defaults.h"
#include "support/LayoutFaults.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace shell_test {

namespace {

#ifdef QUIVEN_DEBUG_MENU
// Fixtures and tests for a menu that exists only when both the build and the launch option ask for
// it. DebugMenu::SetUp stores the launch options before the window opens, then skips the test when
// the build is not the kind the test is about; derived fixtures change either choice through its
// two virtual hooks. The tests find menus by their titles, call the view controller directly, and
// read the result from the alerts, the clipboard, the stored defaults and the mock cloud's log.
// Launch options and defaults outlive a single test, so TearDown puts both back.
constexpr bool kDebugMenuBuilt = true;
#else
constexpr bool kDebugMenuBuilt = false;
#endif

class DebugMenu : public DeviceActionsFixture {
protected:
    // Capitalised on purpose: the stored form is lower case, as "development" below shows, so a
    // match on this value also covers a difference in case.
    virtual std::string launchCloud() const { return "Beta"; }
    void SetUp() override
    {
        quiven::Preferences options;
        options.quivenLaunchDebug = true;
        options.quivenLaunchCloud = launchCloud();
        // Has to come before the base SetUp, which opens the window; options set after that would
        // be too late for a menu bar already built.
        quiven::shell::MainViewController::setLaunchOptions(options);
        // An earlier choice left under this key must not decide which environment this test starts
        // with.
        platform::defaults::Defaults::standard().remove("cloud");
        DeviceActionsFixture::SetUp();
        // GoogleTest leaves out the test body after a skip in SetUp but still runs TearDown, so
        // the options set above are put back for skipped tests too. The message names the build
        // that is running, not the one the test wanted.
        if (builtWithDebugMenu() != kDebugMenuBuilt)
            GTEST_SKIP() << (kDebugMenuBuilt ? "built with the Debug menu" : "built without the Debug menu");
    }
    // Whether the test is about a build with the Debug menu.
    virtual bool builtWithDebugMenu() const { return true; }
    void TearDown() override
    {
        // The windows come as a separate list, so closing one cannot disturb the loop.
        for (QWidget* w : keychainWindows())
            w->close();
        QCoreApplication::processEvents();
        platform::defaults::Defaults::standard().remove("cloud");
        DeviceActionsFixture::TearDown();
        // The options belong to the class, not to one controller. Left in place, they would give
        // NoDebugOption a Debug menu in a build that has one.
        quiven::shell::MainViewController::setLaunchOptions(std::nullopt);
    }
    // Null when the menu bar has no such item, which is what the tests of the absent menu rely on.
    // The title must match exactly, so a mnemonic ampersand in it would hide the menu from this
    // search.
    QMenu* debugMenu() const
    {
        for (QAction* a : menuBar->actions())
            if (a->text() == "Debug")
                return a->menu();
        return nullptr;
    }
    // Call it only where the Debug menu is known to exist, as its items are read without a null
    // check.
    QMenu* environments() const
    {
        for (QAction* a : debugMenu()->actions())
            if (a->text() == "Environment")
                return a->menu();
        return nullptr;
    }
    // Returns titles in menu order rather than one title, so that a second mark or a missing one
    // shows up in the comparison.
    std::vector<std::string> checked() const
    {
        std::vector<std::string> out;
        for (QAction* a : environments()->actions())
            if (a->isChecked())
                out.push_back(a->text().toStdString());
        return out;
    }
    static std::vector<QWidget*> keychainWindows()
    {
        std::vector<QWidget*> out;
        // Invisible windows are passed over, so one that was closed but not yet deleted is not
        // counted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "keychainDebugWindow" && w->isVisible())
                out.push_back(w);
        return out;
    }
    // Signs in, registers the first device and stores its recovery secret in the cloud.
    std::string firstDeviceWithSecret(const std::string& secretBytes)
    {
        signIn(kAlice);
        const std::string fguid = client->connectedDevices().front();
        // EXPECT rather than ASSERT throughout, because ASSERT needs a function returning void and
        // this one returns the GUID.
        EXPECT_EQ(run(client->registerDevice(fguid)).isRegistered, true);
        auto account = run(manager->authorizedAccount());
        EXPECT_TRUE(account);
        // The text is stored as given, with no encoding here, which lets callers store malformed
        // secrets as well as proper base64.
        auto stored = run(manager->api().client().storeSecret(fguid, "ADMIN_RECOVERY_CODE", account->orgId(),
                                                               quiven::DeviceStoreSecretRequest{secretBytes}));
        EXPECT_TRUE(stored);
        return fguid;
    }
};

class DebugMenuWithoutCloudOption : public DebugMenu {
protected:
    std::string launchCloud() const override { return ""; }
};

// Derives from the device fixture directly, so no launch options are set, and its test runs in
// both kinds of build.
class NoDebugOption : public DeviceActionsFixture {};

}  // namespace

TEST_F(NoDebugOption, TheMenuBarHasNoDebugItem)
{
    for (QAction* a : menuBar->actions())
        EXPECT_NE(a->text(), "Debug");
    EXPECT_EQ(main()->debugMenu(), nullptr);
}

// Turns the build check round: where the menu is compiled in, kDebugMenuBuilt is true and this
// hook is false, so the test is skipped; without the menu both are false and it runs.
class DebugOptionWithoutDebugBuild : public DebugMenu {
protected:
    bool builtWithDebugMenu() const override { return false; }
};

TEST_F(DebugOptionWithoutDebugBuild, EvenTheLaunchOptionGivesNoDebugMenu)
{
    EXPECT_EQ(debugMenu(), nullptr);
    EXPECT_EQ(main()->debugMenu(), nullptr);
}

TEST_F(DebugMenu, ItsItemsInOrderEachTaggedAsADebugItem)
{
    ASSERT_TRUE(debugMenu());
    std::vector<std::string> titles;
    for (QAction* a : debugMenu()->actions()) {
        titles.push_back(a->text().toStdString());
        EXPECT_EQ(quiven::shell::menuItemTag(a), -1111) << a->text().toStdString();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Run Onboarding", "Keychain Debug", "Get Recovery Code", "Devices",
                                                "Environment"}));
    // The entry in the menu bar is an action of its own and is not among the menu's items, so its
    // tag is checked separately.
    EXPECT_EQ(quiven::shell::menuItemTag(debugMenu()->menuAction()), -1111);
    std::vector<std::string> environmentTitles;
    for (QAction* a : environments()->actions())
        environmentTitles.push_back(a->text().toStdString());
    EXPECT_EQ(environmentTitles, (std::vector<std::string>{"Development", "Internal", "Beta", "Official"}));
}

TEST_F(DebugMenu, TheLaunchEnvironmentIsCheckedAndAChoiceIsStoredForTheNextLaunch)
{
    EXPECT_EQ(checked(), std::vector<std::string>{"Beta"}) << "case is ignored";
    // Index 0 is Development, by the order the test above fixes.
    environments()->actions()[0]->trigger();
    EXPECT_EQ(platform::defaults::Defaults::standard().string("cloud"), "development");
    // Qt toggles a checkable action when it is triggered, so the marks are read again after the
    // click.
    EXPECT_EQ(checked(), std::vector<std::string>{"Beta"}) << "this run keeps its environment";
}

TEST_F(DebugMenuWithoutCloudOption, NoEnvironmentIsChecked)
{
    EXPECT_TRUE(checked().empty());
}

TEST_F(DebugMenu, TheDevicesSubmenuIsRebuiltAsItOpens)
{
    QMenu* devices = nullptr;
    for (QAction* a : debugMenu()->actions())
        if (a->text() == "Devices")
            devices = a->menu();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->objectName(), "debugDevicesMenu");
    // Qt emits this signal just before a menu pops up; sending it by hand fills the submenu
    // without showing it.
    Q_EMIT devices->aboutToShow();
    ASSERT_EQ(devices->actions().size(), 3);
    EXPECT_EQ(devices->actions()[0]->text(), "Dorvex");
    EXPECT_TRUE(devices->actions()[0]->menu()->actions().isEmpty());
}

TEST_F(DebugMenu, TheFirstDevicesRecoveryCodeGoesToTheClipboardAndNowhereElse)
{
    const std::string code = "7Q2M-KX9A-PL4D";
    // The cloud holds the base64 form, so the plain code can reach the clipboard only by being
    // decoded.
    const std::string encoded = QByteArray::fromStdString(code).toBase64().toStdString();
    const std::string fguid = firstDeviceWithSecret(encoded);
    QGuiApplication::clipboard()->setText("before");
    uint64_t markedSeq = 0;
    const nlohmann::json before = mock().control({{"op", "log"}});
    // Remembers the highest sequence number so far. If it is 12, entry 13 is searched below and
    // entry 12 is not; an entry without a number counts as 0 and is skipped.
    for (const auto& entry : before["entries"])
        markedSeq = std::max(markedSeq, entry.value("seq", uint64_t(0)));
    mark();
    main()->getRecoveryCode();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text().toStdString() == code; }));
    cloudQuiet();
    EXPECT_TRUE(alerts->shown.empty());
    const auto asked = sent("GET", "/devices/v2/device/{fguid}/secrets/{key}");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].dump().find(fguid), std::string::npos) << asked[0].dump();
    // What this program sent for it holds neither the code nor its bytes (the test's own PUT,
    // before the mark, is the one that carries them; the daemon's log redacts even that).
    const nlohmann::json log = mock().control({{"op", "log"}});
    for (const auto& entry : log["entries"]) {
        if (entry.value("seq", uint64_t(0)) <= markedSeq)
            continue;
        const std::string text = entry.dump();
        EXPECT_EQ(text.find(code), std::string::npos) << text;
        // The encoded form is searched for too, since anyone can turn it back into the code.
        EXPECT_EQ(text.find(encoded), std::string::npos) << text;
    }
    for (const auto& r : capture.records())
        EXPECT_EQ(r.message.find(code), std::string::npos) << r.message;
}

TEST_F(DebugMenu, AnUndecodableSecretIsReportedAndTheClipboardStays)
{
    // One secret for each decoding step: the first has characters outside the base64 alphabet, the
    // second is valid base64 whose bytes 0xFF and 0xFE never occur in UTF-8.
    const struct {
        const char* name;
        std::string secretBytes;
    } cases[] = {
        {"not base64", "not base64!"},
        {"not UTF-8", QByteArray("\xff\xfe\x41", 3).toBase64().toStdString()},
    };
    bool signedIn = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in and registering happen once; the later round only replaces the secret under
        // the same key.
        if (!signedIn) {
            firstDeviceWithSecret(c.secretBytes);
            signedIn = true;
        } else {
            auto account = run(manager->authorizedAccount());
            ASSERT_TRUE(account);
            ASSERT_TRUE(run(manager->api().client().storeSecret(client->connectedDevices().front(), "ADMIN_RECOVERY_CODE",
                                                                account->orgId(),
                                                                quiven::DeviceStoreSecretRequest{c.secretBytes})));
        }
        QGuiApplication::clipboard()->setText("before");
        // Emptied so that the wait for one alert counts this round's alone.
        alerts->shown.clear();
        main()->getRecoveryCode();
        ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
        EXPECT_EQ(alerts->shown[0].messageText, "failed to decode recovery code");
        EXPECT_TRUE(alerts->shown[0].windowTitle.empty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    }
    cloudQuiet();
}

TEST_F(DebugMenu, SignedOutTheAccountsFailureIsShown)
{
    QGuiApplication::clipboard()->setText("before");
    main()->getRecoveryCode();
    ASSERT_TRUE(waitUntil([&] { return alerts->shown.size() == 1; }));
    // Only that some text is shown matters here; its wording is left open.
    EXPECT_FALSE(alerts->shown[0].messageText.empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    cloudQuiet();
}

TEST_F(DebugMenu, KeychainDebugTwiceOpensTwoWindows)
{
    main()->showKeychainDebugWindow();
    main()->showKeychainDebugWindow();
    QCoreApplication::processEvents();
    const auto windows = keychainWindows();
    // Unlike the erase window, this one is not reused. The order of top-level widgets is not
    // fixed, so the checks below must hold for either window.
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]->windowTitle(), "Keychain Debug");
    EXPECT_EQ(windows[0]->size(), QSize(600, 400));
    quiven::test::checkLayout(*windows[0], "keychain-debug");
    ASSERT_TRUE(windows[0]->grab().toImage().save(QString::fromStdString((shots() / "keychain-debug.png").string())));
}

}  // namespace shell_test
