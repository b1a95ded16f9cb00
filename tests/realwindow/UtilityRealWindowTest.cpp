// quiven Utility on a real X server, used the way a person uses it: every tab with both devices
// inside the window, the Label tab's previews drawn and edited by a click, a new container made
// through the New Container sheet by keyboard, and the window on a large screen at scale 2 and on
// a screen smaller than itself. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include "support/DamagedLabel.h"

#include <QtGui/QImage>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <set>

namespace {

using quiven::test::Place;

constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class UtilityRealWindow : public quiven::test::UtilityWindow {
protected:
    Json tessuk() const
    {
        const Json state = Json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false);
        for (const Json& d : state["devices"])
            if (d["fguid"] == kTessuk)
                return d;
        return {};
    }
    int reloads() const { return tessuk()["label"].value("reloads", -1); }
    // The picture the portable device's label shows once its panel is done.
    std::string shownLabel() const
    {
        const std::string sim = QUIVEN_SIM_EXE;
        for (int i = 0; i < 8 && tessuk()["label"].value("drawing", true); ++i)
            quiven::test::runCommand(sim + " jobs tick --ms 1");
        quiven::test::runCommand(sim + " label --device " + kTessuk + " --out " + dir + "/label.pgm");
        return fileText(dir + "/label.pgm");
    }
    static bool inside(const Place& inner, const Place& outer)
    {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    }
    // Each shown widget of the class as it draws itself (the program's own drawing, as offscreen
    // pictures are made), beside its place on the screen.
    std::vector<std::pair<Place, QImage>> drawnByThemselves(const std::string& cls)
    {
        std::ofstream(dir + "/probe.json.grab") << cls;
        std::vector<std::pair<Place, QImage>> out;
        waitFor([&] {
            out.clear();
            const Json p = probe();
            if (p.is_object())
                for (const Json& w : p["windows"])
                    for (const Json& c : w["widgets"])
                        if (c.contains("grab") && isClass(c, cls))
                            out.emplace_back(Place{c["x"], c["y"], c["w"], c["h"]},
                                             QImage(QString::fromStdString(c["grab"].get<std::string>())));
            return !out.empty();
        });
        return out;
    }
    // How far the screen's part is from the widget's own drawing, over the drawing's opaque pixels
    // in blocks of 4 x 4 (a small shift or a smoothed edge counts for little): the share of blocks
    // whose colour differs by more than a quarter of the range.
    static double differingShare(const QImage& screen, const Place& at, const QImage& drawn)
    {
        const QImage part = screen.copy(at.x, at.y, at.w, at.h).convertToFormat(QImage::Format_ARGB32);
        const QImage own = drawn.scaled(part.size()).convertToFormat(QImage::Format_ARGB32);
        int blocks = 0, differing = 0;
        for (int by = 0; by + 4 <= part.height(); by += 4)
            for (int bx = 0; bx + 4 <= part.width(); bx += 4) {
                int sum[2][3] = {}, opaque = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        const QRgb a = part.pixel(x, y), b = own.pixel(x, y);
                        if (qAlpha(b) < 255)
                            continue;
                        ++opaque;
                        const int ca[3] = {qRed(a), qGreen(a), qBlue(a)}, cb[3] = {qRed(b), qGreen(b), qBlue(b)};
                        for (int c = 0; c < 3; ++c) {
                            sum[0][c] += ca[c];
                            sum[1][c] += cb[c];
                        }
                    }
                if (opaque < 8)
                    continue;
                ++blocks;
                int worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(sum[0][c] - sum[1][c]) / opaque);
                differing += worst > 64;
            }
        return blocks ? double(differing) / blocks : 1.0;
    }
    // The colours in the part of the picture (every second pixel).
    static size_t colours(const QImage& image, const Place& part)
    {
        std::set<QRgb> seen;
        for (int y = part.y; y < part.y + part.h; y += 2)
            for (int x = part.x; x < part.x + part.w; x += 2)
                seen.insert(image.pixel(x, y));
        return seen.size();
    }
};

// Started before the stand-in daemon, the program finds its devices when it comes, loses them
// when it goes, and finds them again with the next one.
TEST_F(UtilityRealWindow, TheDevicesOfALateDaemonComeAndGoWithIt)
{
    daemonAfterProgram = true;
    launch(1600, 1000);
    toMainWindow();
    // A container of each device in the usage table, or the view that says none is there.
    const auto showsDevices = [&] { return !find("", "", "Archive").empty() && !find("", "", "Travel").empty(); };
    const auto showsNone = [&] { return !find("NoDeviceConnectedView").empty() && find("", "", "Archive").empty() && find("", "", "Travel").empty(); };
    EXPECT_TRUE(showsNone()) << probeText();
    shoot("late-daemon-before");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(waitFor(showsDevices)) << probeText();
    shoot("late-daemon-come");
    sim.stop();
    ASSERT_TRUE(waitFor(showsNone)) << probeText();
    shoot("late-daemon-gone");
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(waitFor(showsDevices)) << probeText();
    shoot("late-daemon-back");
    EXPECT_TRUE(utility.running());
}

// Among several devices, Locate's answer names the device chosen in the Status tab.
TEST_F(UtilityRealWindow, LocateAmongSeveralDevicesNamesTheChosenOne)
{
    launch(1600, 1000);
    toMainWindow();
    showTab(2);
    ASSERT_TRUE(waitFor([&] { return !find("StatusController").empty(); }));
    chooseDevice("PopUpButton", "Tessuk");
    std::vector<Place> locate;
    ASSERT_TRUE(waitFor([&] { return !(locate = find("QPushButton", "", "Locate")).empty(); })) << probeText();
    click(locate.front());
    // The answer is a tool tip, a window of its own whose text the probe does not list (the
    // widget test reads it); the picture shows it under the button.
    ASSERT_TRUE(waitFor([&] { return window("QTipLabel").has_value(); })) << probeText();
    shoot("status-locate-tessuk");
}

TEST_F(UtilityRealWindow, EveryTabShowsBothDevicesInsideTheWindow)
{
    launch(1600, 1000);
    toMainWindow();
    shoot("usage");
    showTab(2);
    ASSERT_TRUE(waitFor([&] { return !find("StatusController").empty(); }));
    shoot("status-all-devices");
    for (const auto& [device, picture] : {std::pair{"Dorvex", "status-dorvex"}, std::pair{"Tessuk", "status-tessuk"}}) {
        chooseDevice("PopUpButton", device);
        shoot(picture);
    }
    // The portable device's rows: each value as tall as its name beside it, one size of text.
    for (const auto& [name, value] : {std::pair{"Rud evu", "North"}, std::pair{"Find My", "Connected"}}) {
        std::vector<Place> names, values;
        ASSERT_TRUE(waitFor([&] { return !(names = find("", "", name)).empty() && !(values = find("", "", value)).empty(); }))
            << name << probeText();
        EXPECT_EQ(values.front().h, names.front().h) << name << " beside " << value;
    }
    showTab(3);
    ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty(); }));
    shoot("label-dorvex");
}

// The portable device's saved label grids and declaration do not read (every fifth byte flipped
// in the stand-in's saved state): the Label tab says so above what it can still show, its style
// tiles inside their list and apart, the heading whole; on a large and on a small screen.
class DamagedLabelGrids : public UtilityRealWindow {
protected:
    void road(int width, int height, const std::string& name)
    {
        prepareRoot = [this](const std::string& root) {
            // A first run saves the scenario's state, grids included; the damage is done to that.
            quiven::test::SimDaemon first;
            const std::string line = first.start(QUIVEN_SIM_EXE, {"--root", root, "--scenario", scenario});
            ASSERT_NE(line.find("listening on"), std::string::npos) << line;
            first.stop();
            ASSERT_GE(quiven::test::damageLabelResources(root + "/state.json", kTessuk), 2);
        };
        launch(width, height);
        toMainWindow();
        showTab(3);
        ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty(); }));
        chooseDevice("PopUpButton", "Tessuk");
        const std::string notice = "Some label layouts saved on this device could not be read and are not shown.";
        ASSERT_TRUE(waitFor([&] { return shown(notice).has_value(); })) << probeText();
        std::vector<Place> tiles, list;
        ASSERT_TRUE(waitFor([&] { return !find("EPDLayoutView").empty() && find("", "styleList").size() == 1; }))
            << probeText();
        shoot(name);
        tiles = find("EPDLayoutView");
        list = find("", "styleList");
        ASSERT_EQ(list.size(), 1u);
        for (const Place& tile : tiles)
            EXPECT_TRUE(inside(tile, list.front())) << tile.x << "," << tile.y << " " << tile.w << "x" << tile.h;
        for (size_t i = 0; i < tiles.size(); ++i)
            for (size_t j = i + 1; j < tiles.size(); ++j)
                EXPECT_TRUE(tiles[i].y + tiles[i].h <= tiles[j].y || tiles[j].y + tiles[j].h <= tiles[i].y)
                    << "tiles " << i << " and " << j << " overlap";
        for (const Place& heading : find("", "stylesHeading"))
            EXPECT_TRUE(inside(heading, list.front()));
        // Another style is still there to choose: its grids come into the editor area, and the
        // device can be given them.
        std::vector<Place> tile;
        ASSERT_TRUE(waitFor([&] { return !(tile = find("QLabel", "", "Capacity")).empty(); })) << probeText();
        click(tile.front());
        ASSERT_TRUE(waitFor([&] { return !find("EPDGridContainerView").empty(); })) << probeText();
        shoot(name + "-style");
        const Place area = find("", "gridArea").front();
        for (const Place& preview : find("EPDGridContainerView"))
            EXPECT_TRUE(inside(preview, area));
        EXPECT_EQ(find("QPushButton", "", "Update Device").size(), 1u);
    }
};

TEST_F(DamagedLabelGrids, AreToldAndTheTabStaysLaidOut) { road(1600, 1000, "label-damaged-grids"); }

TEST_F(DamagedLabelGrids, AreToldAndTheTabStaysLaidOutOnASmallScreen) { road(1024, 600, "label-damaged-grids-small"); }

// The portable device's set-up sheet, shown and left alone, paints nothing but its focused
// field's blinking cursor (and the widgets under it).
TEST_F(UtilityRealWindow, TheSetUpSheetAtRestPaintsOnlyItsCursor)
{
    launch(1600, 1000);
    ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); })) << probeText();
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !find("", "onboardingView").empty(); })) << probeText();
    shoot("setup-sheet");
    // Twelve of the program's reports (three seconds at its pace) at rest.
    const Json before = afterReports(1)["paints"];
    const Json now = afterReports(12);
    ASSERT_TRUE(now.is_object()) << "the program stopped reporting";
    std::set<std::string> underCursor;
    for (const Json& cls : now["focus"])
        underCursor.insert(cls.get<std::string>());
    ASSERT_TRUE(underCursor.count("QLineEdit")) << now["focus"].dump();
    for (const auto& [cls, count] : now["paints"].items())
        if (!underCursor.count(cls)) {
            EXPECT_EQ(count, before.value(cls, Json(0))) << cls << " painted while nothing changed";
        }
}

}  // namespace

namespace {

// The previews in reading order: Ejected, Locked, Active, Lost.
std::vector<Place> inReadingOrder(std::vector<Place> all)
{
    std::sort(all.begin(), all.end(), [](const Place& a, const Place& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
    return all;
}

TEST_F(UtilityRealWindow, LabelPreviewsAreDrawnAndAnEditReachesTheDevice)
{
    launch(1600, 1000);
    toMainWindow();
    showTab(3);
    ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty(); }));
    chooseDevice("PopUpButton", "Tessuk");
    std::vector<Place> previews;
    ASSERT_TRUE(waitFor([&] { return (previews = find("EPDGridContainerView")).size() == 4; })) << probeText();
    previews = inReadingOrder(previews);
    // The previews fade in once their views are placed: the screen is taken again until it shows
    // them (or the wait ends, and the checks below say what is missing). Their places are read
    // again each time, as the page may still move them while it settles on a loaded machine.
    QImage screen;
    const auto paper = [&](const Place& p) { return (screen.pixel(p.x + 2, p.y + p.h - 3) | 0xff000000u) == 0xffffffffu; };
    waitFor([&] {
        if (auto now = find("EPDGridContainerView"); now.size() == 4)
            previews = inReadingOrder(std::move(now));
        screen = shoot("label-tessuk");
        return std::all_of(previews.begin(), previews.end(), paper);
    });
    const Place window{(*mainWindow())["x"], (*mainWindow())["y"], (*mainWindow())["w"], (*mainWindow())["h"]};
    for (const Place& p : previews) {
        EXPECT_TRUE(inside(p, window)) << p.x << "," << p.y;
        // A label drawn: white paper and black print, not one dark box.
        EXPECT_GE(colours(screen, p), 2u) << p.x << "," << p.y;
        EXPECT_EQ(screen.pixel(p.x + 2, p.y + p.h - 3) | 0xff000000u, 0xffffffffu) << p.x << "," << p.y;
    }
    // What the screen shows of each preview is what the preview draws by itself.
    const auto own = drawnByThemselves("EPDGridContainerView");
    ASSERT_EQ(own.size(), 4u) << probeText();
    screen = x.grab();
    for (size_t i = 0; i < own.size(); ++i) {
        const auto& [at, drawn] = own[i];
        ASSERT_FALSE(drawn.isNull()) << at.x << "," << at.y;
        drawn.save(QString::fromStdString((quiven::test::uiShotsFolder("real") / ("label-preview-own-" + std::to_string(i) + ".png")).string()));
        EXPECT_LE(differingShare(screen, at, drawn), 0.05) << "the screen differs from the preview's own drawing at " << at.x << "," << at.y;
    }
    // Another style shown and the device's own again: still four previews in two columns and one
    // pair of buttons, nothing left over from the switch.
    for (const char* style : {"Minimal", "Device"}) {
        std::vector<Place> tile;
        ASSERT_TRUE(waitFor([&] { return !(tile = find("QLabel", "", style)).empty(); })) << style;
        click(tile.front());
        settle();
        ASSERT_TRUE(waitFor([&] { return find("EPDGridContainerView").size() == 4; })) << style;
        const QImage shown = shoot(std::string("label-style-") + style);
        std::set<int> columns;
        for (const Place& p : find("EPDGridContainerView")) {
            columns.insert(p.x);
            EXPECT_GE(colours(shown, p), 2u) << style;
        }
        EXPECT_EQ(columns.size(), 2u) << style;
        EXPECT_EQ(find("QPushButton", "", "Update Device").size(), 1u) << style;
        EXPECT_EQ(find("QPushButton", "", "Revert Changes").size(), 1u) << style;
    }
    const int reloadsBefore = reloads();
    const std::string labelBefore = shownLabel();
    // A click on the active label's state text opens its text editor (where the preview is now).
    ASSERT_TRUE(waitFor([&] { return (previews = find("EPDGridContainerView")).size() == 4; })) << probeText();
    const Place active = inReadingOrder(previews)[2];
    click(active.x + active.w * 62 / 100, active.y + active.h * 20 / 100);
    std::vector<Place> editor, fields;
    ASSERT_TRUE(waitFor([&] { return !(editor = find("EPDTextEditorMenuView")).empty(); })) << probeText();
    for (const Place& f : find("QLineEdit"))
        if (inside(f, editor.front()))
            fields.push_back(f);
    ASSERT_EQ(fields.size(), 1u) << probeText();
    // It opens for typing: the focus in its field, not on its Change All checkbox.
    ASSERT_TRUE(waitFor([&] { return probe()["focused"].value("class", std::string()) == "QLineEdit"; }))
        << probe()["focused"].dump();
    const Json focused = probe()["focused"];
    EXPECT_EQ((Place{focused["x"], focused["y"], focused["w"], focused["h"]}.x), fields.front().x);
    shoot("label-text-editor");
    click(fields.front());
    key("ctrl+a");
    type("Road Test");
    key("Return");
    ASSERT_TRUE(waitFor([&] { return find("EPDTextEditorMenuView").empty(); }));
    std::vector<Place> update;
    ASSERT_TRUE(waitFor([&] { return !(update = find("QPushButton", "updateButton")).empty(); }));
    shoot("label-edited");
    click(update.front());
    // The device reloads its label, and once its panel is done it shows what it did not before.
    ASSERT_TRUE(waitFor([&] { return reloads() > reloadsBefore; }, std::chrono::seconds(30)));
    EXPECT_NE(shownLabel(), labelBefore);
    shoot("label-updated");
    // What the device's own panel shows now, beside the screen's pictures.
    const std::string panel = (quiven::test::uiShotsFolder("real") / "label-device-panel.png").string();
    EXPECT_EQ(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " label --device " + kTessuk + " --out " + panel).status, 0);
}

TEST_F(UtilityRealWindow, NewContainerSheetIsFilledByKeyboard)
{
    launch(1600, 1000);
    toMainWindow();
    std::vector<Place> plus;
    ASSERT_TRUE(waitFor([&] { return !(plus = find("QPushButton", "", "+")).empty(); })) << probeText();
    click(plus.front());
    // The sheet fades in: on a loaded machine a click during the fade, or keys sent before the
    // focus moved, land elsewhere. The name is typed once its field has the focus, and read back.
    std::vector<Place> name;
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return !(name = find("QLineEdit", "nameField")).empty(); })) << probeText();
        click(name.front());
        focused = waitFor([&] { return probe()["focused"].value("name", std::string()) == "nameField"; },
                          std::chrono::seconds(3));
    }
    ASSERT_TRUE(focused) << "the name field took no focus" << probeText();
    type("Quarterly");
    ASSERT_TRUE(waitFor([&] { return !find("QLineEdit", "nameField", "Quarterly").empty(); })) << probeText();
    key("Tab");
    key("ctrl+a");
    type("1");
    shoot("new-container-sheet");
    std::vector<Place> create;
    ASSERT_TRUE(waitFor([&] { return !(create = find("QPushButton", "provisionButton")).empty(); }));
    click(create.front());
    ASSERT_TRUE(waitFor([&] { return find("QLineEdit", "nameField").empty(); }, std::chrono::seconds(30))) << probeText();
    // Its row in the Usage table, beside the others.
    ASSERT_TRUE(waitFor([&] { return !find("TableCellTextField", "", "Quarterly").empty(); }, std::chrono::seconds(30)))
        << probeText();
    shoot("new-container-created");
}

// The menu bar's Devices menu lists both devices; the pointer on one opens its submenu with every
// item's title, the portable model's radio items at its end.
TEST_F(UtilityRealWindow, TheDevicesMenuOpensEachDevicesSubmenu)
{
    launch(1600, 1000);
    toMainWindow();
    std::vector<Place> devices;
    ASSERT_TRUE(waitFor([&] { return !(devices = find("QAction", "mainMenuDevicesItem")).empty(); })) << probeText();
    click(devices.front());
    std::vector<Place> tessuk;
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "", "Dorvex").empty() && !(tessuk = find("QAction", "", "Tessuk")).empty(); }))
        << probeText();
    hover(tessuk.front());
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "DeviceCaptureMenuItem", "Capture Diagnostic Logs…").empty(); }))
        << probeText();
    for (const char* title : {"Rename…", "Rescan for Containers", "Generate Diagnostic Core…", "Restart Bluetooth…",
                              "Disconnect Tracking…", "Reset Sound"})
        EXPECT_FALSE(find("QAction", "", title).empty()) << title;
    shoot("devices-menu-tessuk");
    key("Escape");
    key("Escape");
}

// The window on screen with its title bar within reach: on a large screen at scale 2, and on
// screens with less room than the window (1024 x 600, and 1600 x 1000 at scale 2), where the window
// takes the room there is and the tab's content scrolls, down to the Label tab's Update Device.
class WindowPlacement : public UtilityRealWindow {
protected:
    void checkOnScreen(int width, int height, int scale, const std::string& picture)
    {
        launch(width, height, {{"QT_SCALE_FACTOR", std::to_string(scale)}});
        toMainWindow();
        // The window manager framing the window moves it: its place once it is still.
        const std::optional<Json> main = stillWindow("QMainWindow");
        ASSERT_TRUE(main) << probeText();
        const Place frame = frameOf(*main);
        // The whole frame on the screen: title bar, content and bottom edge.
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.w, width);
        EXPECT_LE(frame.y + frame.h, height) << "the window's bottom is off the screen";
        // The content keeps its size, 785 points wide, and the window is as wide; where the
        // content scrolls in height, the window is as much wider as the scroll bar takes, or the
        // bar takes the little room a screen lacks for it from the content's margin: the content
        // never scrolls sideways by a few points under a second bar.
        const std::vector<Place> content = find("MainViewController");
        ASSERT_EQ(content.size(), 1u) << probeText();
        const auto area = find("QScrollArea", "mainContentScrollArea");
        ASSERT_EQ(area.size(), 1u) << probeText();
        std::optional<Place> viewport;
        for (const Place& v : find("QWidget", "qt_scrollarea_viewport"))
            if (v.x == area.front().x && v.y == area.front().y)
                viewport = v;
        ASSERT_TRUE(viewport) << probeText();
        const bool scrolls = content.front().h > viewport->h;
        if (!scrolls) {
            EXPECT_EQ((*main)["w"], 785 * scale);
            EXPECT_EQ(content.front().w, 785 * scale);
        } else {
            EXPECT_GT((*main)["w"].get<int>(), 785 * scale);
            EXPECT_GE(content.front().w, 771 * scale);
            EXPECT_LE(content.front().w, 785 * scale);
        }
        EXPECT_EQ(content.front().w, viewport->w) << "the content scrolls sideways";
        EXPECT_EQ(viewport->h, area.front().h) << "a bar below the content";
        // The toolbar below the menu bar, its tab control drawn whole, and the content below both.
        const auto menu = find("QMenuBar"), toolbar = find("QToolBar"), tabs = find("SegmentedControl");
        ASSERT_EQ(menu.size(), 1u);
        ASSERT_EQ(toolbar.size(), 1u);
        ASSERT_EQ(tabs.size(), 1u);
        EXPECT_GE(toolbar.front().y, menu.front().y + menu.front().h) << "the toolbar lies over the menu bar";
        EXPECT_GE(area.front().y, toolbar.front().y + toolbar.front().h) << "the content lies over the toolbar";
        EXPECT_TRUE(inside(tabs.front(), toolbar.front())) << "tab control " << tabs.front().y << "+" << tabs.front().h
                                                           << " in toolbar " << toolbar.front().y << "+" << toolbar.front().h;
        shoot(picture);
    }

    // The Label tab's edit of the portable device's active label sent with the mouse: the text
    // editor typed into as it opens, the content scrolled by the wheel until Update Device is in
    // sight, and a click on it.
    void updateLabelByMouse(const std::string& picture)
    {
        std::vector<Place> tabs;
        ASSERT_TRUE(waitFor([&] { return !(tabs = find("QToolButton", "", "Label")).empty(); })) << probeText();
        click(tabs.front());
        ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty(); })) << probeText();
        chooseDevice("PopUpButton", "Tessuk");
        std::vector<Place> previews;
        ASSERT_TRUE(waitFor([&] { return (previews = find("EPDGridContainerView")).size() == 4; })) << probeText();
        settle();
        ASSERT_TRUE(waitFor([&] { return (previews = find("EPDGridContainerView")).size() == 4; })) << probeText();
        const Place active = inReadingOrder(previews)[2];
        // What the scroll area shows: its viewport, the area's own place without its bars.
        Place area;
        for (const Place& v : find("QWidget", "qt_scrollarea_viewport"))
            if (v.x == find("QScrollArea", "mainContentScrollArea").front().x && v.y == find("QScrollArea", "mainContentScrollArea").front().y)
                area = v;
        ASSERT_GT(area.w, 0) << probeText();
        ASSERT_TRUE(inside(Place{active.x, active.y, active.w, active.h / 2}, area)) << "the active label is out of sight";
        click(active.x + active.w * 62 / 100, active.y + active.h * 20 / 100);
        ASSERT_TRUE(waitFor([&] { return !find("EPDTextEditorMenuView").empty(); })) << probeText();
        ASSERT_TRUE(waitFor([&] { return probe()["focused"].value("class", std::string()) == "QLineEdit"; }))
            << probe()["focused"].dump();
        key("ctrl+a");
        type("Small Screen");
        key("Return");
        ASSERT_TRUE(waitFor([&] { return find("EPDTextEditorMenuView").empty(); }));
        const int reloadsBefore = reloads();
        // The wheel over the content moves it up until the button is in the window and on the screen.
        const Place screen{0, 0, x.width(), x.height()};
        std::vector<Place> update;
        hover(Place{area.x + 20, area.y + area.h / 2, 0, 0});
        for (int turn = 0; turn < 40; ++turn) {
            ASSERT_TRUE(waitFor([&] { return !(update = find("QPushButton", "updateButton")).empty(); })) << probeText();
            if (inside(update.front(), area) && inside(update.front(), screen))
                break;
            x.run("xdotool click 5");
            settle();
        }
        ASSERT_TRUE(inside(update.front(), area) && inside(update.front(), screen))
            << "Update Device at " << update.front().x << "," << update.front().y << " is out of reach";
        const auto revert = find("QPushButton", "revertButton");
        ASSERT_EQ(revert.size(), 1u);
        EXPECT_TRUE(inside(revert.front(), area));
        shoot(picture + "-label-scrolled");
        click(update.front());
        ASSERT_TRUE(waitFor([&] { return reloads() > reloadsBefore; }, std::chrono::seconds(30))) << probeText();
        shoot(picture + "-label-updated");
    }
};

TEST_F(WindowPlacement, OnALargeScreenAtScaleTwo) { checkOnScreen(3200, 2000, 2, "scale-2"); }

TEST_F(WindowPlacement, OnAScreenSmallerThanTheWindow)
{
    checkOnScreen(1024, 600, 1, "small-screen");
    updateLabelByMouse("small-screen");
}

TEST_F(WindowPlacement, AtScaleTwoOnAScreenSmallerThanTheWindow)
{
    checkOnScreen(1600, 1000, 2, "scale-2-small");
    updateLabelByMouse("scale-2-small");
}

}  // namespace
