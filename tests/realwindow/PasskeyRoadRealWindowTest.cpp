// A project passkey container through the programs as they ship, with their own Info (nothing here
// gives them a team prefix): quiven Utility on a real X server against the stand-in (a factory-new
// Tessuk alone, the model whose projects the programs read) and the mock cloud over TLS. The user
// signs in, sets the Tessuk up managed with a new project of the organisation (and pairs its
// tracker), makes a container with the Passkey protection in the New Container sheet (the
// project's passkey is made then) and, after a power cycle of the device, opens it again with
// Mount; then, the utility closed and the device power-cycled once more, quiven Status opens it at
// its start with the passkey the utility made. Pictures in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"

#include <QtCore/QCoreApplication>

#include <cstdlib>
#include <string>

namespace {

using quiven::test::Place;

constexpr const char* kTessuk = "5A10C3E2D4B60012-00A0B1-0000DE0012";
constexpr const char* kEmail = "ines.marlow@example.com";
constexpr const char* kPassword = "Tidal-Reach-58";
constexpr const char* kContainer = "Team";

class PasskeyRoad : public quiven::test::UtilityWindow {
protected:
    void TearDown() override
    {
        status.stop();
        watcher.reset();
        UtilityWindow::TearDown();
        if (!scenarioDir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(scenarioDir, ec);
        }
    }

    // The factory scenario's Tessuk alone, not yet set up.
    void launchWithAFactoryTessuk()
    {
        Json devices = Json::parse(fileText(QUIVEN_FACTORY_SCENARIO));
        Json kept = Json::array();
        for (const Json& d : devices["devices"])
            if (d["fguid"] == kTessuk) {
                kept.push_back(d);
                // On a firmware that offers the managed set-up.
                kept.back()["fr"] = "1.6.0";
            }
        devices["devices"] = kept;
        scenarioDir = quiven::test::temporaryFolder("quiven-passkey-scenario");
        scenario = scenarioDir + "/tessuk.json";
        std::ofstream(scenario) << devices.dump();
        // The companions are harmless stand-ins: no login items' alert, nothing that outlives the
        // test; quiven Status is started by the test itself.
        launch(1600, 1000, {{"QUIVEN_STATUS_EXECUTABLE", "/bin/true"}, {"QUIVEN_VORCAST_EXECUTABLE", "/bin/true"}});
    }

    // The named widgets and texts of the shown windows, for a wait that failed.
    std::string shownTexts() const
    {
        std::string out;
        const Json p = probe();
        if (p.is_object())
            for (const Json& w : p["windows"]) {
                out += "\n[" + w["class"].get<std::string>() + "]";
                for (const Json& c : w["widgets"])
                    if (!c["name"].get<std::string>().empty() || !c["text"].get<std::string>().empty())
                        out += " " + c["name"].get<std::string>() + "“" + c["text"].get<std::string>().substr(0, 80) + "”";
            }
        return out;
    }
    std::optional<Place> named(const std::string& name) const
    {
        const auto all = find("", name);
        return all.empty() ? std::nullopt : std::optional<Place>(all.front());
    }
    // Clicks the named widget until the condition holds (a control may be shown before it takes
    // clicks); false when it never does. Only for clicks that may come twice.
    bool clickUntil(const std::string& name, const std::function<bool()>& done, int tries = 10)
    {
        return clickUntil([&] { return named(name); }, done, tries);
    }
    bool clickUntil(const std::function<std::optional<Place>()>& where, const std::function<bool()>& done, int tries = 10)
    {
        for (int i = 0; i < tries; ++i) {
            std::optional<Place> at;
            if (!waitFor([&] { return (at = where()).has_value() || done(); }, std::chrono::seconds(60)))
                return false;
            if (done())
                return true;
            click(*at);
            if (waitFor(done, std::chrono::seconds(3)))
                return true;
        }
        return false;
    }
    void clickOnce(const std::string& name)
    {
        std::optional<Place> at;
        ASSERT_TRUE(waitFor([&] { return (at = named(name)).has_value(); })) << name << shownTexts();
        click(*at);
    }
    // Whether a password field (one the program reports as secure, with no text) lies in the
    // named widget and shows as many characters as the text has.
    bool secureFieldShows(const std::string& name, const std::string& text) const
    {
        const std::optional<Place> field = named(name);
        const Json p = probe();
        if (!field || !p.is_object())
            return false;
        for (const Json& w : p["windows"])
            for (const Json& c : w["widgets"]) {
                const Place e{c["x"], c["y"], c["w"], c["h"]};
                if (isClass(c, "QLineEdit") && c.value("secure", false) && e.cx() >= field->x && e.cx() < field->x + field->w &&
                    e.cy() >= field->y && e.cy() < field->y + field->h)
                    return c["text"] == "" && c.value("shown", -1) == int(text.size());
            }
        return false;
    }
    // Types into the line edit that lies in the named widget (a labelled field): once the page is
    // at rest and the field has the focus, clicked again where it then lies while it has not, and
    // read back (a password field by the characters it shows, since the program never reports
    // its text), since on a loaded machine a click during a fade or keys sent before the focus
    // moved land elsewhere.
    void typeInto(const std::string& name, const std::string& text)
    {
        settle();
        std::optional<Place> edit;
        const auto locate = [&] {
            edit.reset();
            const std::optional<Place> field = named(name);
            if (field)
                for (const Place& e : find("QLineEdit"))
                    if (e.cx() >= field->x && e.cx() < field->x + field->w && e.cy() >= field->y && e.cy() < field->y + field->h)
                        edit = e;
            return edit.has_value();
        };
        // The focused field lies in the named widget where it is now (a scrolling page may have
        // moved both to show it).
        const auto focusedThere = [&] {
            const Json focused = probe()["focused"];
            const std::optional<Place> field = named(name);
            if (!field || focused.value("class", std::string()) != "QLineEdit")
                return false;
            const Place f{focused["x"], focused["y"], focused["w"], focused["h"]};
            return f.cx() >= field->x && f.cx() < field->x + field->w && f.cy() >= field->y && f.cy() < field->y + field->h;
        };
        bool focused = false;
        for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
            ASSERT_TRUE(waitFor(locate)) << "no text field in " << name << shownTexts();
            click(*edit);
            focused = waitFor(focusedThere, std::chrono::seconds(3));
        }
        ASSERT_TRUE(focused) << "the text field in " << name << " took no focus" << shownTexts();
        key("ctrl+a");
        type(text);
        ASSERT_TRUE(waitFor([&] { return !find("QLineEdit", "", text).empty() || secureFieldShows(name, text); }))
            << name << " does not read " << text << shownTexts();
    }

    static Json simState() { return Json::parse(quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " state").text, nullptr, false); }
    static Json tessuk()
    {
        const Json state = simState();
        if (state.is_object())
            for (const Json& d : state["devices"])
                if (d["fguid"] == kTessuk)
                    return d;
        return nullptr;
    }
    // The container as the stand-in holds it, null while there is none.
    static Json container()
    {
        const Json d = tessuk();
        if (d.is_object())
            for (const Json& n : d["namespaces"])
                if (n["name"] == kContainer)
                    return n;
        return nullptr;
    }
    // Unlocked for this host and its volume mounted.
    static bool open()
    {
        const Json state = simState();
        const Json n = container();
        if (!n.is_object() || n.contains("locked"))
            return false;
        for (const Json& v : n.value("volumes", Json::array()))
            for (const Json& m : state.value("volumes", Json::array()))
                if (m["uuid"] == v["uuid"])
                    return true;
        return false;
    }
    static bool locked()
    {
        const Json n = container();
        return n.is_object() && n.contains("locked");
    }
    void powerCycle()
    {
        const auto cycled = quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " power-cycle --device " + kTessuk);
        ASSERT_EQ(cycled.status, 0) << cycled.text;
        ASSERT_TRUE(waitFor([] { return locked(); })) << container().dump();
    }

    std::string scenarioDir;
    quiven::test::Spawned status;
    std::unique_ptr<quiven::test::FakeStatusNotifierWatcher> watcher;
};

TEST_F(PasskeyRoad, ThePassKeyContainerIsMadeAndOpenedByTheUtilityAndByStatusAtItsStart)
{
    launchWithAFactoryTessuk();
    // The user and the organisation the cloud has for them.
    const auto added = quiven::test::runCommand(std::string(QUIVEN_CLOUD_MOCK_EXE) + " user add --email " + kEmail +
                                                " --password " + kPassword);
    ASSERT_EQ(added.status, 0) << added.text;

    // -- Signed in on the onboarding's first page.
    typeInto("email", kEmail);
    typeInto("password", kPassword);
    // The program's report of its widgets does not hold the password: the field says it is
    // secure and how many dots it shows.
    EXPECT_TRUE(secureFieldShows("password", kPassword)) << shownTexts();
    EXPECT_EQ(fileText(dir + "/probe.json").find(kPassword), std::string::npos);
    shoot("passkey-road-1-signin");
    // Then the Tessuk's set-up: managed, a new project of the organisation.
    clickOnce("signIn");
    ASSERT_TRUE(waitFor([&] { return named("managed").has_value(); }, std::chrono::seconds(60))) << shownTexts();
    // The managed plan is chosen once the page has learnt what the account may do: a Next that
    // led to another plan's form goes back and chooses again.
    bool managedForm = false;
    for (int attempt = 0; attempt < 10 && !managedForm; ++attempt) {
        ASSERT_TRUE(clickUntil("managed", [&] { return named("next_action").has_value(); })) << shownTexts();
        const std::vector<Place> option = find("PlanOption", "managed");
        ASSERT_FALSE(option.empty()) << shownTexts();
        const Place* managed = &option.front();
        click(*managed);
        ASSERT_TRUE(clickUntil("next_action", [&] { return named("onboardingConfigureDevice").has_value(); })) << shownTexts();
        managedForm = waitFor([&] { return named("ONBOARDING_CONFIGURE_PROJECT_NAME").has_value(); }, std::chrono::seconds(3));
        if (!managedForm) {
            ASSERT_TRUE(clickUntil("onboardingBack", [&] { return named("managed").has_value(); })) << shownTexts();
        }
    }
    ASSERT_TRUE(managedForm) << shownTexts();
    typeInto("ONBOARDING_CONFIGURE_DEVICE_NAME", "Field Kit");
    typeInto("ONBOARDING_CONFIGURE_PROJECT_NAME", "Harbour Archive");
    shoot("passkey-road-2-configure");
    clickOnce("init_device_action");
    ASSERT_TRUE(waitFor([&] { return named("onboardingTrackingEnable").has_value(); }, std::chrono::seconds(60)))
        << shownTexts();
    // Its tracker: Enable, the phone pairs, Next.
    ASSERT_TRUE(clickUntil("onboardingTrackingEnable", [&] { return named("onboardingTrackingCancel").has_value(); }))
        << shownTexts();
    const auto paired = quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " ble --device " + kTessuk + " --phone-pair");
    ASSERT_EQ(paired.status, 0) << paired.text;
    ASSERT_TRUE(clickUntil("next_action", [&] { return named("close_action").has_value(); })) << shownTexts();
    ASSERT_TRUE(waitFor([] { return tessuk()["settings"]["mode"] == 2 && !tessuk()["projects"].empty(); }))
        << tessuk().dump();
    shoot("passkey-road-3-set-up");
    ASSERT_TRUE(clickUntil("close_action", [&] { return mainWindow() && !window("OnboardingWindow"); })) << shownTexts();

    // -- The New Container sheet offers the project's passkey first; Create makes and mounts it.
    const auto add = [&]() -> std::optional<Place> {
        const auto all = find("QPushButton", "", "+");
        return all.empty() ? std::nullopt : std::optional<Place>(all.front());
    };
    ASSERT_TRUE(clickUntil(add, [&] { return named("nameField").has_value(); })) << shownTexts();
    typeInto("nameField", kContainer);
    std::optional<Place> size = named("sizeField");
    ASSERT_TRUE(size);
    click(*size);
    key("ctrl+a");
    type("10");
    ASSERT_TRUE(waitFor([&] { return shown("Passkey") && shown("A project passkey grants container access."); }))
        << shownTexts();
    shoot("passkey-road-4-new-container");
    clickOnce("provisionButton");
    ASSERT_TRUE(waitFor([&] { return !named("nameField"); }, std::chrono::seconds(60))) << shownTexts();
    ASSERT_TRUE(waitFor([] { return open(); }, std::chrono::seconds(60))) << container().dump() << shownTexts();
    EXPECT_EQ(container()["pwd"], 3);
    EXPECT_EQ(container()["projid"], tessuk()["projects"][0]["projid"]);
    EXPECT_GE(tessuk()["projects"][0]["passkeys"].get<int>(), 1);
    EXPECT_FALSE(window("AlertDialog")) << shownTexts();
    shoot("passkey-road-5-created");

    // -- A power cycle locks the project; Mount from the row's menu unlocks it and opens the
    // container again.
    powerCycle();
    const auto gear = [&]() -> std::optional<Place> {
        const auto row = shown(kContainer);
        if (row)
            for (const Place& g : find("QuivenButton", "actionButton"))
                if (std::abs(g.cy() - row->cy()) < row->h)
                    return g;
        return std::nullopt;
    };
    const auto mountEntry = [&]() -> std::optional<Place> {
        const auto all = find("QAction", "", "Mount");
        return all.empty() ? std::nullopt : std::optional<Place>(all.front());
    };
    ASSERT_TRUE(clickUntil(gear, [&] { return mountEntry().has_value(); })) << shownTexts();
    shoot("passkey-road-6-mount-menu");
    ASSERT_TRUE(clickUntil(mountEntry, [&] { return !window("QMenu"); })) << shownTexts();
    ASSERT_TRUE(waitFor([] { return open(); }, std::chrono::seconds(60))) << container().dump() << shownTexts();
    EXPECT_FALSE(window("AlertDialog")) << shownTexts();
    shoot("passkey-road-7-opened-by-the-utility");

    // -- The utility closed and the device power-cycled again: quiven Status opens it at its start.
    utility.stop();
    powerCycle();
    // A tray host's watcher on a session bus of this test's own, as a desktop has one at login:
    // the status application finishes its start once its item has a place.
    quiven::test::ensureQtApplication<QCoreApplication>();
    ASSERT_TRUE(quiven::test::PrivateSessionBus::start()) << "no dbus-daemon";
    watcher = std::make_unique<quiven::test::FakeStatusNotifierWatcher>();
    ASSERT_TRUE(watcher->start());
    Env env = programEnv;
    env.push_back({"QUIVEN_LOG_STDERR", "1"});
    ASSERT_TRUE(status.start({QUIVEN_STATUS_EXE}, env, dir + "/status.log", dir + "/status.log"));
    ASSERT_TRUE(quiven::test::processEventsUntil([] { return open(); }, std::chrono::seconds(60)))
        << container().dump() << fileText(dir + "/status.log");
    EXPECT_EQ(watcher->items.size(), 1u);
    const std::string log = fileText(dir + "/status.log");
    EXPECT_NE(log.find("tryAttachContainer: passkey " + std::string(kTessuk)), std::string::npos) << log;
    EXPECT_EQ(log.find("Missing TeamIDPrefix"), std::string::npos) << log;
    EXPECT_EQ(log.find("passkey payload"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
}

}  // namespace
