// The device set-up window on a real X server, with the portable device factory-new so that it
// is offered set-up at launch: its height at each step, and its leading button after a step back
// under a pointer that did not move. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include <QtGui/QImage>

#include <algorithm>

namespace {

using quiven::test::Place;

constexpr const char* kNewTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";

class OnboardingRealWindow : public quiven::test::UtilityWindow {
protected:
    // The default devices, the portable one without its device password.
    void launchWithANewDevice(int width = 1600, int height = 1000, const Env& extra = {})
    {
        Json devices = Json::parse(fileText(QUIVEN_SIM_SCENARIO));
        for (Json& d : devices["devices"])
            if (d["fguid"] == kNewTessuk)
                d.erase("password");
        scenario = quiven::test::temporaryFolder("quiven-realwindow-scenario") + "/new-tessuk.json";
        std::ofstream(scenario) << devices.dump();
        launch(width, height, extra);
        ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); })) << probeText();
        key("Escape");
        ASSERT_TRUE(waitFor([&] { return onboarding().has_value(); })) << probeText();
    }
    std::string footerNames() const
    {
        std::string out;
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"])
                for (const Json& c : w["widgets"])
                    if (c["class"].get<std::string>().find("Button") != std::string::npos)
                        out += c["class"].get<std::string>() + "#" + c["name"].get<std::string>() + " " + std::to_string(c["x"].get<int>()) + "," + std::to_string(c["y"].get<int>()) + "; ";
        return out;
    }
    std::optional<Json> onboarding() const { return window("OnboardingWindow"); }
    // The shown windows by class and title, for a wait that failed.
    std::string windowList() const
    {
        std::string out;
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"])
                out += w["class"].get<std::string>() + " \"" + w["title"].get<std::string>() + "\"; ";
        return out;
    }
    std::optional<Place> named(const std::string& name) const
    {
        const auto all = find("", name);
        return all.empty() ? std::nullopt : std::optional<Place>(all.front());
    }
    void skipOnTheFirstSignInPage(bool companions)
    {
        if (companions) {
            launch(1600, 1000, {{"QUIVEN_STATUS_EXECUTABLE", "/bin/true"}, {"QUIVEN_VORCAST_EXECUTABLE", "/bin/true"}});
        } else {
            launch(1600, 1000);
            ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); })) << probeText();
            key("Escape");
        }
        std::optional<Place> skip;
        ASSERT_TRUE(waitFor([&] { return (skip = named("skip_action")).has_value(); })) << probeText();
        const std::string road = companions ? "" : "-after-alert";
        shoot("onboarding-first-signin" + road);
        click(*skip);
        ASSERT_TRUE(waitFor([&] { return !utility.running() || (mainWindow() && !onboarding()); })) << windowList();
        ASSERT_TRUE(utility.running()) << "the program ended after Skip: " << fileText(dir + "/utility.log").substr(0, 4000);
        shoot("onboarding-skipped-to-main-window" + road);
        // It goes on answering: a tab chosen from the keyboard is shown.
        showTab(2);
        ASSERT_TRUE(waitFor([&] { return !utility.running() || !find("StatusController").empty(); })) << probeText();
        EXPECT_TRUE(utility.running());
    }
    // The brightest grey of the part of the screen: how light a text there is drawn.
    static int brightest(const QImage& screen, const Place& p)
    {
        int most = 0;
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x)
                most = std::max(most, qGray(screen.pixel(x, y)));
        return most;
    }
};

TEST_F(OnboardingRealWindow, AfterBackTheCancelUnderTheStillPointerLooksAsItDoesAtRest)
{
    launchWithANewDevice();
    std::optional<Place> cancel;
    ASSERT_TRUE(waitFor([&] { return (cancel = named("onboardingCancel")).has_value(); })) << probeText();
    // At rest, the pointer far from it.
    x.run("xdotool mousemove 5 5");
    const QImage signIn = shoot("onboarding-signin");
    const int heightAtSignIn = (*onboarding())["h"];
    cancel = named("onboardingCancel");
    ASSERT_TRUE(cancel);
    const int atRest = brightest(signIn, *cancel);

    std::optional<Place> skip, back;
    ASSERT_TRUE(waitFor([&] { return (skip = named("skip_action")).has_value(); })) << probeText();
    click(*skip);
    ASSERT_TRUE(waitFor([&] { return (back = named("onboardingBack")).has_value() && !named("onboardingCancel"); })) << probeText();
    // Placed once the window has fitted itself to the new page.
    shoot("onboarding-after-skip");
    const int heightAfterSkip = (*onboarding())["h"];
    back = named("onboardingBack");
    ASSERT_TRUE(back);
    // Back where Cancel was; the pointer stays where it clicked.
    click(*back);
    ASSERT_TRUE(waitFor([&] { return (cancel = named("onboardingCancel")).has_value(); })) << footerNames();
    const QImage after = shoot("onboarding-back");
    cancel = named("onboardingCancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ((*onboarding())["h"], heightAtSignIn) << "the same page, the same height (" << heightAfterSkip << " between)";
    EXPECT_GE(brightest(after, *cancel), atRest - 8) << "the new Cancel is drawn as hovered, dimmer than at rest";

    // Once the pointer moves over it, it shows the hover as usual.
    x.run("xdotool mousemove " + std::to_string(cancel->cx() + 2) + " " + std::to_string(cancel->cy()));
    const QImage hovered = shoot("onboarding-cancel-hovered");
    EXPECT_LT(brightest(hovered, *cancel), atRest - 8);
}

// With every device set up, the first presentation is the sign-in page alone: its Skip ends the
// onboarding, and the main window takes over; the program does not quit with the last window.
// Two roads: the companions missing (the login items' alert comes first) and present (a
// harmless program in their place: no alert, the onboarding is the first window).
TEST_F(OnboardingRealWindow, SkipOnTheFirstSignInPageLeadsToTheMainWindow)
{
    skipOnTheFirstSignInPage(false);
}

TEST_F(OnboardingRealWindow, SkipOnTheFirstSignInPageWithoutTheAlertLeadsToTheMainWindow)
{
    skipOnTheFirstSignInPage(true);
}

// On a screen with less room than the window (1024 x 600, and 1600 x 1000 at scale 2) the window
// takes the room there is, whole on the screen with its title bar, and the page scrolls inside it:
// Skip at the bottom is reached by the mouse and leads to the main window. Both roads: the
// onboarding as the first window, and after the login items' alert.
class OnboardingOnASmallScreen : public OnboardingRealWindow {
protected:
    // The onboarding window still, whole on the screen, as wide as ever, and the named control
    // inside it and on the screen.
    void checkInReach(int width, int height, int scale, const std::string& control)
    {
        const std::optional<Json> window = stillWindow("OnboardingWindow");
        ASSERT_TRUE(window) << probeText();
        const Place frame = frameOf(*window);
        EXPECT_TRUE(inside(frame, Place{0, 0, width, height}))
            << control << ": the frame " << frame.x << "," << frame.y << " " << frame.w << "x" << frame.h << " is not on the screen";
        EXPECT_EQ((*window)["w"], 450 * scale) << "the window keeps its width";
        const std::optional<Place> at = named(control);
        ASSERT_TRUE(at) << control << probeText();
        const Place inner{(*window)["x"], (*window)["y"], (*window)["w"], (*window)["h"]};
        EXPECT_TRUE(inside(*at, inner) && inside(*at, Place{0, 0, width, height}))
            << control << " at " << at->x << "," << at->y << " " << at->w << "x" << at->h << " is out of reach";
    }
    // A new device's set-up by the mouse to its configure page: each step's button in reach.
    void setUpByMouse(int width, int height, int scale, const std::string& picture)
    {
        launchWithANewDevice(width, height, {{"QT_SCALE_FACTOR", std::to_string(scale)}});
        std::optional<Place> at;
        ASSERT_TRUE(waitFor([&] { return named("skip_action").has_value(); })) << probeText();
        ASSERT_NO_FATAL_FAILURE(checkInReach(width, height, scale, "skip_action"));
        click(*named("skip_action"));
        ASSERT_TRUE(waitFor([&] { return (at = named("quick")).has_value(); })) << probeText();
        ASSERT_NO_FATAL_FAILURE(checkInReach(width, height, scale, "quick"));
        shoot(picture + "-plans");
        click(*named("quick"));
        ASSERT_TRUE(waitFor([&] { return (at = named("next_action")).has_value(); })) << probeText();
        ASSERT_NO_FATAL_FAILURE(checkInReach(width, height, scale, "next_action"));
        shoot(picture + "-quick-plan");
        click(*named("next_action"));
        ASSERT_TRUE(waitFor([&] { return (at = named("init_device_action")).has_value(); })) << probeText();
        ASSERT_NO_FATAL_FAILURE(checkInReach(width, height, scale, "init_device_action"));
        shoot(picture + "-configure");
    }
    void skipByMouse(int width, int height, int scale, bool companions, const std::string& picture)
    {
        Env env{{"QT_SCALE_FACTOR", std::to_string(scale)}};
        if (companions)
            env.insert(env.end(), {{"QUIVEN_STATUS_EXECUTABLE", "/bin/true"}, {"QUIVEN_VORCAST_EXECUTABLE", "/bin/true"}});
        launch(width, height, env);
        if (!companions) {
            ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); })) << probeText();
            key("Escape");
        }
        ASSERT_TRUE(waitFor([&] { return named("skip_action").has_value() && onboarding(); })) << probeText();
        // The window manager framing the window moves it, and the window fits itself.
        const std::optional<Json> window = stillWindow("OnboardingWindow");
        ASSERT_TRUE(window) << probeText();
        const Place frame = frameOf(*window);
        EXPECT_GE(frame.x, 0);
        EXPECT_GE(frame.y, 0) << "the title bar is above the screen";
        EXPECT_LE(frame.x + frame.w, width);
        EXPECT_LE(frame.y + frame.h, height) << "the window's bottom is off the screen: frame " << frame.y << "+" << frame.h
                                             << ", window " << (*window)["y"] << "+" << (*window)["h"];
        EXPECT_EQ((*window)["w"], 450 * scale) << "the window keeps its width";
        const std::optional<Place> skip = named("skip_action");
        ASSERT_TRUE(skip) << probeText();
        const Place inner{(*window)["x"], (*window)["y"], (*window)["w"], (*window)["h"]};
        EXPECT_TRUE(inside(*skip, inner)) << "Skip at " << skip->x << "," << skip->y << "+" << skip->h << " outside the window";
        EXPECT_TRUE(inside(*skip, Place{0, 0, width, height})) << "Skip at " << skip->y << "+" << skip->h << " off the screen";
        // The page scrolls rather than squeeze its title over its fields.
        const std::optional<Place> title = named("registrationTitle"), email = named("email");
        ASSERT_TRUE(title && email) << probeText();
        EXPECT_LE(title->y + title->h, email->y) << "the title lies over the Email field";
        shoot(picture);
        click(*skip);
        ASSERT_TRUE(waitFor([&] { return !utility.running() || (mainWindow() && !onboarding()); })) << windowList();
        ASSERT_TRUE(utility.running()) << fileText(dir + "/utility.log").substr(0, 4000);
        shoot(picture + "-skipped");
    }
    static bool inside(const Place& p, const Place& in)
    {
        return p.x >= in.x && p.y >= in.y && p.x + p.w <= in.x + in.w && p.y + p.h <= in.y + in.h;
    }
};

TEST_F(OnboardingOnASmallScreen, SkipIsReachedByMouse)
{
    skipByMouse(1024, 600, 1, true, "onboarding-small-screen");
}

TEST_F(OnboardingOnASmallScreen, SkipIsReachedByMouseAfterTheAlert)
{
    skipByMouse(1024, 600, 1, false, "onboarding-small-screen-after-alert");
}

TEST_F(OnboardingOnASmallScreen, SkipIsReachedByMouseAtScaleTwo)
{
    skipByMouse(1600, 1000, 2, true, "onboarding-scale-2-small");
}

TEST_F(OnboardingOnASmallScreen, SkipIsReachedByMouseAtScaleTwoAfterTheAlert)
{
    skipByMouse(1600, 1000, 2, false, "onboarding-scale-2-small-after-alert");
}

TEST_F(OnboardingOnASmallScreen, ANewDevicesSetUpStepsAreInReach)
{
    setUpByMouse(1024, 600, 1, "onboarding-small-screen-setup");
}

TEST_F(OnboardingOnASmallScreen, ANewDevicesSetUpStepsAreInReachAtScaleTwo)
{
    setUpByMouse(1600, 1000, 2, "onboarding-scale-2-small-setup");
}

// A new device's set-up past the sign-in page's Skip: the quick plan's Initialize takes two equal
// passwords that meet none of the listed rules, and the device's set-up goes on from there.
TEST_F(OnboardingRealWindow, EqualPasswordsOutsideTheListedRulesInitializeTheDevice)
{
    launchWithANewDevice();
    std::optional<Place> at;
    // Skip once the window holds still where the window manager put it and its page has come in.
    ASSERT_TRUE(waitFor([&] { return named("skip_action").has_value(); })) << probeText();
    ASSERT_TRUE(stillWindow("OnboardingWindow")) << probeText();
    settle();
    ASSERT_TRUE((at = named("skip_action")).has_value()) << probeText();
    click(*at);
    // Each page fades in over the last one: a choice is clicked once the fade has ended.
    ASSERT_TRUE(waitFor([&] { return named("quick").has_value(); })) << probeText();
    settle();
    ASSERT_TRUE((at = named("quick")).has_value()) << probeText();
    click(*at);
    ASSERT_TRUE(waitFor([&] { return (at = named("next_action")).has_value(); })) << probeText();
    // Next once the page has come in and the window holds still.
    ASSERT_TRUE(stillWindow("OnboardingWindow")) << probeText();
    ASSERT_TRUE((at = named("next_action")).has_value()) << probeText();
    click(*at);
    ASSERT_TRUE(waitFor([&] { return named("ONBOARDING_CONFIGURE_DEVICE_NAME").has_value(); })) << probeText();
    settle();
    ASSERT_TRUE((at = named("ONBOARDING_CONFIGURE_DEVICE_NAME")).has_value()) << probeText();
    click(*at);
    type("Field Kit");
    for (const char* field : {"ONBOARDING_FIELD_PASSWORD", "ONBOARDING_FIELD_VERIFY_PASSWORD"}) {
        ASSERT_TRUE((at = named(field)).has_value()) << probeText();
        click(*at);
        type("ab");
    }
    shoot("onboarding-configure-quick-short-password");
    ASSERT_TRUE((at = named("init_device_action")).has_value()) << probeText();
    click(*at);
    ASSERT_TRUE(waitFor([&] { return !named("onboardingConfigureDevice"); }, std::chrono::seconds(60))) << probeText();
    shoot("onboarding-after-initialize-short-password");
    EXPECT_TRUE(utility.running());
}

}  // namespace
