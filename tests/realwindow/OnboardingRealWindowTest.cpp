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
    void launchWithANewDevice()
    {
        Json devices = Json::parse(fileText(QUIVEN_SIM_SCENARIO));
        for (Json& d : devices["devices"])
            if (d["fguid"] == kNewTessuk)
                d.erase("password");
        scenario = quiven::test::temporaryFolder("quiven-realwindow-scenario") + "/new-tessuk.json";
        std::ofstream(scenario) << devices.dump();
        launch(1600, 1000);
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

// A new device's set-up past the sign-in page's Skip: the quick plan's Initialize takes two equal
// passwords that meet none of the listed rules, and the device's set-up goes on from there.
TEST_F(OnboardingRealWindow, EqualPasswordsOutsideTheListedRulesInitializeTheDevice)
{
    launchWithANewDevice();
    std::optional<Place> at;
    ASSERT_TRUE(waitFor([&] { return (at = named("skip_action")).has_value(); })) << probeText();
    click(*at);
    // Each page fades in over the last one: a choice is clicked once the fade has ended.
    ASSERT_TRUE(waitFor([&] { return named("quick").has_value(); })) << probeText();
    settle();
    ASSERT_TRUE((at = named("quick")).has_value()) << probeText();
    click(*at);
    ASSERT_TRUE(waitFor([&] { return (at = named("next_action")).has_value(); })) << probeText();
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
