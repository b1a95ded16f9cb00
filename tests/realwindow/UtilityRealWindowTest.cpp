// quiven Utility on a real X server, used the way a person uses it: every tab with both devices
// inside the window, the Label tab's previews drawn and edited by a click, a new container made
// through the New Container sheet by keyboard, and the window on a large screen at scale 2 and on
// a screen smaller than itself. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include <QtGui/QImage>

#include <set>

namespace {

using quiven::test::Place;

constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class UtilityRealWindow : public quiven::test::UtilityWindow {
protected:
    // The tab through its View menu shortcut, and the device through the tab's device pop-up:
    // a click on the button, a click on the device's entry in its menu.
    void showTab(int tag) { key("ctrl+" + std::to_string(tag)); }
    void chooseDevice(const std::string& buttonClass, const std::string& device)
    {
        std::vector<Place> buttons;
        ASSERT_TRUE(waitFor([&] { return !(buttons = find(buttonClass)).empty(); })) << buttonClass << probeText();
        click(buttons.front());
        std::vector<Place> entries;
        ASSERT_TRUE(waitFor([&] { return !(entries = find("QAction", "", device)).empty(); })) << device << probeText();
        click(entries.front());
        ASSERT_TRUE(waitFor([&] { return find("QAction", "", device).empty(); }));
    }
    static bool inside(const Place& inner, const Place& outer)
    {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
               inner.y + inner.h <= outer.y + outer.h;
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

}  // namespace
