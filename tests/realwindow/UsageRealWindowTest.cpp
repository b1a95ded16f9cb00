// The Usage tab on a real X server: the usage bar's pop-over of every piece seen on the screen at
// its piece, with both devices, in a moved window, at scale 2 and on a screen smaller than the
// window.
#include "UtilityWindow.h"

#include <QtGui/QImage>

#include <algorithm>
#include <set>
#include <tuple>
#include <cstdlib>
#include <string>

namespace {

using quiven::test::Place;

std::string text(const Place& p)
{
    return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.w) + "x" + std::to_string(p.h);
}

class UsageRealWindow : public quiven::test::UtilityWindow {
protected:
    // The bar's pieces that have a width, left to right.
    std::vector<Place> pieces() const
    {
        std::vector<Place> all;
        for (const Place& p : find("BarPiece"))
            if (p.w > 0)
                all.push_back(p);
        std::sort(all.begin(), all.end(), [](const Place& a, const Place& b) { return a.x < b.x; });
        return all;
    }
    // The part of the screen that changed from `before` to `after`.
    static std::optional<Place> changed(const QImage& before, const QImage& after)
    {
        int left = after.width(), top = after.height(), right = -1, bottom = -1;
        for (int y = 0; y < after.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
            for (int x = 0; x < after.width(); ++x)
                if (a[x] != b[x]) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        }
        if (right < 0)
            return std::nullopt;
        return Place{left, top, right - left + 1, bottom - top + 1};
    }

    // Hovers every piece from outside the window and finds on the screen what the hover showed:
    // the pop-over's panel alone, centred above its piece an arrow's room away (below it where
    // the screen has no room above), on the screen, where the program says it put it.
    void checkPopovers(const std::string& where, int scale)
    {
        std::vector<Place> all;
        ASSERT_TRUE(waitFor([&] { return !(all = pieces()).empty(); })) << where << probeText();
        const int gap = 10 * scale;
        for (const Place& piece : all) {
            x.run("xdotool mousemove 0 " + std::to_string(x.height() - 1));
            ASSERT_TRUE(waitFor([&] { return find("PopoverView").empty(); })) << where;
            // Nothing else is still being drawn.
            settle();
            const QImage before = x.grab();
            hover(piece);
            std::vector<Place> panel;
            ASSERT_TRUE(waitFor([&] { return !(panel = find("PopoverView")).empty(); }, std::chrono::seconds(5)))
                << where << ": no pop-over for the piece at " << text(piece);
            settle();
            const QImage after = x.grab();
            const std::optional<Place> seen = changed(before, after);
            const std::string what = where + ": the piece at " + text(piece);
            ASSERT_TRUE(seen) << what << ": the pop-over is not on the screen";
            // One line (two with the device line) of text, and the grey panel: 100 by 50 or 75.
            EXPECT_EQ(seen->w, 100 * scale) << what << ", seen " << text(*seen);
            EXPECT_TRUE(seen->h == 50 * scale || seen->h == 75 * scale) << what << ", seen " << text(*seen);
            EXPECT_EQ(text(*seen), text(panel.front())) << what << ": not where the program put it";
            const bool above = seen->y + seen->h + gap == piece.y;
            const bool below = seen->y == piece.y + piece.h + gap && piece.y - gap - seen->h < 0;
            EXPECT_TRUE(above || below) << what << ", seen " << text(*seen);
            const bool atEdge = seen->x == 0 || seen->x + seen->w == x.width();
            EXPECT_TRUE(atEdge || std::abs(seen->cx() - piece.cx()) <= scale) << what << ", seen " << text(*seen);
            EXPECT_GE(seen->x, 0) << what;
            EXPECT_LE(seen->x + seen->w, x.width()) << what;
            EXPECT_GE(seen->y, 0) << what;
            EXPECT_LE(seen->y + seen->h, x.height()) << what;
            if (HasFailure())
                quiven::test::checkPicture(after, "real", "usage-popover-fault");
        }
    }
};

TEST_F(UsageRealWindow, EveryPiecesPopoverOpensAtItForBothDevicesAndInAMovedWindow)
{
    launch(1600, 1000);
    toMainWindow();
    checkPopovers("All Containers", 1);
    hover(pieces().front());
    ASSERT_TRUE(waitFor([&] { return !find("PopoverView").empty(); }));
    shoot("usage-popover");
    for (const char* device : {"Dorvex", "Tessuk"}) {
        chooseDevice("PopUpButton", device);
        checkPopovers(device, 1);
    }
    // The window moved by the window manager, as a person drags it.
    const auto main = mainWindow();
    ASSERT_TRUE(main && (*main)["active"].get<bool>());
    x.run("xdotool getactivewindow windowmove 40 300");
    ASSERT_TRUE(waitFor([&] {
        const auto moved = mainWindow();
        return moved && (*moved)["x"] != (*main)["x"] && (*moved)["y"] != (*main)["y"];
    })) << probeText();
    checkPopovers("moved window", 1);
}

// At scale 2 (each point two pixels), and on a screen smaller than the window.
TEST_F(UsageRealWindow, PopoversOpenAtTheirPiecesAtScaleTwo)
{
    launch(3200, 2000, {{"QT_SCALE_FACTOR", "2"}});
    toMainWindow();
    checkPopovers("scale 2", 2);
}

TEST_F(UsageRealWindow, PopoversOpenAtTheirPiecesOnAScreenSmallerThanTheWindow)
{
    launch(1024, 600);
    toMainWindow();
    checkPopovers("small screen", 1);
}

}  // namespace

namespace {

// Tab goes round every control of the Usage tab and the toolbar that takes the focus, and each one
// shows that it holds it: its part of the screen changes when the focus leaves it.
TEST_F(UsageRealWindow, TabMarksEveryControlItReaches)
{
    launch(1600, 1000);
    toMainWindow();
    ASSERT_TRUE(waitFor([&] { return probe()["focused"].contains("x"); })) << probeText();
    const auto focused = [&] {
        const Json f = probe()["focused"];
        return std::pair(f.value("class", std::string()) + " " + f.value("name", std::string()) + " “" +
                             f.value("text", std::string()) + "”",
                         Place{f.value("x", 0), f.value("y", 0), f.value("w", 0), f.value("h", 0)});
    };
    const auto changedPixels = [](const QImage& a, const QImage& b, const Place& r) {
        int count = 0;
        for (int y = std::max(0, r.y - 2); y < std::min(a.height(), r.y + r.h + 2); ++y)
            for (int x = std::max(0, r.x - 2); x < std::min(a.width(), r.x + r.w + 2); ++x)
                count += a.pixel(x, y) != b.pixel(x, y);
        return count;
    };
    // The first Tab leaves the control the program focused; from then on each stop is one the
    // keyboard moved to, until the round comes back to the first of them.
    // After a Tab: the focus has moved and the program has drawn it.
    const auto tabbed = [&] {
        const auto from = focused();
        key("Tab");
        EXPECT_TRUE(waitFor([&] {
            const auto to = focused();
            return to.first != from.first || to.second.x != from.second.x || to.second.y != from.second.y;
        })) << "the focus stayed on " << from.first;
        settle();
    };
    tabbed();
    auto [first, firstPlace] = focused();
    std::set<std::string> kinds;
    QImage held = x.grab();
    auto [name, place] = std::pair(first, firstPlace);
    for (int stop = 0; stop < 60; ++stop) {
        kinds.insert(name.substr(0, name.find(' ')));
        if (name.starts_with("quiven::QuivenTableView"))
            shoot("usage-focus-table");
        if (name.find("“Status”") != std::string::npos)
            shoot("usage-focus-segment");
        tabbed();
        const QImage left = x.grab();
        // A ring round a control of 18 points changes well over 40 pixels.
        EXPECT_GE(changedPixels(held, left, place), 40) << name << " shows no mark of its focus";
        held = left;
        std::tie(name, place) = focused();
        if (name == first && place.x == firstPlace.x && place.y == firstPlace.y)
            break;
    }
    EXPECT_EQ(name, first) << "Tab never came back round";
    for (const char* kind : {"quiven::kit::PopUpButton", "quiven::QuivenTableView", "QToolButton", "quiven::QuivenButton"})
        EXPECT_TRUE(kinds.count(kind)) << kind << " is not reached by Tab";
}

}  // namespace

namespace {

// The sheets and alerts of a container's row and of the device header, reached with the mouse
// and answered with the keyboard: the Rename sheet, the delete confirmation and an eject that
// fails, each pictured and checked for what is cut off.
TEST_F(UsageRealWindow, TheRowsSheetsAndAFailedEjectAreReachedAndAnswered)
{
    launch(1600, 1000);
    toMainWindow();

    fromGear("Archive", "Rename…");
    ASSERT_TRUE(waitFor([&] { return shown("Rename container “Archive”?").has_value(); })) << probeText();
    shoot("usage-rename-sheet");
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !shown("Rename container “Archive”?"); })) << probeText();

    fromGear("Archive", "Delete…");
    ASSERT_TRUE(waitFor([&] { return shown("Delete container “Archive” and remove its encryption key?").has_value(); }))
        << probeText();
    shoot("usage-delete-confirmation");
    // Cancel is the confirmation's default button: Return keeps the container.
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !shown("Delete container “Archive” and remove its encryption key?"); }))
        << probeText();
    EXPECT_TRUE(shown("Archive"));

    // The portable device refuses to shut its ports down.
    const std::string sim = QUIVEN_SIM_EXE;
    ASSERT_EQ(quiven::test::runCommand(sim + " inject fail --device 5A10C3E2D4B60002-00A0B1-0000DE0002 --selector 10 --status 6").status, 0);
    chooseDevice("PopUpButton", "Tessuk");
    std::vector<Place> disconnect;
    ASSERT_TRUE(waitFor([&] { return !(disconnect = find("QPushButton", "", "Disconnect")).empty(); })) << probeText();
    click(disconnect.front());
    std::vector<Place> ok;
    ASSERT_TRUE(waitFor([&] { return !(ok = find("QPushButton", "", "OK")).empty(); })) << probeText();
    shoot("usage-disconnect-confirmation");
    click(ok.front());
    ASSERT_TRUE(waitFor([&] {
        const Json now = probe();
        if (!now.is_object())
            return false;
        for (const Json& w : now["windows"])
            for (const Json& c : w["widgets"])
                if (c["text"].get<std::string>().starts_with("Device “Tessuk” could not be ejected. "))
                    return true;
        return false;
    }, std::chrono::seconds(30))) << (window("AlertDialog") ? (*window("AlertDialog"))["widgets"].dump() : probeText());
    shoot("usage-eject-failed");
    // Its one button, Cancel, is the default: Return closes it, and the device stays.
    key("Return");
    ASSERT_TRUE(waitFor([&] { return !window("AlertDialog"); })) << probeText();
    EXPECT_TRUE(shown("Tessuk"));
}

// A second computer attaches "Scratch" after this one's gear menu was opened on it: Mount then
// sends a plain attach, which the device refuses, and asks before taking the container; Cancel
// leaves it with the other computer, which keeps it attached.
TEST_F(UsageRealWindow, AMountAfterAnotherComputerAttachedTheContainerAsksFirst)
{
    launch(1600, 1000);
    toMainWindow();
    const std::string sim = QUIVEN_SIM_EXE, dorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
    ASSERT_EQ(quiven::test::runCommand(sim + " host add --hostid HOST-B --hostname Studio --device " + dorvex + " --port 2")
                  .status,
              0);
    const auto scratch = [&] {
        const Json state = Json::parse(quiven::test::runCommand(sim + " state").text, nullptr, false);
        for (const Json& d : state["devices"])
            if (d["fguid"] == dorvex)
                for (const Json& n : d["namespaces"])
                    if (n["name"] == "Scratch")
                        return n;
        return Json();
    };
    ASSERT_TRUE(scratch()["attached"].empty()) << scratch().dump();
    const std::string nsid = std::to_string(scratch()["nsid"].get<int>());
    std::optional<Place> gear;
    ASSERT_TRUE(waitFor([&] {
        const auto row = shown("Scratch");
        gear.reset();
        if (row)
            for (const Place& g : find("QuivenButton", "actionButton"))
                if (std::abs(g.cy() - row->cy()) < row->h)
                    gear = g;
        return gear.has_value();
    })) << probeText();
    click(*gear);
    std::vector<Place> mount;
    ASSERT_TRUE(waitFor([&] { return !(mount = find("QAction", "", "Mount")).empty(); })) << probeText();
    // The menu as it settled where it pops up.
    settle();
    ASSERT_TRUE(waitFor([&] { return !(mount = find("QAction", "", "Mount")).empty(); })) << probeText();
    shoot("usage-mount-menu");
    ASSERT_EQ(quiven::test::runCommand(sim + " attach --device " + dorvex + " --nsid " + nsid + " --host HOST-B").status, 0);
    click(mount.front());
    const std::string question =
        "A computer that is offline or no longer connected owns container \"Scratch\". Do you want to take ownership?";
    ASSERT_TRUE(waitFor([&] { return shown(question).has_value(); }, std::chrono::seconds(30))) << probeText();
    shoot("usage-mount-take-ownership");
    std::vector<Place> cancel;
    ASSERT_TRUE(waitFor([&] { return !(cancel = find("QPushButton", "", "Cancel")).empty(); })) << probeText();
    click(cancel.front());
    ASSERT_TRUE(waitFor([&] { return !shown(question); })) << probeText();
    EXPECT_EQ(scratch()["attached"], Json::array({"HOST-B"})) << scratch().dump();
}

}  // namespace

namespace {

// A row's action menu opened from the keyboard opens at the row, not wherever the pointer is:
// Space on the row's focused gear, and the Menu key on the table with the row selected. The
// device pop-up's list opens with its chosen entry highlighted.
TEST_F(UsageRealWindow, KeyboardMenusOpenAtTheirRowAndListsAtTheirChoice)
{
    launch(1600, 1000);
    toMainWindow();
    const auto away = [&] { x.run("xdotool mousemove 0 " + std::to_string(x.height() - 1)); };
    // The menu opened, once it settled: its window's place.
    const auto openMenu = [&]() -> std::optional<Place> {
        std::optional<Json> menu;
        if (!waitFor([&] { return !find("QAction", "", "Rename…").empty() && (menu = window("QMenu")); }))
            return std::nullopt;
        settle();
        menu = window("QMenu");
        return menu ? std::optional<Place>(Place{(*menu)["x"], (*menu)["y"], (*menu)["w"], (*menu)["h"]}) : std::nullopt;
    };
    const auto atGear = [](const Place& menu, const Place& gear) {
        return std::abs(menu.x - gear.x) <= 2 && std::abs(menu.y - (gear.y + gear.h + 1)) <= 2;
    };

    // Tab to the gear of a row, the pointer away from it: Space opens the menu below the gear.
    std::optional<Place> gear;
    ASSERT_TRUE(waitFor([&] { return (gear = gearOf("Finance")).has_value(); })) << probeText();
    away();
    bool onGear = false;
    for (int stop = 0; stop < 60 && !onGear; ++stop) {
        key("Tab");
        onGear = waitFor([&] { return probe()["focused"].value("name", std::string()) == "actionButton"; }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(onGear) << "Tab never reached a row's gear";
    const Json focused = probe()["focused"];
    const Place focusedGear{focused["x"], focused["y"], focused["w"], focused["h"]};
    key("space");
    std::optional<Place> menu = openMenu();
    ASSERT_TRUE(menu) << probeText();
    shoot("usage-keyboard-menu-space");
    EXPECT_TRUE(atGear(*menu, focusedGear)) << "the menu at " << menu->x << "," << menu->y << ", the gear at " << focusedGear.x
                                            << "," << focusedGear.y;
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !window("QMenu"); })) << probeText();

    // A row selected by a click on its size, the pointer away: the Menu key opens that row's menu
    // at its gear.
    std::vector<Place> size;
    ASSERT_TRUE(waitFor([&] { return !(size = find("", "", "2 TB")).empty(); })) << probeText();
    std::optional<Place> row;
    for (const Place& s : size)
        if (const auto g = gearOf("Finance"); g && std::abs(s.cy() - g->cy()) < s.h + 10)
            row = s;
    ASSERT_TRUE(row) << probeText();
    click(*row);
    away();
    settle();
    key("Menu");
    menu = openMenu();
    ASSERT_TRUE(menu) << probeText();
    shoot("usage-keyboard-menu-key");
    gear = gearOf("Finance");
    ASSERT_TRUE(gear);
    EXPECT_TRUE(atGear(*menu, *gear)) << "the menu at " << menu->x << "," << menu->y << ", the gear at " << gear->x << ","
                                      << gear->y;
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !window("QMenu"); })) << probeText();

    // The device pop-up's list: its chosen entry, All Containers, highlighted as it opens.
    std::vector<Place> button;
    ASSERT_TRUE(waitFor([&] { return !(button = find("PopUpButton")).empty(); })) << probeText();
    click(button.front());
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "", "Dorvex").empty(); })) << probeText();
    settle();
    // Where the click let go of the pointer, a hover could highlight another entry: what the
    // list shows is read before the pointer moves.
    std::string highlighted;
    waitFor([&] {
        const Json now = probe();
        for (const Json& w : now["windows"])
            for (const Json& c : w["widgets"])
                if (c["class"] == "QAction" && c.value("active", false))
                    highlighted = c["text"];
        return !highlighted.empty();
    }, std::chrono::seconds(3));
    shoot("usage-popup-list");
    EXPECT_EQ(highlighted, "All Containers") << probeText();
    key("Escape");
}

}  // namespace

namespace {

// The usage bar's pop-over goes when the pointer leaves its piece for the device pop-up above it,
// and when a menu opens while the pointer is still on the piece: it never stays over the pop-up
// or a menu.
TEST_F(UsageRealWindow, TheBarsPopoverClosesWhenThePointerLeavesOrAMenuOpens)
{
    launch(1600, 1000);
    toMainWindow();
    std::vector<Place> all;
    ASSERT_TRUE(waitFor([&] { return !(all = pieces()).empty(); })) << probeText();
    std::vector<Place> button;
    ASSERT_TRUE(waitFor([&] { return !(button = find("PopUpButton")).empty(); })) << probeText();

    // From the piece straight up to the device pop-up and a click on it.
    hover(all.front());
    ASSERT_TRUE(waitFor([&] { return !find("PopoverView").empty(); }, std::chrono::seconds(5))) << probeText();
    shoot("usage-popover-before-leaving");
    click(button.front());
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "", "Dorvex").empty(); })) << probeText();
    EXPECT_TRUE(waitFor([&] { return find("PopoverView").empty(); }, std::chrono::seconds(2))) << "the pop-over stayed";
    shoot("usage-popover-left-for-the-list");
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return find("QAction", "", "Dorvex").empty(); })) << probeText();

    // A row selected, the pointer back on a piece: the Menu key opens the row's menu, and the
    // pop-over closes although the pointer has not moved.
    std::vector<Place> size;
    ASSERT_TRUE(waitFor([&] { return !(size = find("", "", "20 TB")).empty(); })) << probeText();
    click(size.front());
    all = pieces();
    hover(all.front());
    ASSERT_TRUE(waitFor([&] { return !find("PopoverView").empty(); }, std::chrono::seconds(5))) << probeText();
    key("Menu");
    ASSERT_TRUE(waitFor([&] { return window("QMenu").has_value(); })) << probeText();
    EXPECT_TRUE(waitFor([&] { return find("PopoverView").empty(); }, std::chrono::seconds(2))) << "the pop-over stayed over the menu";
    shoot("usage-popover-closed-by-menu");
    key("Escape");
}

}  // namespace
