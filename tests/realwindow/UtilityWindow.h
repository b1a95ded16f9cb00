// quiven Utility as a person meets it: the real program on the xcb platform in a private X server
// with a window manager, against `quiven-sim serve` (the default scenario) and
// `quiven-cloud-mock serve --tls` set up as run.sh sets them up, every folder of its own in the
// test's run folder. Input goes in as real events (xdotool over XTest); pictures come from the X
// server into the build's ui-shots/real/. The program reports where its widgets are and what is
// cut off ($QUIVEN_UI_PROBE), which the fixture reads to find what to click and to check every
// picture.
#pragma once

#include "support/MockEnvironments.h"
#include "support/SimDaemon.h"
#include "support/Spawned.h"
#include "support/UiShots.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace quiven::test {

struct Place {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

class UtilityWindow : public ::testing::Test {
protected:
    using Json = nlohmann::json;
    using Env = std::vector<std::pair<std::string, std::string>>;

    void TearDown() override
    {
        utility.stop();
        cloud.stop();
        sim.stop();
        // Not one painter warning in the whole road.
        const std::string out = fileText(dir + "/utility.log");
        for (const char* warning : {"QPainter", "QWidgetEffectSourcePrivate"})
            EXPECT_EQ(out.find(warning), std::string::npos) << "the program warned: " << firstLineWith(out, warning);
        if (!HasFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

    // The X server with a screen of that size, the daemons and the program (with these variables).
    void launch(int width, int height, const Env& extra = {})
    {
        dir = temporaryFolder("qv-window");
        std::filesystem::create_directories(dir + "/run");
        std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
        const std::string error = x.start(dir, width, height);
        ASSERT_EQ(error, "");
        const Env daemons = {{"QUIVEN_SIM_SOCKET", dir + "/run/sim.sock"},
                             {"QUIVEN_SIM_ROOT", dir + "/sim-root"},
                             {"QUIVEN_CLOUD_SOCKET", dir + "/run/cloud.sock"},
                             {"QUIVEN_LOG_DIR", dir + "/log"}};
        for (const auto& [name, value] : daemons)
            ::setenv(name.c_str(), value.c_str(), 1);
        if (prepareRoot)
            prepareRoot(dir + "/sim-root");
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        // The cloud knows the stand-in's devices as its factory devices, as run.sh has it.
        std::ofstream(dir + "/sim-state.json") << runCommand(std::string(QUIVEN_SIM_EXE) + " state").text;
        if (daemonAfterProgram)
            sim.stop();
        ASSERT_TRUE(cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--tls", "--auth-port", "0", "--api-port", "0", "--socket",
                                 dir + "/run/cloud.sock", "--devices-from", dir + "/sim-state.json"},
                                {}, dir + "/cloud.out", dir + "/cloud.log"));
        std::string ready;
        ASSERT_TRUE(waitFor([&] {
            ready = fileText(dir + "/cloud.out");
            return ready.find('\n') != std::string::npos;
        })) << fileText(dir + "/cloud.log");
        ASSERT_TRUE(pointEnvironmentsAtDaemon(ready.substr(0, ready.find('\n')), dir + "/environments.json", kMockClientId))
            << ready;
        Env env = daemons;
        env.insert(env.end(), {{"DISPLAY", x.display()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"QUIVEN_CLOUD_ENVIRONMENTS", dir + "/environments.json"},
                               {"QUIVEN_DEFAULTS_DIR", dir + "/defaults"},
                               {"QUIVEN_KEYCHAIN_DIR", dir + "/keychain"},
                               {"QUIVEN_APP_SUPPORT_DIR", dir + "/support"},
                               {"XDG_CONFIG_HOME", dir + "/config"},
                               {"XDG_RUNTIME_DIR", dir + "/run"},
                               {"QUIVEN_IOKIT_TRANSPORT", "socket"},
                               {"QUIVEN_SYSTEMCTL", "/bin/true"},
                               // The companions are missing here (the login-items alert says so), so
                               // that no real one starts and outlives the test.
                               {"QUIVEN_STATUS_EXECUTABLE", dir + "/missing/quiven-status"},
                               {"QUIVEN_VORCAST_EXECUTABLE", dir + "/missing/vorcast-service"},
                               {"QUIVEN_DISK_TOOL", QUIVEN_SIM_EXE},
                               {"QUIVEN_UI_PROBE", dir + "/probe.json"}});
        env.insert(env.end(), extra.begin(), extra.end());
        programEnv = env;
        // From the source folder, as run.sh starts it: the stand-in's tools are found from there.
        ASSERT_TRUE(utility.start({QUIVEN_UTILITY_EXE}, env, dir + "/utility.log", dir + "/utility.log", -1, QUIVEN_SOURCE_DIR));
    }

    // The stand-in daemon over the test's scenario and root (again after a stop: the same devices).
    void startDaemon()
    {
        const std::string line = sim.start(QUIVEN_SIM_EXE, {"--root", dir + "/sim-root", "--scenario", scenario});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
    }

    // Past the start's two questions: the login items' alert and the portable device's set-up.
    void toMainWindow()
    {
        ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); })) << probeText();
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return !shown("Login Items are disabled.") && !find("", "onboardingView").empty(); }))
            << probeText();
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return find("", "onboardingView").empty() && mainWindow(); })) << probeText();
    }

    // The program's last report, parsed; null while there is none.
    Json probe() const { return Json::parse(fileText(dir + "/probe.json"), nullptr, false); }
    std::string probeText() const { return fileText(dir + "/probe.json").substr(0, 4000); }
    // A class named with or without its namespace.
    static bool isClass(const Json& entry, const std::string& cls)
    {
        const std::string name = entry["class"];
        return cls.empty() || name == cls || (name.size() > cls.size() && name.ends_with("::" + cls));
    }
    // A shown top-level window of the class.
    std::optional<Json> window(const std::string& cls) const
    {
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"])
                if (isClass(w, cls))
                    return w;
        return std::nullopt;
    }
    std::optional<Json> mainWindow() const { return window("QMainWindow"); }
    // The shown window of the class once the window manager framing it, and the window fitting
    // itself, have stopped moving it: by its own place and size only (a spinner or a blinking
    // cursor inside changes the rest). None if it is not shown or does not hold still.
    std::optional<Json> stillWindow(const std::string& cls) const
    {
        const auto placeOf = [](const std::optional<Json>& w) {
            return w ? std::array<int, 4>{(*w)["x"], (*w)["y"], (*w)["w"], (*w)["h"]} : std::array<int, 4>{};
        };
        std::optional<Json> still;
        const bool held = waitFor([&] {
            const auto before = window(cls);
            if (!before) {
                still.reset();
                return true;
            }
            // The program's next report: the place it gives then is the one it kept meanwhile.
            afterReports(1);
            still = window(cls);
            return before && still && placeOf(before) == placeOf(still);
        });
        return held ? still : std::nullopt;
    }
    // Every shown widget whose class, name or text matches (empty matches all).
    std::vector<Place> find(const std::string& cls, const std::string& name = "", const std::string& text = "") const
    {
        std::vector<Place> out;
        const Json p = probe();
        if (!p.is_object())
            return out;
        for (const Json& w : p["windows"])
            for (const Json& c : w["widgets"])
                if (isClass(c, cls) && (name.empty() || c["name"] == name) &&
                    (text.empty() || c["text"] == text))
                    out.push_back(Place{c["x"], c["y"], c["w"], c["h"]});
        return out;
    }
    std::optional<Place> shown(const std::string& text) const
    {
        const auto all = find("", "", text);
        return all.empty() ? std::nullopt : std::optional<Place>(all.front());
    }

    // A row's gear in the Usage table, by the row's name: the gear on the same line.
    std::optional<Place> gearOf(const std::string& name) const
    {
        const auto row = shown(name);
        if (!row)
            return std::nullopt;
        for (const Place& gear : find("QuivenButton", "actionButton"))
            if (std::abs(gear.cy() - row->cy()) < row->h)
                return gear;
        return std::nullopt;
    }
    // The item of the row's gear menu chosen by the mouse, in the menu as it settled where it
    // pops up.
    void fromGear(const std::string& row, const std::string& item)
    {
        std::optional<Place> gear;
        ASSERT_TRUE(waitFor([&] { return (gear = gearOf(row)).has_value(); })) << row << probeText();
        click(*gear);
        std::vector<Place> entry;
        ASSERT_TRUE(waitFor([&] { return !(entry = find("QAction", "", item)).empty(); })) << item << probeText();
        settle();
        ASSERT_TRUE(waitFor([&] { return !(entry = find("QAction", "", item)).empty(); })) << item << probeText();
        click(entry.front());
    }

    void key(const std::string& keys) { x.run("xdotool key --clearmodifiers " + keys); }
    void type(const std::string& text) { x.run("xdotool type --delay 20 '" + text + "'"); }
    void click(const Place& at) { click(at.cx(), at.cy()); }
    // The pointer to the middle of the place, without a click.
    void hover(const Place& at) { x.run("xdotool mousemove " + std::to_string(at.cx()) + " " + std::to_string(at.cy())); }
    void click(int px, int py)
    {
        x.run("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " sleep 0.1 click 1");
    }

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

    // The screen into ui-shots/real/NAME.png, checked: not one flat colour, and nothing cut off in
    // any shown window of the program (as it reports after the picture).
    QImage shoot(const std::string& name)
    {
        // What the picture shows is laid out and drawn.
        settle();
        const QImage screen = x.grab();
        checkPicture(screen, "real", name);
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"])
                for (const Json& fault : w["faults"])
                    ADD_FAILURE() << name << ": " << w["class"].get<std::string>() << ": " << fault.get<std::string>();
        return screen;
    }

    // The window's frame as the window manager placed it (title bar included), in screen pixels.
    Place frameOf(const Json& w) const
    {
        Place inner{w["x"], w["y"], w["w"], w["h"]};
        // The X title is the window's own followed by the program's display name ("quiven — quiven
        // Utility"), so the search takes the window's title as a prefix; a window without a title
        // of its own is the one of the program's shown windows at its place.
        const std::string title = w["title"];
        const std::string pid = std::to_string(utility.pid());
        std::string id = title.empty() ? std::string()
                                       : x.run("xdotool search --onlyvisible --pid " + pid + " --name '^" + title + "( |$)' | head -1");
        if (title.empty()) {
            std::istringstream ids(x.run("xdotool search --onlyvisible --pid " + pid + " --class ."));
            for (std::string each; ids >> each && id.empty();) {
                const std::string info = x.run("xwininfo -id " + each);
                const auto value = [&](const std::string& key) {
                    const auto at = info.find(key);
                    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + key.size());
                };
                if (value("Absolute upper-left X:") == inner.x && value("Absolute upper-left Y:") == inner.y &&
                    value("Width:") == inner.w && value("Height:") == inner.h)
                    id = each;
            }
        }
        const std::string extents = x.run("xprop -id " + id.substr(0, id.find('\n')) + " _NET_FRAME_EXTENTS");
        int left = 0, right = 0, top = 0, bottom = 0;
        const auto eq = extents.find('=');
        // A frame not found would read as no frame at all and hide a title bar above the screen.
        EXPECT_NE(eq, std::string::npos) << "no frame extents for the window titled " << w["title"] << ": " << extents;
        if (eq != std::string::npos)
            std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
        EXPECT_GT(top, 0) << "the window manager gave the window no title bar: " << extents;
        return Place{inner.x - left, inner.y - top, inner.w + left + right, inner.h + top + bottom};
    }

    // Which report the program wrote last: each is a new file (written aside and renamed).
    std::pair<ino_t, long long> reportStamp() const
    {
        struct stat st{};
        if (::stat((dir + "/probe.json").c_str(), &st) != 0)
            return {0, 0};
        return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    // The report `count` reports after the one there is now (null when the program stopped
    // writing them): the program's own clock of a few reports a second, so that "a while at rest"
    // is measured in what the program did, not in a time a loaded machine may not give it.
    Json afterReports(int count) const
    {
        auto seen = reportStamp();
        for (int i = 0; i < count; ++i) {
            if (!waitFor([&] { return reportStamp() != seen; }))
                return Json();
            seen = reportStamp();
        }
        return probe();
    }
    // Until the program has drawn what it shows: two reports in a row, both written after the
    // call, with the same paint counts, leaving out the widgets under the focus (a blinking cursor
    // repaints them). False when it still paints at the end of the wait, say for an animation.
    bool settle(std::chrono::seconds limit = std::chrono::seconds(10)) const
    {
        const auto quiet = [](const Json& report) {
            Json paints = report.is_object() ? report.value("paints", Json::object()) : Json::object();
            if (report.is_object())
                for (const Json& cls : report.value("focus", Json::array()))
                    if (cls.is_string())
                        paints.erase(cls.get<std::string>());
            return paints;
        };
        Json last = afterReports(1);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const Json next = afterReports(1);
            if (next.is_null())
                return false;
            if (quiet(next) == quiet(last))
                return true;
            last = next;
        }
        std::fprintf(stderr, "UtilityWindow: the program still paints after %llds\n", static_cast<long long>(limit.count()));
        return false;
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return waitUntil(done, limit, std::chrono::milliseconds(100));
    }
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string firstLineWith(const std::string& text, const std::string& what)
    {
        const auto at = text.find(what);
        if (at == std::string::npos)
            return {};
        const auto start = text.rfind('\n', at);
        return text.substr(start == std::string::npos ? 0 : start + 1, text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
    }

    std::string dir;
    // The variables the program started with (its folders, daemons and display), for a companion
    // program a test starts beside it.
    Env programEnv;
    // The stand-in's devices; a test may set another scenario before it launches.
    std::string scenario = QUIVEN_SIM_SCENARIO;
    // Set before launch: the daemon is stopped before the program starts (startDaemon brings it).
    bool daemonAfterProgram = false;
    // Run on the stand-in's root before the stand-in starts on it (a saved state to begin with).
    std::function<void(const std::string& root)> prepareRoot;
    XServer x;
    SimDaemon sim;
    Spawned cloud, utility;
};

}  // namespace quiven::test
