// quiven Status as a program against `quiven-sim serve` (the default scenario, both devices) on
// a temporary root and socket, with its own defaults, keychain, log and application folders:
// the self test run offscreen draws its icon in both forms and its menu into the build's
// ui-shots/statusapp/ and quits with 0, the start line in the log store; SIGTERM ends a running
// agent with status 0.
#include "support/ProgramSmoke.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtGui/QImage>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class StatusSmoke : public quiven::test::ProgramSmoke {
protected:
    StatusSmoke() : ProgramSmoke("quiven-status-smoke") {}
    void start(QProcess& process, const QStringList& arguments) const { ProgramSmoke::start(process, QUIVEN_STATUS_EXE, arguments); }
};

// Whether the picture has more than one colour.
bool drawn(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

TEST_F(StatusSmoke, SelfTestDrawsItsIconAndMenuAndQuits)
{
    const fs::path shots = fs::path(QUIVEN_UI_SHOTS) / "statusapp";
    const char* const names[] = {"status-icon-normal", "status-icon-alert", "status-menu"};
    for (const char* name : names)
        fs::remove(shots / (std::string(name) + ".png"));
    QProcess process;
    start(process, {"-selfTest", QString::fromStdString(shots.string())});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(process.waitForFinished(240000)) << "did not finish";
    const std::string out = process.readAllStandardOutput().toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << out << process.readAllStandardError().toStdString();
    for (const char* name : names) {
        const fs::path file = shots / (std::string(name) + ".png");
        EXPECT_NE(out.find("selfTest: wrote " + file.string()), std::string::npos) << out;
        EXPECT_TRUE(drawn(QImage(QString::fromStdString(file.string())))) << name;
    }
    EXPECT_TRUE(logged("started app com.quiven.app.login "));
}

// Offscreen there is no tray host: the agent says so and keeps running until told to end.
TEST_F(StatusSmoke, TerminateSignalEndsWithStatusZero)
{
    QProcess process;
    start(process, {});
    ASSERT_TRUE(process.waitForStarted(60000));
    for (int i = 0; i < 1200 && !logged("no status bar item button") && process.state() == QProcess::Running; ++i)
        process.waitForFinished(100);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
