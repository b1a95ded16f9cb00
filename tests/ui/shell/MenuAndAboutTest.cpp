// The main menu under the launched delegate: the tag rules, the Sign In / Sign Out item against
// the mock cloud, the settings item's older title, the Devices item's place and the help links;
// and the About panel with its versions.
#include "AppDelegateFixture.h"

#include "foundation/host/KextBundleVersions.h"
#include "sim/server/KextBundle.h"
#include "ui/shell/AboutViewController.h"
#include "ui/shell/MainViewController.h"
#include "ui/shell/WindowController.h"
#include "ui/usage/UsageController.h"
#include "support/LayoutFaults.h"

#include <QtGui/QAction>

#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace shell_test {

namespace {

using quiven::shell::AppDelegate;

class Menu : public AppDelegateFixture {
protected:
    QMenu* topMenu(int index) const { return app->mainMenu()->actions().at(index)->menu(); }
    QAction* add(QMenu* menu, const char* title, int tag)
    {
        QAction* item = menu->addAction(title);
        quiven::shell::setMenuItemTag(item, tag);
        return item;
    }
};

TEST_F(Menu, TagRules)
{
    QMenu* view = topMenu(3);
    QAction* ordinary = add(view, "ordinary", 0);
    ordinary->setEnabled(false);
    QAction* debug = add(view, "debug", 1111);
    QAction* alternate = add(view, "alternate", -5);
    QAction* hiddenDebug = add(view, "hidden debug", -1111);
    QAction* other = add(view, "other", 7);
    other->setEnabled(false);
    // A top-level item tagged 1001 keeps its own menu delegate.
    auto* own = new QMenu("Own", app->mainMenu());
    QAction* ownItem = app->mainMenu()->addMenu(own);
    quiven::shell::setMenuItemTag(ownItem, 1001);
    QAction* ownDebug = add(own, "own debug", 1111);

    launch();
    EXPECT_FALSE(debug->isEnabled());
    EXPECT_TRUE(other->isEnabled());
    EXPECT_FALSE(ordinary->isEnabled());
    EXPECT_TRUE(ownDebug->isEnabled());

    debug->setEnabled(true);
    emit view->aboutToShow();
    EXPECT_FALSE(debug->isEnabled());
    EXPECT_FALSE(alternate->isVisible());
    EXPECT_FALSE(hiddenDebug->isVisible());
    EXPECT_TRUE(ordinary->isVisible());
    emit view->aboutToHide();
    EXPECT_TRUE(alternate->isVisible());
    EXPECT_FALSE(hiddenDebug->isVisible());
    EXPECT_FALSE(debug->isEnabled());

    const struct {
        int tag;
        bool valid;
    } validation[] = {{0, true}, {1, true}, {-5, true}, {1001, true}, {1111, false}, {-1111, false}};
    for (const auto& v : validation) {
        QAction item;
        quiven::shell::setMenuItemTag(&item, v.tag);
        EXPECT_EQ(AppDelegate::validateMenuItem(&item), v.valid) << v.tag;
    }
}

// New Container can be chosen only while the usage view can add a container to the device it
// shows; the main view controller's other items always.
TEST_F(Menu, NewContainerFollowsTheUsageView)
{
    QAction newContainer, usage, none;
    newContainer.setProperty("selector", QString(quiven::shell::kNewContainerSelector));
    usage.setProperty("selector", QString("usageMenuItem:"));
    {
        // Before its view loads a main view controller has no usage view.
        quiven::shell::MainViewController unloaded;
        ASSERT_EQ(unloaded.usageController, nullptr);
        EXPECT_FALSE(unloaded.validateMenuItem(&newContainer));
        EXPECT_TRUE(unloaded.validateMenuItem(&usage));
        EXPECT_TRUE(unloaded.validateMenuItem(&none));
    }

    launch();
    quiven::shell::MainViewController* main = app->mainViewController();
    ASSERT_TRUE(main && main->usageController);
    QAction* item = app->newContainerMenuItem;
    ASSERT_TRUE(item);
    QMenu* file = topMenu(1);
    ASSERT_TRUE(file->actions().contains(item));
    auto usageShown = [&] { return main->usageChildView && !main->usageChildView->isHidden(); };
    // The rule for each item, New Container's answer given.
    auto expectRules = [&](bool newContainerValid) {
        const struct {
            const QAction* item;
            bool valid;
        } table[] = {{&newContainer, newContainerValid}, {&usage, true}, {&none, true}};
        for (const auto& c : table)
            EXPECT_EQ(main->validateMenuItem(c.item), c.valid) << c.item->property("selector").toString().toStdString();
    };

    // The devices attached: their free space and container slots allow one more.
    ASSERT_TRUE(waitUntil([&] { return main->usageController->canCreateContainer(); }));
    expectRules(true);
    emit file->aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    emit file->aboutToHide();

    // No device left: nothing to add a container to.
    plug(kDorvex, false);
    plug(kTessuk, false);
    ASSERT_TRUE(waitUntil([&] { return !main->usageController->canCreateContainer(); }));
    expectRules(false);
    emit file->aboutToShow();
    EXPECT_FALSE(item->isEnabled());
    emit file->aboutToHide();
    // Closed, the item takes its key equivalent again, and the action is refused as it is sent:
    // the Usage tab is not even chosen.
    EXPECT_TRUE(item->isEnabled());
    main->statusMenuItem();
    ASSERT_FALSE(usageShown());
    item->trigger();
    settleMain();
    EXPECT_FALSE(usageShown());

    // The devices back: the next opening offers it again.
    plug(kDorvex, true);
    ASSERT_TRUE(waitUntil([&] { return main->usageController->canCreateContainer(); }));
    emit file->aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    emit file->aboutToHide();
}

TEST_F(Menu, SignInItemFollowsTheAccount)
{
    launch();
    QAction* item = app->signOutInMenuItem();
    ASSERT_TRUE(item);
    app->updateSignOutInMenuItem();
    ASSERT_TRUE(waitUntil([&] { return item->text() == "Sign In"; }));
    EXPECT_EQ(quiven::shell::menuItemTag(item), 1);
    signIn(kAlice);
    app->updateSignOutInMenuItem();
    ASSERT_TRUE(waitUntil([&] { return item->text() == QString("Sign Out (%1)").arg(kAlice); })) << item->text().toStdString();
    EXPECT_EQ(quiven::shell::menuItemTag(item), 0);
    signOut();
    app->updateSignOutInMenuItem();
    EXPECT_TRUE(waitUntil([&] { return item->text() == "Sign In" && quiven::shell::menuItemTag(item) == 1; }));
}

TEST_F(Menu, SettingsItemOnOlderSystems)
{
    launch();
    EXPECT_EQ(app->ViewSettingsMenuItem->text(), "Settings");
    app.reset();
    ::setenv("QUIVEN_MACOS_VERSION", "12.6", 1);
    app = makeDelegate();
    launch();
    EXPECT_EQ(app->ViewSettingsMenuItem->text(), "Preferences");
}

// The application menu's item and the toolbar's button share their key, and so their text.
TEST_F(Menu, TheApplicationMenusSettingsItemHasTheToolbarsText)
{
    launch();
    QAction* settings = nullptr;
    for (QAction* a : topMenu(0)->actions())
        if (a->text().startsWith("Settings"))
            settings = a;
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), quiven::shell::WindowController::settingsTitle());
    EXPECT_EQ(settings->text(), "Settings");
    // Its key is the item's own, so that the menu shows it beside the title.
    EXPECT_EQ(settings->shortcut().toString(QKeySequence::PortableText), "Ctrl+,");
}

TEST_F(Menu, DevicesItemAtIndexFive)
{
    launch();
    const auto items = app->mainMenu()->actions();
    ASSERT_GT(items.size(), 5);
    EXPECT_EQ(items.at(5), app->mainViewController()->mainMenuDevicesItem);
    EXPECT_EQ(items.at(4)->text(), "Account");
    EXPECT_EQ(items.at(6)->text(), "Window");
}

// Each click opens its page once; a second click opens it again.
TEST_F(Menu, HelpLinks)
{
    launch();
    QMenu* help = app->mainMenu()->actions().last()->menu();
    ASSERT_TRUE(help);
    for (const char* name : {"supportMenuItem", "storeMenuItem", "contactMenuItem", "supportMenuItem"})
        help->findChild<QAction*>(name)->trigger();
    EXPECT_EQ(opened, (std::vector<std::string>{quiven::SUPPORT_SITE_URL().toString(QUrl::FullyEncoded).toStdString(),
                                                quiven::STORE_SITE_URL().toString(QUrl::FullyEncoded).toStdString(),
                                                quiven::CONTACT_QUIVEN_URL().toString(QUrl::FullyEncoded).toStdString(),
                                                quiven::SUPPORT_SITE_URL().toString(QUrl::FullyEncoded).toStdString()}));
    // A browser that cannot start is not reported.
    openerWorks = false;
    help->findChild<QAction*>("storeMenuItem")->trigger();
    EXPECT_EQ(opened.size(), 5u);
    EXPECT_TRUE(alerts->shown.empty());
}

class About : public AppDelegateFixture {
protected:
    nlohmann::json scenarioFor() const override
    {
        return DriverClientFixture::scenario([this](nlohmann::json& s) {
            if (!kextInstalled)
                s["kext"]["bundle"] = false;
        });
    }
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        if (HasFatalFailure())
            return;
        installBundle({{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "345"}});
        // The installed driver's Info.plist, as the stand-in writes it from its scenario.
        if (kextInstalled)
            ASSERT_TRUE(sim::writeKextBundle(harness->root(),
                                             {{"CFBundleShortVersionString", "1.4.0"},
                                              {"CFBundleVersion", "140"},
                                              {"com.quiven.version", "quiven-kext-1.4.0-140"}},
                                             "1.4.0"));
        else
            ASSERT_FALSE(std::filesystem::exists(quiven::kextInfoPlistPath()));
    }
    void installBundle(nlohmann::json info, std::string resources = "")
    {
        info["com.quiven.version"] = "quiven-macOS-1.2.0-345+R";
        info["NSHumanReadableCopyright"] = "Copyright © 2026 quiven.";
        platform::bundle::installMain({.identifier = "com.quiven.app.quivenApp", .info = info, .resourceDirectory = resources});
    }
    quiven::shell::AboutViewController* panel() const
    {
        return app->aboutWindow ? app->aboutWindow->findChild<quiven::shell::AboutViewController*>() : nullptr;
    }
    std::string text(const char* field) const { return panel()->findChild<QLabel*>(field)->text().toStdString(); }
    void reopen()
    {
        app->aboutWindow->close();
        app->quivenAboutMenuItemClicked();
        QCoreApplication::processEvents();
    }
    bool kextInstalled = true;
};

class AboutWithoutDriver : public About {
protected:
    AboutWithoutDriver() { kextInstalled = false; }
};

TEST_F(About, VersionsAndOneWindow)
{
    launch();
    app->quivenAboutMenuItemClicked();
    QCoreApplication::processEvents();
    QPointer<QWidget> first = app->aboutWindow;
    ASSERT_TRUE(first && panel());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(text("appVersion"), "Utility v1.2 (345)");
    EXPECT_EQ(text("appBuild"), "quiven-linux-1.2.0-345+R");
    EXPECT_EQ(text("copyright"), "Copyright © 2026 quiven.");
    EXPECT_EQ(text("kextVersion"), "Driver v1.4.0 (140)");
    EXPECT_EQ(text("kextBuild"), "quiven-kext-1.4.0-140");
    quiven::test::checkLayout(*first, "about");
    const QImage picture = first->grab().toImage();
    EXPECT_TRUE(picture.save(QString::fromStdString((shots() / "about.png").string())));

    // A second click brings the same window forward.
    app->quivenAboutMenuItemClicked();
    EXPECT_EQ(app->aboutWindow, first);

    // The driver is updated while the panel is closed: the next appearance shows the new one.
    std::ofstream(quiven::kextInfoPlistPath())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>9.8.7</string><key>CFBundleVersion</key><string>987</string>"
           "<key>com.quiven.version</key><string>quiven-kext-9.8.7-987</string></dict></plist>\n";
    reopen();
    EXPECT_EQ(app->aboutWindow, first);
    EXPECT_EQ(text("kextVersion"), "Driver v9.8.7 (987)");
    EXPECT_EQ(text("kextBuild"), "quiven-kext-9.8.7-987");
}

TEST_F(About, ShortVersionWithoutBuildKeepsTheLine)
{
    installBundle({{"CFBundleShortVersionString", "1.2"}});
    launch();
    app->quivenAboutMenuItemClicked();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("appVersion"), "Utility");
    EXPECT_EQ(text("appBuild"), "quiven-linux-1.2.0-345+R");
}

// A translation that puts the build first still gets the short version as its first argument.
TEST_F(About, ReorderedTranslation)
{
    namespace fs = std::filesystem;
    const fs::path resources = home / "resources";
    fs::create_directories(resources);
    std::ofstream(resources / "Localizable.json") << R"({"ABOUT_APP_VERSION": "Build %2$@ of %1$@"})";
    installBundle({{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "345"}}, resources.string());
    launch();
    app->quivenAboutMenuItemClicked();
    QCoreApplication::processEvents();
    EXPECT_EQ(text("appVersion"), "Build 345 of 1.2");
}

TEST_F(AboutWithoutDriver, DriverLinesKeepTheirTexts)
{
    launch();
    app->quivenAboutMenuItemClicked();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel());
    EXPECT_EQ(text("appVersion"), "Utility v1.2 (345)");
    EXPECT_EQ(text("copyright"), "Copyright © 2026 quiven.");
    EXPECT_EQ(text("kextVersion"), "System Extension");
    EXPECT_EQ(text("kextBuild"), "");
}

}  // namespace

}  // namespace shell_test
