// quiven Utility against a chain of sixteen full desktop devices: 512 mounted volumes, each of
// which gets the device's icon through a script as the utility starts. The window comes and
// paints, the icons come, and SIGTERM still ends the program cleanly within 5 s.
// Picture in the build's ui-shots/real/.
#include "UtilityWindow.h"

#include "support/MountedVolumes.h"

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class VolumesRealWindow : public quiven::test::UtilityWindow {
protected:
    void TearDown() override
    {
        UtilityWindow::TearDown();
        std::error_code ec;
        fs::remove_all(scenarioDir, ec);
    }
    size_t iconsPlaced() const
    {
        size_t n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::path(dir) / "sim-root" / "Volumes", ec))
            n += fs::exists(entry.path() / ".VolumeIcon.icns", ec);
        return n;
    }
    std::string scenarioDir;
};

TEST_F(VolumesRealWindow, FiveHundredVolumesShowTheWindowAndQuitOnTerminate)
{
    constexpr int kDevices = 16, kContainers = 64;
    constexpr size_t kVolumes = kDevices * kContainers / 2;
    scenarioDir = quiven::test::temporaryFolder("quiven-volumes-scenario");
    scenario = scenarioDir + "/scenario.json";
    const auto chain = quiven::test::mountedVolumesScenario(QUIVEN_SIM_SCENARIO, kDevices, kContainers);
    ASSERT_TRUE(chain.is_object());
    std::ofstream(scenario) << chain.dump();
    launch(1600, 1000);
    ASSERT_EQ(std::distance(fs::directory_iterator(fs::path(dir) / "sim-root" / "Volumes"), fs::directory_iterator()),
              std::ptrdiff_t(kVolumes));
    // Past the start's two questions, with room for a start that has hundreds of volumes to list.
    constexpr auto kLimit = std::chrono::seconds(60);
    ASSERT_TRUE(waitFor([&] { return shown("Login Items are disabled.").has_value(); }, kLimit)) << probeText();
    key("Escape");
    ASSERT_TRUE(waitFor([&] { return !shown("Login Items are disabled.") && !find("", "onboardingView").empty(); }, kLimit))
        << probeText();
    key("Escape");
    // The main window has painted and goes on answering while the icons come.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto w = mainWindow();
            return find("", "onboardingView").empty() && w && w->contains("firstPaint");
        },
        kLimit))
        << probeText();
    ASSERT_TRUE(waitFor([&] { return iconsPlaced() > 0; }, kLimit)) << "no volume got its icon";
    shoot("many-volumes");
    // SIGTERM while icon scripts still run (or all are done) ends the program as any quit does.
    const auto status = utility.terminate(std::chrono::seconds(5));
    ASSERT_TRUE(status.has_value()) << "the program did not end within 5 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
