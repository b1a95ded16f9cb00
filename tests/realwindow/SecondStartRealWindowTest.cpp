// quiven Utility started a second time in the same session, on a real X server: the second
// start ends with 0 and the first's window, minimised by the window manager, comes back on
// screen and takes the focus; picture second-start-raised in ui-shots/real/.
#include "UtilityWindow.h"

#include "support/SimDaemon.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A shell word of the text, single-quoted.
std::string shellWord(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class SecondStart : public quiven::test::UtilityWindow {
protected:
    // The command that starts the program again with the environment of the running one.
    std::string againCommand() const
    {
        std::ifstream in("/proc/" + std::to_string(utility.pid()) + "/environ", std::ios::binary);
        std::string command = "cd " + shellWord(QUIVEN_SOURCE_DIR) + " && timeout 60 env -i";
        for (std::string variable; std::getline(in, variable, '\0');)
            command += " " + shellWord(variable);
        return command + " " + shellWord(QUIVEN_UTILITY_EXE) + " 2>&1";
    }
};

TEST_F(SecondStart, BringsTheFirstsMinimisedWindowBack)
{
    launch(1600, 1000);
    toMainWindow();
    const std::string visible = "xdotool search --onlyvisible --pid " + std::to_string(utility.pid()) + " --name '^quiven' | head -1";
    const std::string window = trimmed(x.run(visible));
    ASSERT_FALSE(window.empty());
    x.run("xdotool windowminimize " + window);
    ASSERT_TRUE(waitFor([&] { return trimmed(x.run(visible)).empty(); })) << "the window manager did not minimise it";

    const auto second = quiven::test::runCommand(againCommand());
    EXPECT_EQ(second.status, 0) << second.text;
    EXPECT_EQ(second.text, "");
    ASSERT_TRUE(waitFor([&] { return trimmed(x.run(visible)) == window; })) << "the window did not come back";
    EXPECT_TRUE(waitFor([&] { return trimmed(x.run("xdotool getactivewindow")) == window; })) << "it has not the focus";
    shoot("second-start-raised");
    EXPECT_TRUE(utility.running());
}

}  // namespace
