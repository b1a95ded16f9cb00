// The windows and sheets the utility opens on its everyday roads, on screens with less room than
// the main window (1024 x 600, and 1600 x 1000 at scale 2): each whole on the screen with its
// title bar, and every button it shows inside it and on the screen, so that a mouse reaches them.
// Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include <cstdlib>

namespace {

using quiven::test::Place;

struct SmallScreen {
    int width, height, scale;
    const char* picture;
};

class SmallScreenWindows : public quiven::test::UtilityWindow, public ::testing::WithParamInterface<SmallScreen> {
protected:
    void SetUp() override
    {
        const SmallScreen s = GetParam();
        launch(s.width, s.height, {{"QT_SCALE_FACTOR", std::to_string(s.scale)}});
        toMainWindow();
    }
    static bool inside(const Place& inner, const Place& outer)
    {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
    }
    // The shown window other than the main window and its menus, once it is still.
    std::optional<Json> other() const
    {
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"])
                if (!isClass(w, "QMainWindow") && w["class"].get<std::string>().find("Menu") == std::string::npos)
                    return stillWindow(w["class"]);
        return std::nullopt;
    }
    // The window whole on the screen and each of its shown buttons inside it (the main window's:
    // inside what its content's scroll area shows); its picture.
    void checkReach(const std::string& what, bool mainWindow = false)
    {
        const SmallScreen s = GetParam();
        const std::optional<Json> w = mainWindow ? stillWindow("QMainWindow") : other();
        ASSERT_TRUE(w) << what << ": " << probeText();
        const Place frame = frameOf(*w);
        const Place screen{0, 0, s.width, s.height};
        EXPECT_TRUE(inside(frame, screen)) << what << ": the frame " << frame.x << "," << frame.y << " " << frame.w << "x"
                                           << frame.h << " is not whole on the screen";
        Place inner{(*w)["x"], (*w)["y"], (*w)["w"], (*w)["h"]};
        for (const Json& c : (*w)["widgets"])
            if (mainWindow && c["name"] == "qt_scrollarea_viewport" && inner.w == (*w)["w"].get<int>())
                inner = Place{c["x"], c["y"], c["w"], c["h"]};
        for (const Json& c : (*w)["widgets"]) {
            const std::string cls = c["class"];
            // (The main window's toolbar and menus are the main window's own test's.)
            if (cls.find("Button") == std::string::npos || cls == "QToolButton" || (mainWindow && !inside(Place{c["x"], c["y"], 1, 1}, inner)))
                continue;
            const Place b{c["x"], c["y"], c["w"], c["h"]};
            EXPECT_TRUE(inside(b, inner) && inside(b, screen))
                << what << ": " << cls << " \"" << c["text"].get<std::string>() << "\" at " << b.x << "," << b.y << " " << b.w
                << "x" << b.h << " out of reach";
        }
        shoot(std::string(s.picture) + "-" + what);
    }
    void closeOther()
    {
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return !other(); })) << probeText();
    }
};

TEST_P(SmallScreenWindows, SettingsAndTheSheetsOfTheUsageTabAreInReach)
{
    // Settings is a view of the main window, scrolling in it as its tabs do.
    key("ctrl+comma");
    ASSERT_TRUE(waitFor([&] { return shown("Show quiven in the tray").has_value(); })) << probeText();
    checkReach("settings", true);
    showTab(1);

    std::vector<Place> plus;
    ASSERT_TRUE(waitFor([&] { return !(plus = find("QPushButton", "", "+")).empty(); })) << probeText();
    click(plus.front());
    ASSERT_TRUE(waitFor([&] { return !find("QLineEdit", "nameField").empty(); })) << probeText();
    checkReach("new-container");
    closeOther();

    fromGear("Archive", "Rename…");
    ASSERT_TRUE(waitFor([&] { return shown("Rename container “Archive”?").has_value(); })) << probeText();
    checkReach("rename");
    closeOther();
}

INSTANTIATE_TEST_SUITE_P(, SmallScreenWindows,
                         ::testing::Values(SmallScreen{1024, 600, 1, "small-screen"}, SmallScreen{1600, 1000, 2, "scale-2-small"}),
                         [](const auto& info) { return std::string(info.param.scale == 1 ? "Small" : "ScaleTwo"); });

}  // namespace
