// A pop-over on a real X server whose window manager does not composite (nothing owns the
// screen's _NET_WM_CM_S0): the Label tab's text editor opens on its pop-over, whose corners show
// what lies beneath rather than black, and still edits. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include <QtGui/QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using quiven::test::Place;

class PopoverRealWindow : public quiven::test::UtilityWindow {
protected:
    // Whether a compositing manager owns the display's first screen.
    static bool composited(const std::string& display)
    {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(c)) {
            const char* name = "_NET_WM_CM_S0";
            if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)) {
                if (auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
                    owned = owner->owner != XCB_NONE;
                    std::free(owner);
                }
                std::free(atom);
            }
        }
        xcb_disconnect(c);
        return owned;
    }
};

TEST_F(PopoverRealWindow, OnAScreenThatDoesNotCompositeThePopoversCornersShowWhatLiesBeneath)
{
    launch(1600, 1000);
    ASSERT_FALSE(composited(x.display())) << "the test's window manager composites";
    toMainWindow();
    key("ctrl+3");
    std::vector<Place> buttons, entries, previews;
    ASSERT_TRUE(waitFor([&] { return !find("EPDView").empty() && !(buttons = find("PopUpButton")).empty(); })) << probeText();
    click(buttons.front());
    ASSERT_TRUE(waitFor([&] { return !(entries = find("QAction", "", "Tessuk")).empty(); })) << probeText();
    click(entries.front());
    ASSERT_TRUE(waitFor([&] { return (previews = find("EPDGridContainerView")).size() == 4; })) << probeText();
    std::sort(previews.begin(), previews.end(), [](const Place& a, const Place& b) { return std::pair(a.y, a.x) < std::pair(b.y, b.x); });
    // The previews fade in: the screen beneath is taken once they show.
    QImage beneath;
    waitFor([&] {
        beneath = shoot("popover-beneath");
        return std::all_of(previews.begin(), previews.end(), [&](const Place& p) {
            return (beneath.pixel(p.x + 2, p.y + p.h - 3) | 0xff000000u) == 0xffffffffu;
        });
    });

    // The active label's state text opens its editor on a pop-over.
    const Place active = previews[2];
    click(active.x + active.w * 62 / 100, active.y + active.h * 20 / 100);
    std::vector<Place> editor;
    ASSERT_TRUE(waitFor([&] { return !(editor = find("EPDTextEditorMenuView")).empty(); })) << probeText();
    std::optional<Json> popover;
    ASSERT_TRUE(waitFor([&] { return (popover = window("PopoverWindow")).has_value(); })) << probeText();
    const QImage open = shoot("popover-open");
    const Place at{(*popover)["x"], (*popover)["y"], (*popover)["w"], (*popover)["h"]};
    for (const auto& [px, py] : {std::pair{at.x + 2, at.y + 2}, std::pair{at.x + at.w - 3, at.y + 2}, std::pair{at.x + 2, at.y + at.h - 3},
                                 std::pair{at.x + at.w - 3, at.y + at.h - 3}}) {
        EXPECT_NE(open.pixel(px, py) | 0xff000000u, 0xff000000u) << px << "," << py << ": black";
        EXPECT_EQ(open.pixel(px, py), beneath.pixel(px, py)) << px << "," << py;
    }
    // The panel itself is drawn: its middle is not what lay there.
    const Place& e = editor.front();
    EXPECT_NE(open.pixel(e.cx(), e.y + 2), beneath.pixel(e.cx(), e.y + 2));

    // It still edits: the text typed into its one field is taken on Return.
    std::vector<Place> fields;
    for (const Place& f : find("QLineEdit"))
        if (f.x >= e.x && f.y >= e.y && f.x + f.w <= e.x + e.w && f.y + f.h <= e.y + e.h)
            fields.push_back(f);
    ASSERT_EQ(fields.size(), 1u) << probeText();
    click(fields.front());
    key("ctrl+a");
    type("Corner Test");
    key("Return");
    ASSERT_TRUE(waitFor([&] { return find("EPDTextEditorMenuView").empty(); }));
    ASSERT_TRUE(waitFor([&] { return !find("QPushButton", "updateButton").empty(); })) << "the edit made a change to send";
    shoot("popover-edited");
}

}  // namespace
