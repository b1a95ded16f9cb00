// The Devices menu and the Debug menu's Devices submenu in process, against the stand-in: rebuilt
// at every opening from the devices' records, each device's submenu reaching the main view
// controller's actions with the device's GUID, and the menus' pictures.
#include "DeviceActionsFixture.h"

#include "logpages/LogBLEInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/LogNSInfo.h"
#include "logpages/NSInfo.h"
#include "platform/iokit/user_client_request.h"

#include <QCoroTask>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <string>
#include <vector>

namespace shell_test {

namespace {

// Reads the real menus through their actions. Opening rebuilds the menu, so the helpers look up
// submenus and items afresh, and a pointer from an earlier opening should not be relied on.
class DevicesMenu : public DeviceActionsFixture {
protected:
    QMenu* devicesMenu() const { return main()->mainMenuDevicesItem->menu(); }
    // Opens the menu as the menu bar does: it rebuilds itself as it is about to show.
    QMenu* open()
    {
        QMenu* menu = devicesMenu();
        // Signals are public in Qt, so the test can send this one itself. The rebuild happens
        // without the menu appearing on screen.
        Q_EMIT menu->aboutToShow();
        return menu;
    }
    static std::vector<std::string> titles(const QMenu* menu)
    {
        // Visibility is not looked at, so hidden actions are listed too.
        std::vector<std::string> out;
        for (const QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "---" : a->text().toStdString());
        return out;
    }
    static QMenu* submenu(const QMenu* menu, const std::string& device)
    {
        // Null means either that no item has this name or that the item has no submenu.
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == device)
                return a->menu();
        return nullptr;
    }
    static QAction* entry(const QMenu* menu, const std::string& title)
    {
        // Matches the title or the object name. Template items are looked up by identifier, which
        // stays the same when a title changes; the radio items are looked up by title.
        for (QAction* a : menu->actions())
            if (a->text().toStdString() == title || a->objectName().toStdString() == title)
                return a;
        return nullptr;
    }
    void refreshBLEInfo()
    {
        bool done = false;
        // The client and the flag are passed as parameters, not captured. Parameters are copied
        // into the coroutine's frame, while captures would stay in the lambda object, which is
        // gone after this statement although the coroutine may still be suspended.
        auto task = [](std::shared_ptr<quiven::DriverClient> c, bool* d) -> QCoro::Task<void> {
            co_await c->refreshBLEInfoForDevice(kTessuk);
            *d = true;
        }(client, &done);
        // The task writes to the local flag through a pointer, so the function must not return
        // before the task has ended.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // The menus side by side, as they open one from the other.
    void saveMenus(const std::vector<QMenu*>& menus, const std::string& name) const
    {
        std::vector<QImage> images;
        int width = 0, height = 0;
        for (QMenu* m : menus) {
            // A menu that was not shown has no final size yet, so it is sized before the layout
            // check and the picture.
            m->adjustSize();
            quiven::test::checkLayout(*m, name);
            images.push_back(m->grab().toImage());
            width += images.back().width();
            // Widths add up and the tallest menu sets the height: menus of 200 by 300 and 150 by
            // 400 give a picture of 350 by 400.
            height = std::max(height, images.back().height());
        }
        // A new QImage holds undefined pixels, so the fill below is needed before anything is
        // drawn.
        QImage out(width, height, QImage::Format_ARGB32);
        // The space below the shorter menus in the menus' own background.
        out.fill(menus.front()->palette().color(QPalette::Window).darker(140));
        QPainter painter(&out);
        int x = 0;
        for (const QImage& image : images) {
            painter.drawImage(x, 0, image);
            x += image.width();
        }
        // The painter must let go of the image before the image is saved.
        painter.end();
        ASSERT_TRUE(out.save(QString::fromStdString((shots() / (name + ".png")).string())));
    }
};

}  // namespace

TEST_F(DevicesMenu, WithoutDevicesTheMenuHoldsOneDisabledItem)
{
    plug(kDorvex, false);
    plug(kTessuk, false);
    // The client learns of the removal some time after the unplugging, and the menu is built from
    // what the client knows.
    ASSERT_TRUE(waitUntil([&] { return client->connectedDevices().empty(); }));
    quiet();
    QMenu* menu = open();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "No Devices Detected");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[0]->menu(), nullptr);
}

TEST_F(DevicesMenu, TheDesktopGroupComesFirstAndEachDeviceHasItsSubmenu)
{
    QMenu* menu = open();
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Dorvex", "---", "Tessuk"}));
    QMenu* desk = submenu(menu, "Dorvex");
    QMenu* portable = submenu(menu, "Tessuk");
    // Both lookups can give null, so they are checked before their items are read.
    ASSERT_TRUE(desk && portable);
    // Items that do not suit the model remain as invisible actions, so the lookup succeeds and
    // visibility is what differs.
    EXPECT_FALSE(entry(desk, "DeviceMuteMenuItem")->isVisible());
    EXPECT_TRUE(entry(portable, "DeviceMuteMenuItem")->isVisible());
    EXPECT_EQ(entry(portable, "DeviceMuteMenuItem")->text(), "Mute");
    EXPECT_FALSE(entry(portable, "DeviceBackupDFUMenuItem")->isVisible());
    // The portable's submenu ends with the radio items, while the desktop's ends where the
    // template does.
    EXPECT_EQ(titles(portable).back(), "Reset Sound");
    EXPECT_EQ(titles(desk).back(), "Erase Device…");
    // The device is found from the action through its parent item. An added radio item and a
    // template item are both tried, since both must reach the right device.
    EXPECT_EQ(quiven::parentItem(entry(portable, "Reset Sound"))->fguid(), kTessuk);
    EXPECT_EQ(quiven::parentItem(entry(desk, "DeviceRenameMenuItem"))->fguid(), kDorvex);
    saveMenus({menu, desk, portable}, "devices-menu");

    // Opened again, the menu is rebuilt, not added to.
    EXPECT_EQ(titles(open()), (std::vector<std::string>{"Dorvex", "---", "Tessuk"}));
}

// A container ejected from its row has lost its disk here; the device's rescan item gives it back,
// mounted.
TEST_F(DevicesMenu, RescanForContainersBringsBackAnEjectedContainer)
{
    const auto page = client->getNSInfoForDevice(kDorvex);
    ASSERT_TRUE(page);
    std::string projects;
    // The page is keyed by nguid, so the container is searched for by its name.
    for (const auto& [nguid, info] : page->nsinfos)
        if (info.name == "Projects")
            projects = nguid;
    ASSERT_TRUE(client->isContainerEjectable(kDorvex, projects));
    bool ejected = false;
    client->ejectContainerOnDevice(kDorvex, projects, [&](std::optional<std::string>, auto error) {
        EXPECT_FALSE(error);
        ejected = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ejected; }));
    // Neither ejectable nor mountable means that no disk is left, so the rescan is what brings the
    // container back at the end.
    ASSERT_FALSE(client->isContainerEjectable(kDorvex, projects));
    ASSERT_FALSE(client->isContainerMountable(kDorvex, projects)) << "no disk is left to mount";

    QAction* rescan = entry(submenu(open(), "Dorvex"), "DeviceRescanMenuItem");
    ASSERT_NE(rescan, nullptr);
    EXPECT_EQ(rescan->text(), "Rescan for Containers");
    EXPECT_TRUE(rescan->isEnabled());
    rescan->trigger();
    // The container becomes ejectable again once its disk has returned and is mounted.
    EXPECT_TRUE(waitUntil([&] { return client->isContainerEjectable(kDorvex, projects); }));
}

TEST_F(DevicesMenu, MutingFromTheMenuShowsUnmuteAtTheNextOpening)
{
    QAction* mute = entry(submenu(open(), "Tessuk"), "DeviceMuteMenuItem");
    ASSERT_TRUE(mute);
    // The pointer turns null if the action is deleted while the command runs, so the wait below
    // can test it in either case.
    QPointer<QAction> held(mute);
    mute->trigger();
    // The client's record has to show the mute before the menu is opened again, because the new
    // title is taken from it.
    ASSERT_TRUE(waitUntil([&] { return client->getHWConfForDevice(kTessuk)->mute == true; }));
    ASSERT_TRUE(waitUntil([&] { return !held || held->isEnabled(); }));
    EXPECT_EQ(entry(submenu(open(), "Tessuk"), "DeviceMuteMenuItem")->text(), "Unmute");
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(DevicesMenu, TheRadioItemsSendTheirCommandsForTheirDevice)
{
    QAction* restart = entry(submenu(open(), "Tessuk"), "Restart Bluetooth…");
    ASSERT_TRUE(restart);
    restart->trigger();
    ASSERT_TRUE(waitUntil([&] { return deviceState(kTessuk)["settings"]["bleRestart"] == 1; }));
    // The menu is not reopened in this test, so the action is still the one that was triggered.
    // Its being enabled again marks the end of the command.
    ASSERT_TRUE(waitUntil([&] { return restart->isEnabled(); }));
    // Counted after the command has ended, so a repeated request would show up.
    EXPECT_EQ(requests(4, NVME_OP_BLE), 1u);
}

TEST_F(DevicesMenu, OptionAddsManualFirmwareUpdateAboveBackupOnlyWhileHeld)
{
    // Replaces the key query with a fixed answer. It is asked at each opening, so changing it
    // later affects the next one.
    main()->optionKeyHeld = [] { return true; };
    QMenu* menu = open();
    QMenu* desk = submenu(menu, "Dorvex");
    const auto t = titles(desk);
    const auto at = std::find(t.begin(), t.end(), "Manual Firmware Update");
    ASSERT_NE(at, t.end());
    // Reading the next item is possible because the desktop's submenu goes on after this one, down
    // to "Erase Device…".
    EXPECT_EQ(*(at + 1), "Update Recovery Firmware…");
    ASSERT_TRUE(submenu(menu, "Tessuk"));
    EXPECT_TRUE(entry(submenu(menu, "Tessuk"), "DeviceManualFirmwareUpdateMenuItem"));
    saveMenus({menu, desk}, "devices-menu-option");

    main()->optionKeyHeld = [] { return false; };
    EXPECT_FALSE(entry(submenu(open(), "Dorvex"), "DeviceManualFirmwareUpdateMenuItem"));
}

TEST_F(DevicesMenu, ResetAlertsIsDisabledOnceTheDevicesAlertsAreHidden)
{
    // Set before the menu opens, since the item's state is worked out during the rebuild.
    quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(quiven::Preferences::Strings{kDorvex});
    EXPECT_FALSE(entry(submenu(open(), "Dorvex"), "DeviceResetAlertsMenuItem")->isEnabled());
}

TEST_F(DevicesMenu, TheDebugDevicesSubmenuOffersTheChargerByItsState)
{
    // Without this page the charging state is not known and the charger item would be left out.
    refreshBLEInfo();
    QMenu debug;
    // The object name is what marks this otherwise bare menu as the Debug menu's submenu, so it
    // has to be set before the rebuild.
    debug.setObjectName(quiven::shell::kDebugDevicesMenuIdentifier);
    main()->rebuildDevicesMenu(&debug);
    EXPECT_EQ(titles(&debug), (std::vector<std::string>{"Dorvex", "---", "Tessuk"}));
    // The desktop device is listed with a submenu, but an empty one.
    EXPECT_TRUE(submenu(&debug, "Dorvex")->actions().isEmpty());
    QMenu* portable = submenu(&debug, "Tessuk");
    EXPECT_EQ(titles(portable), (std::vector<std::string>{"Identify Bluetooth", "Charger Disabled", "Drain Battery"}));
    saveMenus({&debug, portable}, "debug-menu");

    entry(portable, "Charger Disabled")->trigger();
    ASSERT_TRUE(waitUntil([&] { return deviceState(kTessuk)["ble"]["charging"] == false; }));
    // The rebuild below may delete the actions in this submenu, so the command has to end first.
    ASSERT_TRUE(waitUntil([&] { return entry(portable, "Charger Disabled")->isEnabled(); }));
    // The device has changed its state, but the client still holds the earlier page; it must be
    // read again before the rebuild can offer the opposite item.
    refreshBLEInfo();
    main()->rebuildDevicesMenu(&debug);
    EXPECT_TRUE(entry(submenu(&debug, "Tessuk"), "Charger Enabled"));
    // Events still pending from the rebuild run while the local menu exists.
    QCoreApplication::processEvents();
}

}  // namespace shell_test
