// The three programs as a user starts them from a shell, against `quiven-sim serve` with folders
// of the test's own: --help and --version answer and start nothing, the applications without a
// display say so in one line and end with 1, and each runs once per session (a second utility
// brings the first's window forward and ends, a second status application ends quietly).
#include "platform/session/InstanceLock.h"
#include "support/ProgramSmoke.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

class Programs : public quiven::test::ProgramSmoke {
protected:
    Programs() : ProgramSmoke("qv-programs") {}

    // A runtime folder whose sockets' paths stay short whatever TMPDIR is.
    void SetUp() override
    {
        ProgramSmoke::SetUp();
        char pattern[] = "/tmp/qv-rt-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime = pattern;
        for (auto& [name, value] : env)
            if (name == "XDG_RUNTIME_DIR")
                value = runtime.string();
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override
    {
        ProgramSmoke::TearDown();
        std::error_code ec;
        fs::remove_all(runtime, ec);
    }
    fs::path runtime;

    struct Run {
        int status = -1;
        std::string out, err;
    };
    Run run(const QString& program, const QStringList& arguments, const QStringList& unset = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        for (const QString& name : unset)
            environment.remove(name);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        Run result;
        if (!process.waitForStarted(60000) || !process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            result.err = "did not finish";
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }
    // Waits for the condition while the process runs, up to two minutes.
    static bool waitFor(QProcess& process, const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!condition()) {
            if (process.state() != QProcess::Running || std::chrono::steady_clock::now() > deadline)
                return false;
            process.waitForFinished(100);
        }
        return true;
    }
    static void stop(QProcess& process)
    {
        process.terminate();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

TEST_F(Programs, HelpAndVersionAnswerAndStartNothing)
{
    const struct {
        const char* program;
        const char* argument;
        std::string expected;
    } cases[] = {
        {QUIVEN_UTILITY_EXE, "--help", "Usage: quiven-utility"},
        {QUIVEN_UTILITY_EXE, "-h", "Usage: quiven-utility"},
        {QUIVEN_UTILITY_EXE, "--version", "quiven Utility " QUIVEN_UTILITY_VERSION " ("},
        {QUIVEN_STATUS_EXE, "--help", "Usage: quiven-status"},
        {QUIVEN_STATUS_EXE, "--version", "quiven Status " QUIVEN_STATUS_VERSION " ("},
        {VORCAST_SERVICE_EXE, "--help", "Usage: vorcast-service"},
        {VORCAST_SERVICE_EXE, "--version", "VorcastService " QUIVEN_VORCAST_VERSION "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.argument);
        // Without a display too: the answer needs none.
        const Run answered = run(c.program, {c.argument}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        EXPECT_EQ(answered.status, 0) << answered.err;
        EXPECT_EQ(answered.out.rfind(c.expected, 0), 0u) << answered.out;
        EXPECT_EQ(answered.err, "");
        if (std::string(c.argument) != "--version") {
            EXPECT_NE(answered.out.find("--version"), std::string::npos) << "the options are listed";
        }
    }
    // Nothing started: no lock, no registration.
    EXPECT_FALSE(fs::exists(runtime / "quiven/instance"));
    EXPECT_FALSE(fs::exists(dir / "config/autostart"));
}

TEST_F(Programs, WithoutADisplayTheApplicationsSaySoAndEndWithOne)
{
    for (const char* program : {QUIVEN_UTILITY_EXE, QUIVEN_STATUS_EXE}) {
        SCOPED_TRACE(program);
        const Run refused = run(program, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("no display found"), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(refused.err.find("reinstall"), std::string::npos) << refused.err;
    }
}

TEST_F(Programs, ASecondUtilityBringsTheFirstsWindowForwardAndEnds)
{
    QProcess first;
    start(first, QUIVEN_UTILITY_EXE, {});
    ASSERT_TRUE(first.waitForStarted(60000));
    // Launched: past the login items (the companions are missing here) with its lock held.
    ASSERT_TRUE(waitFor(first, [&] {
        return platform::session::InstanceLock::isHeld("com.quiven.app.quivenApp") &&
               logged("LoginItem (status=3) and LaunchAgent (status=3) are not enabled");
    })) << first.readAllStandardError().toStdString();
    const Run second = run(QUIVEN_UTILITY_EXE, {});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(waitFor(first, [&] { return logged("Started again: bringing the window forward"); }));
    // A run for a job (a reset, the self test) is refused while the first runs: it would do it
    // under the first's feet.
    for (const QStringList& job : {QStringList{"-resetDefaults", "YES"}, QStringList{"-selfTest", QString::fromStdString((dir / "shots").string())}}) {
        const Run refused = run(QUIVEN_UTILITY_EXE, job);
        EXPECT_EQ(refused.status, 1) << job.join(' ').toStdString();
        EXPECT_NE(refused.err.find("runs in this session; quit it first"), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(dir / "shots"));
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(platform::session::InstanceLock::isHeld("com.quiven.app.quivenApp"));
}

TEST_F(Programs, ASecondStatusApplicationEndsQuietly)
{
    QProcess first;
    start(first, QUIVEN_STATUS_EXE, {});
    ASSERT_TRUE(first.waitForStarted(60000));
    ASSERT_TRUE(waitFor(first, [] { return platform::session::InstanceLock::isHeld("com.quiven.app.login"); }))
        << first.readAllStandardError().toStdString();
    const Run second = run(QUIVEN_STATUS_EXE, {});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
