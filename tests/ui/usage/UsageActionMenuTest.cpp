// The action cell's menu of a container row, clicked in the main window's Usage tab: which items
// are shown and enabled after the click's refresh, for each kind of container, with and without
// the Option key; pictures in the build's ui-shots/usage/.
#include "UsageActionsFixture.h"

#include "foundation/ports/VendorVersion.h"
#include "logpages/NSInfo.h"
#include "ui/kit/QuivenButton.h"
#include "ui/kit/table/QuivenTableView.h"
#include "ui/usage/ActionTableCell.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace usage_actions_test;
using quiven::ActionTableCell;

namespace {

// The items whose state the rules set, with the short names the expectations use.
const std::vector<std::pair<const char*, const char*>> kItems = {
    {"ContainerNameMenuItem", "name"},    {"ContainerPasswordMenuItem", "pwd"},     {"WriteProtectContainerMenuItem", "wp"},
    {"EjectContainerMenuItem", "eject"},  {"MountContainerMenuItem", "mount"},      {"DeleteContainerMenuItem", "delete"},
    {"SeparatorMenuItem", "sep"},         {"AttachContainerMenuItem", "attach"},    {"DetachContainerMenuItem", "detach"},
    {"WeakBindingContainerMenuItem", "wb"},
};

}  // namespace

// Drives the real cell: a test sets the modifier, clicks, waits for the menu to pop up and then
// compares the items' states as one string.
class UsageActionMenu : public UsageActionsFixture {
protected:
    UsageActionMenu()
    {
        // Set in the constructor so that it is in place before SetUp runs, and so that a derived
        // fixture can replace it in its own constructor.
        edit = addShared;
    }

    ActionTableCell* cellOf(const std::string& fguid, const std::string& nguid) const
    {
        // The table's rows follow containerOrder, so the index found here is also the row to ask
        // for. Device and container must both match.
        const auto& order = *usage().containerOrder;
        for (size_t row = 0; row < order.size(); ++row)
            if (order[row].nguid == nguid && order[row].device.deviceGUID == fguid) {
                const int at = usage().containerTableView->columnIndex(QStringLiteral("UsageActionColumn"));
                // Null when the view at that place is not an action cell; together with the null
                // below for an unknown container, callers need only one check.
                return dynamic_cast<ActionTableCell*>(usage().containerTableView->view(at, int(row)));
            }
        return nullptr;
    }
    // The cell's menu after a click.
    QMenu* click(ActionTableCell* cell)
    {
        // The menu appears only after the device refresh started by the click, so the click runs
        // inside popUpAfter, which hands back the menu that came up.
        return popUpAfter([&] { cell->actionButtonClicked(); });
    }
    // "name:VE pwd:Vd ...": V shown, E enabled, d disabled, h hidden (a hidden action cannot be
    // chosen, and Qt reports it disabled, whatever it would be once shown; the separator: shown
    // or not only).
    static std::string states(const ActionTableCell& cell)
    {
        return describeItems(
            kItems, [&](const char* id) { return cell.item(QString::fromLatin1(id)); },
            [](const QAction& i, const std::string& shortName) -> std::string {
                if (!i.isVisible())
                    return "h";
                // Reached only when visible: a separator has no useful enabled state, so it
                // reports V alone.
                if (shortName == "sep")
                    return "V";
                return i.isEnabled() ? "VE" : "Vd";
            });
    }
    // Every item carries the cell's device and container.
    static void expectGuids(const ActionTableCell& cell, const std::string& fguid, const std::string& nguid)
    {
        for (const auto& [id, shortName] : kItems) {
            const quiven::ActionMenuItem* i = cell.item(QString::fromLatin1(id));
            // Stops this helper at the first missing item, before the pointer is used. The calling
            // test itself goes on.
            ASSERT_NE(i, nullptr) << id;
            EXPECT_EQ(i->fguid(), fguid) << id;
            EXPECT_EQ(i->nguid(), nguid) << id;
        }
    }
};

TEST_F(UsageActionMenu, EachKindOfContainerAfterItsRefresh)
{
    struct Case {
        const char* what;
        const char* container;
        bool option;
        std::function<void()> before;
        const char* expected;
        std::optional<bool> force;
    };
    const std::string shared = guid(kDorvex, "Shared");
    ASSERT_FALSE(shared.empty());
    // The order matters, as no step is undone. Scratch and Shared are tested unheld before they
    // are attached to HOST-B, and the last case relies on the host added by the one before it. In
    // these cases force is true only for a writable container with Option held: Projects gives
    // false without the key and true with it, and read-only Shared gives false even with it.
    const Case cases[] = {
        {"attached, writable, no password, mounted", "Projects", false, {},
         "name:VE pwd:Vd wp:VE eject:VE mount:Vd delete:VE sep:h attach:h detach:h wb:h", false},
        {"the same with Option", "Projects", true, {},
         "name:VE pwd:Vd wp:VE eject:VE mount:Vd delete:VE sep:V attach:Vd detach:VE wb:VE", true},
        {"detached, nobody holds it, Option", "Scratch", true, {},
         "name:Vd pwd:Vd wp:Vd eject:Vd mount:VE delete:Vd sep:V attach:VE detach:Vd wb:VE", true},
        {"attached here with its own password", "Finance", false,
         [this] { attachTo(platform::iokit::defaultHostId(), "Finance"); },
         "name:VE pwd:VE wp:VE eject:VE mount:Vd delete:VE sep:h attach:h detach:h wb:h", false},
        {"read-only, nobody holds it, Option", "Shared", true, {},
         "name:Vd pwd:Vd wp:Vd eject:Vd mount:VE delete:Vd sep:V attach:VE detach:Vd wb:VE", false},
        {"writable, held by another host, Option", "Scratch", true,
         [this] {
             // The host has to be known before a container can be attached to it here; the seventh
             // case then uses it without adding it again.
             addHost("HOST-B", "Studio", 2);
             attachTo("HOST-B", "Scratch");
         },
         "name:Vd pwd:Vd wp:Vd eject:Vd mount:Vd delete:Vd sep:V attach:Vd detach:Vd wb:VE", true},
        {"read-only, held by another host, Option", "Shared", true, [this] { attachTo("HOST-B", "Shared"); },
         "name:Vd pwd:Vd wp:Vd eject:Vd mount:Vd delete:Vd sep:V attach:VE detach:Vd wb:VE", false},
    };
    ActionTableCell* last = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        // Refreshed after the step above and before the cell is looked up, so the table already
        // holds the new state when the click comes.
        refreshDevice();
        const std::string nguid = guid(kDorvex, c.container);
        ActionTableCell* cell = cellOf(kDorvex, nguid);
        ASSERT_NE(cell, nullptr);
        // Set both ways in every case, so Option held in one does not leak into the next.
        modifiers = c.option ? Qt::AltModifier : Qt::NoModifier;
        QMenu* menu = click(cell);
        ASSERT_EQ(menu, cell->menu());
        EXPECT_EQ(states(*cell), c.expected);
        EXPECT_EQ(cell->item("AttachContainerMenuItem")->force(), c.force);
        expectGuids(*cell, kDorvex, nguid);
        EXPECT_EQ(menu->objectName(), "actionMenu");
        // The menu is popped up inside the central widget, or in the window itself when it has
        // none.
        EXPECT_EQ(poppedIn, window()->centralWidget() ? window()->centralWidget() : window());
        last = cell;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->actionButton()->objectName(), "actionButton");
}

// A right click anywhere on a row opens that row's action menu, as its gear button does.
TEST_F(UsageActionMenu, ARightClickOnARowOpensItsActionMenu)
{
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(cell, nullptr);
    auto* table = usage().containerTableView;
    const auto& order = *usage().containerOrder;
    int row = -1;
    for (size_t r = 0; r < order.size(); ++r)
        if (order[r].nguid == projects)
            row = int(r);
    ASSERT_GE(row, 0);
    // The click lands in the name column, not on the gear button, to show that the whole row
    // answers.
    const int nameColumn = table->columnIndex(QStringLiteral("UsageContainerColumn"));
    // visualRect gives viewport coordinates, the same that indexAt and the event below expect, so
    // the point needs no conversion except for the global position.
    const QPoint at = table->visualRect(table->model()->index(row, nameColumn)).center();
    // Makes sure the point really hits the wanted row; otherwise a wrong menu could be blamed on
    // the click handling.
    ASSERT_EQ(table->indexAt(at).row(), row);
    QMenu* menu = popUpAfter([&] {
        // Sent to the viewport, where an item view receives its mouse and context menu events, and
        // with both the local and the global position filled in.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
    });
    ASSERT_NE(menu, nullptr);
    // The very same menu object as the button's, so the rules that set its items are shared and
    // not repeated for the right click.
    EXPECT_EQ(menu, cell->menu());
    expectGuids(*cell, kDorvex, projects);
}

TEST_F(UsageActionMenu, TheTogglesReadTheContainersSettings)
{
    // Read-only on, weak binding on.
    ASSERT_EQ(harness->control({{"op", "attach"}, {"device", kDorvex}, {"nsid", nsid(kDorvex, "Shared")}}).value("result", -1), 0);
    // The temporary item returned by item() lives until the end of this statement, long enough for
    // the handler that is given its raw pointer.
    usage().weakBindingMenuItemClicked(item(kDorvex, projects).get());
    // Refreshes on every poll, because the client learns of the changed setting only by reading
    // the containers again.
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        auto info = client->getNSInfoForContainer(kDorvex, projects);
        return info && info->wb && *info->wb != 0;
    }));
    modifiers = Qt::AltModifier;
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(click(cell), nullptr);
    auto* wb = cell->item("WeakBindingContainerMenuItem");
    // The two toggles show their state differently. Weak binding names what a click would do, so
    // "Disable" means it is on; write protection keeps the text "Read-Only" and uses a check mark.
    EXPECT_EQ(wb->text(), "Disable Weak Binding");
    EXPECT_FALSE(cell->item("WriteProtectContainerMenuItem")->isChecked());
    EXPECT_EQ(cell->item("WriteProtectContainerMenuItem")->text(), "Read-Only");

    ActionTableCell* sharedCell = cellOf(kDorvex, guid(kDorvex, "Shared"));
    ASSERT_NE(sharedCell, nullptr);
    ASSERT_NE(click(sharedCell), nullptr);
    // Shared is the opposite of Projects in both settings: checked as read-only and offering to
    // enable weak binding. That shows the items follow the container and not the last click.
    EXPECT_TRUE(sharedCell->item("WriteProtectContainerMenuItem")->isChecked());
    EXPECT_EQ(sharedCell->item("WeakBindingContainerMenuItem")->text(), "Enable Weak Binding");
    // Attached but read-only: no delete, rename or password; Attach would not force.
    EXPECT_EQ(states(*sharedCell), "name:Vd pwd:Vd wp:VE eject:Vd mount:Vd delete:Vd sep:V attach:Vd detach:VE wb:VE");
    // Option is still held here, so it is the read-only setting that keeps force off.
    EXPECT_EQ(sharedCell->item("AttachContainerMenuItem")->force(), false);
}

TEST_F(UsageActionMenu, AFaultedContainerCanOnlyBeDeleted)
{
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fault"}, {"device", kDorvex}, {"nsid", nsid(kDorvex, "Scratch")}})
                  .value("result", -1),
              0);
    // The fault is known to the client only after a refresh, so it is polled for before the menu
    // is opened.
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        return client->getFaultsForContainer(kDorvex, scratch).has_value();
    }));
    modifiers = Qt::AltModifier;
    ActionTableCell* cell = cellOf(kDorvex, scratch);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(click(cell), nullptr);
    // Only three items are looked for, so this test leaves the state of the others open. Option is
    // held because Attach is hidden without it.
    const std::string s = states(*cell);
    EXPECT_NE(s.find("delete:VE"), std::string::npos) << s;
    EXPECT_NE(s.find("attach:Vd"), std::string::npos) << s;
    EXPECT_NE(s.find("mount:Vd"), std::string::npos) << s;
}

TEST_F(UsageActionMenu, WithoutItsSettingsTheTogglesAreHiddenUntilAnotherContainerShowsThem)
{
    // The next readings of the container page leave both settings out of Projects.
    const auto nsinfos = client->getNSInfoForDevice(kDorvex);
    // The replacement page is built from the current readings, so the other containers keep their
    // true values and only Projects differs.
    ASSERT_TRUE(nsinfos);
    json page = json::object();
    for (const auto& [nguid, info] : nsinfos->nsinfos) {
        json entry = quiven::json::Coder<quiven::NSInfo>::encode(info);
        if (nguid == projects) {
            // Removing the keys is not the same as setting them to 0: the decoded settings are
            // then empty, which means unknown and not off.
            entry.erase("ro");
            entry.erase("wb");
        }
        page[nguid] = entry;
    }
    // The page stands in for 50 readings. That has to cover the refreshes of the wait below as
    // well as the one each click makes.
    ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "page"}, {"device", kDorvex}, {"lid", 0xD0}, {"text", page.dump()},
                                {"reads", 50}})
                  .value("result", -1),
              0);
    ASSERT_TRUE(waitUntil([&] {
        refreshDevice();
        auto info = client->getNSInfoForContainer(kDorvex, projects);
        // Both settings must be gone before the click, or the menu could still be built from the
        // earlier reading.
        return info && !info->ro && !info->wb;
    }));
    modifiers = Qt::AltModifier;
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(click(cell), nullptr);
    // Only wp and wb are hidden, since their state is unknown. The remaining items match what
    // Projects shows with Option held in the first test.
    EXPECT_EQ(states(*cell), "name:VE pwd:Vd wp:h eject:VE mount:Vd delete:VE sep:V attach:Vd detach:VE wb:h");

    // The same cell given another container sets every rule anew.
    cell->configure(client, std::string(kDorvex), scratch);
    ASSERT_NE(click(cell), nullptr);
    // wp goes from hidden to shown but disabled and wb from hidden to enabled, so no visibility
    // set for the previous container is left behind.
    EXPECT_EQ(states(*cell), "name:Vd pwd:Vd wp:Vd eject:Vd mount:VE delete:Vd sep:V attach:VE detach:Vd wb:VE");
    expectGuids(*cell, kDorvex, scratch);
}

TEST_F(UsageActionMenu, TheOptionKeyIsReadWhenTheMenuIsBuilt)
{
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(cell, nullptr);
    QMenu* menu = popUpAfter([&] {
        // Option is down at the moment of the click and up again before popUpAfter starts waiting,
        // so the two possible moments of reading it give different menus.
        modifiers = Qt::AltModifier;
        cell->actionButtonClicked();
        // Let go while the refresh runs.
        modifiers = Qt::NoModifier;
    });
    ASSERT_NE(menu, nullptr);
    // Had the key been read at the click, both items would be visible, as they are for Projects
    // when Option is held throughout.
    EXPECT_FALSE(cell->item("AttachContainerMenuItem")->isVisible());
    EXPECT_FALSE(cell->item("SeparatorMenuItem")->isVisible());
}

TEST_F(UsageActionMenu, WithoutAMainWindowTheClickShowsNothing)
{
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(cell, nullptr);
    // Takes away the window the menu would be shown in; the cell and its table still exist and can
    // be clicked.
    quiven::kit::setMainWindow(nullptr);
    // Counted before the click, so that the growth checked below shows a request made since then.
    const size_t reads = harness->requests().all().size();
    cell->actionButtonClicked();
    // The refresh still goes to the device.
    ASSERT_TRUE(waitUntil([&] { return harness->requests().all().size() > reads; }));
    // Another full refresh and the settling of the main queue give the click's own completion time
    // to run. Checking at once would find no menu merely because it was too early.
    refreshDevice();
    settleMain();
    EXPECT_TRUE(popped.empty());
    // Put back before the test ends, so that what runs afterwards finds a main window again.
    quiven::kit::setMainWindow(window());
}

TEST_F(UsageActionMenu, Pictures)
{
    prepareForPictures();
    ActionTableCell* cell = cellOf(kDorvex, projects);
    ASSERT_NE(cell, nullptr);
    // A point 4 pixels in from the button's left edge and at its lower edge, in the window's
    // coordinates. The pictures place the menu 160 pixels to the left of it.
    const QPoint at = cell->actionButton()->mapTo(window(), QPoint(4, cell->actionButton()->height()));
    menuPicture(click(cell), at - QPoint(160, 0), "action-menu");
    modifiers = Qt::AltModifier;
    // A second click on the same cell, so this picture has the additional items that Option
    // brings.
    menuPicture(click(cell), at - QPoint(160, 0), "action-menu-option");
}

// Firmware older than 1.3.0 on the desktop model, none known on the portable one.
class UsageActionMenuOldFirmware : public UsageActionMenu {
protected:
    UsageActionMenuOldFirmware()
    {
        // Replaces the edit set by the base fixture's constructor, which has already run, so
        // addShared does not apply in these tests.
        edit = [](json& s) {
            s["devices"][0]["fr"] = "1.2.9";
            s["devices"][0]["version"] = "quiven-dorvex-1-2.9-4120+R";
            s["devices"][1]["fr"] = "0.0.0";
            s["devices"][1]["version"] = "quiven-tessuk-0-0.0-1+R";
        };
    }
};

TEST_F(UsageActionMenuOldFirmware, TheTogglesAreDisabledAndWeakBindingNeedsOption)
{
    // wp and wb are the pieces of the states string to look for; the other items are not compared.
    struct Case {
        const char* fguid;
        const char* container;
        bool option;
        const char* wp;
        const char* wb;
    };
    // Without its firmware support a toggle is shown disabled and not hidden. Option still decides
    // whether the weak binding item appears at all: wb:h without the key, wb:Vd with it, on both
    // devices.
    const Case cases[] = {
        {kDorvex, "Projects", false, "wp:Vd", "wb:h"},
        {kDorvex, "Projects", true, "wp:Vd", "wb:Vd"},
        {kTessuk, "Travel", false, "wp:Vd", "wb:h"},
        {kTessuk, "Travel", true, "wp:Vd", "wb:Vd"},
    };
    // Makes sure the edited version reached the client: 1.2.9 is just below 1.3.0. Otherwise the
    // disabled toggles could have some other cause.
    EXPECT_LT(client->getDeviceVendorVersion(kDorvex), quiven::VendorVersion(1, 3, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.container) + (c.option ? " with Option" : ""));
        // The cases span two devices, so each refreshes the one whose container it is about to
        // click.
        refreshDevice(c.fguid);
        const std::string nguid = guid(c.fguid, c.container);
        ActionTableCell* cell = cellOf(c.fguid, nguid);
        ASSERT_NE(cell, nullptr);
        modifiers = c.option ? Qt::AltModifier : Qt::NoModifier;
        ASSERT_NE(click(cell), nullptr);
        const std::string s = states(*cell);
        // The whole string is added to the message, so a failure shows the state of every item and
        // not only the piece that was missing.
        EXPECT_NE(s.find(c.wp), std::string::npos) << s;
        EXPECT_NE(s.find(c.wb), std::string::npos) << s;
    }
}
