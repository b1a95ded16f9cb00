// The Status tab against the in-process stand-in's status scenario and the mock cloud: a real
// driver client with an account manager (the registration tests' fixture) in an offscreen widgets
// application with the dark palette. Pictures go to the build's ui-shots/status/.
#pragma once

#include "RegistrationFixture.h"

#include "foundation/DisplayNames.h"
#include "foundation/preferences/Preferences.h"
#include "sim/server/Harness.h"
#include "support/NetworkEnd.h"
#include "ui/kit/DarkPalette.h"
#include "ui/status/views/DevicesView.h"
#include "ui/status/views/StatusController.h"
#include "support/LayoutFaults.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <chrono>
#include <filesystem>
#include <tuple>
#include <functional>
#include <memory>
#include <set>

namespace status_test {

// The widgets application of the test process, made before any other application object and
// never destroyed: at exit, statics of Qt's own that it would reach are already gone.
inline void ensureWidgetsApplication()
{
    static const bool ready = [] {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ui_status_views_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
            quiven::test::endNetworkAfterTheTests();
        }
        quiven::kit::applyDarkPalette();
        return true;
    }();
    (void)ready;
}

inline constexpr const char* kLab = "5A10C3E2D4B60003-00A0B1-0000DE0003";

// The status scenario, changed by the edit.
inline nlohmann::json statusScenario(const std::function<void(nlohmann::json&)>& edit = {})
{
    const auto path = std::filesystem::path(sim::scenarioPath()).parent_path() / "status.json";
    auto s = sim::loadScenario(path.string());
    if (edit)
        edit(s);
    return s;
}

// A third desktop device "Lab" on this host.
inline void addLab(nlohmann::json& s)
{
    nlohmann::json lab = s["devices"][0];
    lab["fguid"] = kLab;
    lab["name"] = "Lab";
    lab["serial"] = "QVD24110003";
    lab.erase("faults");
    lab.erase("orphanedSsds");
    lab.erase("jobs");
    lab["connections"] = nlohmann::json::array({{{"host", "self"}, {"port", 1}}});
    lab["namespaces"] = nlohmann::json::array();
    s["devices"].push_back(lab);
}

inline std::filesystem::path shots()
{
    std::filesystem::path dir = std::filesystem::path(QUIVEN_UI_SHOTS) / "status";
    std::filesystem::create_directories(dir);
    return dir;
}
// The widget's picture; it must not be one flat colour.
inline void save(QWidget& widget, const char* name)
{
    QCoreApplication::processEvents();
    quiven::test::checkLayout(widget, name);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 3)
        for (int x = 0; x < image.width() && colours.size() < 3; x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << name;
    ASSERT_TRUE(image.save(QString::fromStdString((shots() / (std::string(name) + ".png")).string())));
}

// Counts the refreshes and the tracking refreshes of the tab.
class CountingController : public quiven::StatusController {
public:
    int refreshes = 0;
    int trackingRefreshes = 0;
    int faultButtonRefreshes = 0;
    void refreshFaultButton() override
    {
        ++faultButtonRefreshes;
        StatusController::refreshFaultButton();
    }
    void refreshDataSource() override
    {
        ++refreshes;
        StatusController::refreshDataSource();
    }
    void refreshTrackingStatus() override
    {
        ++trackingRefreshes;
        StatusController::refreshTrackingStatus();
    }
};

class StatusFixture : public RegistrationFixture {
protected:
    static void SetUpTestSuite()
    {
        ensureWidgetsApplication();
        RegistrationFixture::SetUpTestSuite();
    }
    nlohmann::json testScenario() const override { return scenarioFor(); }
    virtual nlohmann::json scenarioFor() const { return statusScenario(); }
    // The scenario's devices with a running port to this host.
    std::vector<std::string> attachedAtStart() const override
    {
        std::vector<std::string> out;
        // Held: a loop over a member of the temporary would read it after its end.
        const nlohmann::json scenario = scenarioFor();
        for (const auto& d : scenario["devices"]) {
            if (!d.value("plugged", true))
                continue;
            for (const auto& c : d.value("connections", nlohmann::json::array()))
                if (c.value("host", "") == "self" && c.value("state", "PS_QRUN") == "PS_QRUN") {
                    out.push_back(d["fguid"].get<std::string>());
                    break;
                }
        }
        return out;
    }

    void SetUp() override
    {
        RegistrationFixture::SetUp();
        if (HasFatalFailure())
            return;
        quiven::Preferences::quivenLaunchTab().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenLaunchDevice().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenUpdateAvailable().setWrappedValue(std::nullopt);
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
    }
    void TearDown() override
    {
        // The cloud requests the test started (registration and account refreshes) end before
        // the program does: one still under way at exit runs into Qt's finalised statics.
        cloudQuiet();
        tab.reset();
        QCoreApplication::processEvents();
        quiven::Preferences::quivenHideFaultsForDevices().setWrappedValue(std::nullopt);
        RegistrationFixture::TearDown();
    }

    // Signs in and writes the plain user key, which the tab and the list follow (the fixture's
    // development environment keeps its own key).
    void signInPlain(const std::string& email)
    {
        signIn(email);
        quiven::Preferences::quivenLoggedInUser().setWrappedValue(email);
    }
    void signOutPlain()
    {
        signOut();
        quiven::Preferences::quivenLoggedInUser().setWrappedValue(std::nullopt);
    }

    // The tab over the client, shown offscreen, once it has settled on `settled`.
    CountingController& open(const std::function<bool(const quiven::StatusController&)>& settled)
    {
        tab = std::make_unique<CountingController>();
        tab->setDataSource(client);
        tab->resize(1000, 640);
        tab->show();
        EXPECT_TRUE(waitUntil([&] { return settled(*tab); }));
        return *tab;
    }
    bool showing(const quiven::StatusController& c, const std::optional<std::string>& fguid) const
    {
        return c.currentlyDisplayed() == fguid && c.viewToDisplay().has_value() &&
               (fguid == quiven::invalidGUID() ? c.devicesView != nullptr : c.viewToDisplay()->fguid == *fguid);
    }
    // Runs the event loop until the fades have ended.
    void settleFades() { waitUntil([] { return false; }, 400); }
    // Until the tab has nothing left to do from its start: the driver queue drained, then no
    // refresh of any kind for a while. Under load the stand-in's start-up announcements can
    // reach the tab well after it first settled, and a test that counts refreshes must not
    // count those.
    void quiet(const CountingController& c)
    {
        settle();
        const auto counts = [&c] { return std::tuple(c.refreshes, c.faultButtonRefreshes, c.trackingRefreshes); };
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (auto seen = counts(); std::chrono::steady_clock::now() < bound; seen = counts()) {
            waitUntil([] { return false; }, 300);
            if (counts() == seen)
                return;
        }
        ADD_FAILURE() << "the tab never stopped refreshing";
    }
    static bool waitUntil(const std::function<bool()>& predicate, int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (predicate())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return predicate();
    }
    using RegistrationFixture::waitUntil;

    std::unique_ptr<CountingController> tab;
};

}  // namespace status_test
