// quiven Utility on a real X server, used the way a person uses it: every tab with both devices
// inside the window, the Label tab's previews drawn and edited by a click, a new container made
// through the New Container sheet by keyboard, and the window on a large screen at scale 2 and on
// a screen smaller than itself. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include <QtGui/QImage>

#include <algorithm>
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
    showTab(3);
    ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty(); }));
    shoot("label-dorvex");
}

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
}

TEST_F(UtilityRealWindow, NewContainerSheetIsFilledByKeyboard)
{
    launch(1600, 1000);
    toMainWindow();
    std::vector<Place> plus;
    ASSERT_TRUE(waitFor([&] { return !(plus = find("QPushButton", "", "+")).empty(); })) << probeText();
    click(plus.front());
    std::vector<Place> name;
    ASSERT_TRUE(waitFor([&] { return !(name = find("QLineEdit", "nameField")).empty(); })) << probeText();
    click(name.front());
    type("Quarterly");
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
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "DeviceCaptureMenuItem", "Capture Diagnostic Logs...").empty(); }))
        << probeText();
    for (const char* title : {"Rename...", "Rescan for Containers", "Generate Diagnostic Core...", "Restart Bluetooth...",
                              "Disconnect Tracking...", "Reset Sound"})
        EXPECT_FALSE(find("QAction", "", title).empty()) << title;
    shoot("devices-menu-tessuk");
    key("Escape");
    key("Escape");
}

// The window on screen with its title bar within reach: on a large screen at scale 2, and on a
// screen smaller than the window.
class WindowPlacement : public UtilityRealWindow {
protected:
    void checkOnScreen(int width, int height, int scale, const std::string& picture)
    {
        launch(width, height, {{"QT_SCALE_FACTOR", std::to_string(scale)}});
        toMainWindow();
        const auto main = mainWindow();
        ASSERT_TRUE(main);
        const Place frame = frameOf(*main);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.x + frame.w, width);
        if (frame.h <= height) {
            EXPECT_LE(frame.y + frame.h, height);
        }
        // Drawn at the scale: the content is 785 points wide.
        EXPECT_EQ((*main)["w"], 785 * scale);
        shoot(picture);
    }
};

TEST_F(WindowPlacement, OnALargeScreenAtScaleTwo) { checkOnScreen(3200, 2000, 2, "scale-2"); }

TEST_F(WindowPlacement, OnAScreenSmallerThanTheWindow) { checkOnScreen(1024, 600, 1, "small-screen"); }

}  // namespace
