// What the status agent's benchmarks share: a temporary home for the programs (defaults,
// keychain, log store, sockets), `quiven-sim serve` with the menu-bar scenario and
// `quiven-cloud-mock serve` with bob of Acme as daemons, bob signed in when asked, and the
// measured programs started in it: quiven-status itself, or this very benchmark run with
// --tray-baseline (an empty application with a tray icon and its menu, on the same platform
// plugin). Figures come from /proc.
#pragma once

#include "account/UserAccount.h"
#include "account/UserAccountManager.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/oslog/OSLog.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/MockEnvironments.h"
#include "tests/support/ParentDeath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bench::status {

inline constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kPassword = "Corr3ct-horse!";

// The baseline program: an empty Qt application with a tray icon and a menu of a few items.
inline int trayBaseline(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMenu menu;
    for (const char* title : {"Launch quiven", "Devices", "Check for Updates", "Quit"})
        menu.addAction(QString::fromLatin1(title));
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::black);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// The idle window of a bench in seconds: --idle-seconds N, else $<variable>, else the fallback;
// 1 in a smoke run (--benchmark_min_time).
inline int idleSeconds(int argc, char** argv, const char* variable, int fallback)
{
    int seconds = fallback;
    if (const char* value = std::getenv(variable); value && std::atoi(value) > 0)
        seconds = std::atoi(value);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0)
            seconds = 1;
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            seconds = std::atoi(argv[++i]);
    }
    return seconds;
}

// Resident memory of the process in kB.
inline long residentKb(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Each thread's context switches (voluntary and not), by thread id.
inline std::map<std::string, long> threadContextSwitches(qint64 pid)
{
    std::map<std::string, long> out;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        long total = 0;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
        out[task.path().filename().string()] = total;
    }
    return out;
}

// The wake-ups between two readings of threadContextSwitches: a thread's switches since the
// first, a new thread's all of them, and one for each thread that ended (it woke to end). A sum
// over the threads alive at each reading would lose an ended thread's switches and could fall.
inline long wakeupsBetween(const std::map<std::string, long>& before, const std::map<std::string, long>& after)
{
    long total = 0;
    for (const auto& [tid, count] : after) {
        const auto it = before.find(tid);
        total += it == before.end() ? count : std::max(0L, count - it->second);
    }
    for (const auto& [tid, count] : before)
        if (!after.contains(tid))
            total += 1;
    return total;
}

// User and system CPU time of the process in milliseconds.
inline double cpuMs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::vector<std::string> all;
    while (fields >> field)
        all.push_back(field);
    // After the name: state is field 3, utime 14 and stime 15 of the whole line.
    if (all.size() < 13)
        return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(all[11]) + std::stod(all[12])) * 1000.0 / ticks;
}

class Home {
public:
    // The daemons started and, when asked, bob signed in; false with a line on stderr when not.
    bool start(bool signedIn)
    {
        dir_ = quiven::test::temporaryFolder("qv-sb");
        for (const char* sub : {"run", "log", "keychain", "defaults", "support", "runtime", "sim"})
            std::filesystem::create_directories(std::filesystem::path(dir_) / sub);
        // The runtime folder as a session's is, the owner's alone: Qt refuses another and makes
        // one of its own in the temporary folder, which outlives the run.
        std::filesystem::permissions(std::filesystem::path(dir_) / "runtime", std::filesystem::perms::owner_all);
        env_ = {{"QUIVEN_SIM_SOCKET", dir_ + "/run/sim.sock"},     {"QUIVEN_SIM_ROOT", dir_ + "/sim"},
                {"QUIVEN_CLOUD_SOCKET", dir_ + "/run/cloud.sock"}, {"QUIVEN_LOG_DIR", dir_ + "/log"},
                {"QUIVEN_DEFAULTS_DIR", dir_ + "/defaults"},       {"QUIVEN_KEYCHAIN_DIR", dir_ + "/keychain"},
                {"QUIVEN_APP_SUPPORT_DIR", dir_ + "/support"},     {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
                {"QUIVEN_IOKIT_TRANSPORT", "socket"},              {"QUIVEN_SYSTEMCTL", "/bin/true"},
                {"QT_QPA_PLATFORM", "offscreen"}};
        for (const auto& [name, value] : env_)
            ::setenv(name.c_str(), value.c_str(), 1);
        const std::string simLine = daemon(sim_, QUIVEN_SIM_EXE, {"serve", "--root", dir_ + "/sim", "--scenario", QUIVEN_SIM_SCENARIO});
        if (simLine.find("listening on") == std::string::npos)
            return failed("quiven-sim serve: " + simLine);
        QProcess state;
        state.start(QStringLiteral(QUIVEN_SIM_EXE), {QStringLiteral("state")});
        state.waitForFinished(60000);
        const nlohmann::json simState = nlohmann::json::parse(state.readAllStandardOutput().toStdString(), nullptr, false);
        if (!simState.is_object() || !simState.contains("devices"))
            return failed("quiven-sim state gave no devices");
        nlohmann::json devices = nlohmann::json::array();
        for (const auto& d : simState["devices"])
            devices.push_back({{"fguid", d["fguid"]}, {"publicKey", d["publicKey"]}, {"org_id", kAcme}});
        const nlohmann::json scenario = {{"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
                                         {"users", {{{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}}}},
                                         {"devices", devices}};
        std::ofstream(dir_ + "/cloud.json") << scenario.dump();
        const std::string cloudLine = daemon(cloud_, QUIVEN_CLOUD_MOCK_EXE,
                                             {"serve", "--auth-port", "0", "--api-port", "0", "--scenario", dir_ + "/cloud.json"});
        if (!quiven::test::pointEnvironmentsAtDaemon(cloudLine, dir_ + "/environments.json", quiven::test::kMockClientId))
            return failed("quiven-cloud-mock serve: " + cloudLine);
        if (signedIn) {
            platform::dispatch::installQtMainExecutor();
            auto manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
            if (!quiven::test::awaitTask(manager->signIn("bob@acme.test", kPassword)).has_value())
                return failed("bob could not sign in");
        }
        return true;
    }
    void stop()
    {
        for (QProcess* p : {&sim_, &cloud_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(30000))
                p->kill();
            p->waitForFinished(5000);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // quiven-status, once it has said that it runs without a tray host (offscreen) and its start-up
    // refreshes have settled. With QUIVEN_BENCH_STATUS_WRAPPER set (a program and its arguments,
    // split at spaces) it runs under that program: scripts/status-startup-order.sh profiles the
    // launch so under callgrind.
    bool startStatus(QProcess& process) const
    {
        endsWithUs(process);
        QStringList wrapper;
        if (const char* value = std::getenv("QUIVEN_BENCH_STATUS_WRAPPER"))
            wrapper = QString::fromLocal8Bit(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (wrapper.isEmpty())
            process.start(QStringLiteral(QUIVEN_STATUS_EXE), {});
        else
            process.start(wrapper.takeFirst(), wrapper << QStringLiteral(QUIVEN_STATUS_EXE));
        if (!process.waitForStarted(60000))
            return failed("quiven-status did not start");
        QDeadlineTimer deadline(120000);
        while (!logged("no status bar item button")) {
            if (deadline.hasExpired() || process.state() != QProcess::Running)
                return failed("quiven-status did not come up");
            process.waitForFinished(100);
        }
        settle(process.processId());
        return true;
    }
    // This program as the baseline, once it has said it is ready.
    bool startBaseline(QProcess& process, const char* self) const
    {
        endsWithUs(process);
        process.start(QString::fromLocal8Bit(self), {QStringLiteral("--tray-baseline")});
        if (!process.waitForStarted(60000) || !process.waitForReadyRead(60000))
            return failed("the baseline did not come up");
        settle(process.processId());
        return true;
    }
    static void end(QProcess& process)
    {
        process.terminate();
        if (!process.waitForFinished(60000))
            process.kill();
        process.waitForFinished(5000);
    }

private:
    // The program gets SIGTERM when this one ends, also when it ends without stopping it.
    static void endsWithUs(QProcess& process)
    {
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] { quiven::test::dieWithParent(parent); });
    }
    static bool failed(const std::string& why)
    {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    }
    // The daemon's first line of output, where it says where it listens.
    static std::string daemon(QProcess& process, const char* exe, const std::vector<std::string>& arguments)
    {
        QStringList args;
        for (const auto& a : arguments)
            args << QString::fromStdString(a);
        endsWithUs(process);
        process.start(QString::fromLocal8Bit(exe), args);
        QDeadlineTimer deadline(60000);
        while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(100);
        return process.readLine().trimmed().toStdString();
    }
    // Until the resident size has stood still for a second (at most 30 s).
    static void settle(qint64 pid)
    {
        long last = -1;
        int still = 0;
        for (int i = 0; i < 300 && still < 10; ++i) {
            QThread::msleep(100);
            const long now = residentKb(pid);
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }
    bool logged(const std::string& text) const
    {
        platform::oslog::setStoreDirectory(dir_ + "/log");
        bool found = false;
        for (const auto& record : platform::oslog::query({}))
            found = found || record.message.find(text) != std::string::npos;
        platform::oslog::setStoreDirectory("");
        return found;
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::string>> env_;
    QProcess sim_, cloud_;
};

}  // namespace bench::status
