// The words a Linux user reads where the suite once named macOS places, on a real X server and by
// real input: Settings' tray section (View › Settings…), Help › Check quiven Driver… and the
// suite's version in About; pictures in ui-shots/real/.
#include "UtilityWindow.h"

#include <string>
#include <vector>

namespace {

using quiven::test::Place;

class LinuxWords : public quiven::test::UtilityWindow {
protected:
    // The texts of the shown widgets that begin with the prefix.
    std::vector<std::string> textsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        const auto p = probe();
        if (!p.is_object())
            return out;
        for (const auto& w : p["windows"])
            for (const auto& c : w["widgets"])
                if (c.contains("text") && c["text"].is_string() && c["text"].get<std::string>().starts_with(prefix))
                    out.push_back(c["text"]);
        return out;
    }
};

TEST_F(LinuxWords, SettingsHelpAndAboutSpeakOfThisDesktop)
{
    launch(1600, 1000);
    toMainWindow();

    std::vector<Place> view;
    ASSERT_TRUE(waitFor([&] { return !(view = find("QAction", "", "View")).empty(); })) << probeText();
    click(view.front());
    std::vector<Place> settings;
    ASSERT_TRUE(waitFor([&] { return !(settings = find("QAction", "ViewSettingsMenuItem")).empty(); })) << probeText();
    click(settings.front());
    ASSERT_TRUE(waitFor([&] { return shown("Show quiven in the tray").has_value(); })) << probeText();
    EXPECT_TRUE(shown("Tray"));
    EXPECT_FALSE(shown("Menu Bar"));
    EXPECT_FALSE(shown("Show quiven in the menu bar"));
    shoot("settings-tray");

    std::vector<Place> help;
    ASSERT_TRUE(waitFor([&] { return !(help = find("QAction", "", "Help")).empty(); })) << probeText();
    click(help.front());
    ASSERT_TRUE(waitFor([&] { return !find("QAction", "checkKextMenuItem", "Check quiven Driver…").empty(); }))
        << probeText();
    EXPECT_TRUE(textsStartingWith("Check quiven Extension").empty());
    shoot("help-menu");
    key("Escape");

    std::vector<Place> app;
    ASSERT_TRUE(waitFor([&] { return !(app = find("QAction", "", "quiven Utility")).empty(); })) << probeText();
    click(app.front());
    std::vector<Place> about;
    ASSERT_TRUE(waitFor([&] { return !(about = find("QAction", "aboutMenuItem")).empty(); })) << probeText();
    click(about.front());
    ASSERT_TRUE(waitFor([&] { return !textsStartingWith("quiven-linux-").empty(); })) << probeText();
    EXPECT_TRUE(textsStartingWith("quiven-macOS").empty());
    shoot("about-version");
    key("Escape");
}

}  // namespace
