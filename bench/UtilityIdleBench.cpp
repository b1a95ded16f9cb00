// quiven Utility at rest beside `quiven-sim serve` (the default scenario) and `quiven-cloud-mock
// serve`: the context switches of its main thread over an idle interval, against an empty Qt
// window holding a focused line edit (whose cursor blinks) on the same platform plugin over the
// same interval. Goal: at most 2 times the baseline plus a floor of one switch per second, which
// keeps a baseline near zero from deciding. With nothing changing the main thread sleeps.
// The interval: --idle-seconds N, else 30; 1 in a smoke run (--benchmark_min_time).
#include "ChildProcess.h"
#include "RatioLine.h"
#include "support/MockEnvironments.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using bench::end;
using bench::firstLine;

// The baseline program: an empty window with a focused line edit.
int windowBaseline(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.resize(785, 568);
    window.show();
    window.activateWindow();
    field->setFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Voluntary and involuntary switches of the process's main thread.
long mainThreadSwitches(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    long total = 0;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    return total;
}

long idleSwitches(qint64 pid, int seconds)
{
    const long before = mainThreadSwitches(pid);
    QThread::sleep(seconds);
    return mainThreadSwitches(pid) - before;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--window-baseline") == 0)
        return windowBaseline(argc, argv);
    int seconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0)
            seconds = 1;
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            seconds = std::atoi(argv[++i]);
    }
    QCoreApplication app(argc, argv);
    const std::string dir = quiven::test::temporaryFolder("qv-ub");
    for (const char* sub : {"run", "log", "keychain", "defaults", "support", "config", "sim"})
        std::filesystem::create_directories(std::filesystem::path(dir) / sub);
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    const std::pair<const char*, std::string> env[] = {
        {"QUIVEN_SIM_SOCKET", dir + "/run/sim.sock"}, {"QUIVEN_SIM_ROOT", dir + "/sim"},
        {"QUIVEN_CLOUD_SOCKET", dir + "/run/cloud.sock"}, {"QUIVEN_LOG_DIR", dir + "/log"},
        {"QUIVEN_DEFAULTS_DIR", dir + "/defaults"}, {"QUIVEN_KEYCHAIN_DIR", dir + "/keychain"},
        {"QUIVEN_APP_SUPPORT_DIR", dir + "/support"}, {"XDG_CONFIG_HOME", dir + "/config"},
        {"XDG_RUNTIME_DIR", dir + "/run"}, {"QUIVEN_IOKIT_TRANSPORT", "socket"}, {"QUIVEN_SYSTEMCTL", "/bin/true"},
        // The companions it starts as login items stood in for: started detached, a real one
        // would outlive the benchmark.
        {"QUIVEN_STATUS_EXECUTABLE", "/bin/true"}, {"QUIVEN_VORCAST_EXECUTABLE", "/bin/true"}};
    for (const auto& [name, value] : env)
        ::setenv(name, value.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QProcess sim, cloud, utility, baseline;
    auto stop = [&](int status) {
        for (QProcess* p : {&utility, &baseline, &cloud, &sim})
            if (p->state() != QProcess::NotRunning)
                end(*p);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return status;
    };
    sim.start(QStringLiteral(QUIVEN_SIM_EXE), {"serve", "--root", QString::fromStdString(dir + "/sim"), "--scenario", QUIVEN_SIM_SCENARIO});
    if (firstLine(sim).find("listening on") == std::string::npos) {
        std::fprintf(stderr, "quiven-sim did not start\n");
        return stop(1);
    }
    cloud.start(QStringLiteral(QUIVEN_CLOUD_MOCK_EXE), {"serve", "--auth-port", "0", "--api-port", "0"});
    if (!quiven::test::pointEnvironmentsAtDaemon(firstLine(cloud), dir + "/environments.json", quiven::test::kMockClientId)) {
        std::fprintf(stderr, "quiven-cloud-mock did not start\n");
        return stop(1);
    }
    // Both programs first settle: the start's refreshes and windows are done before the count.
    constexpr int settleSeconds = 5;
    utility.start(QStringLiteral(QUIVEN_UTILITY_EXE), {});
    if (!utility.waitForStarted(60000)) {
        std::fprintf(stderr, "quiven-utility did not start\n");
        return stop(1);
    }
    QThread::sleep(settleSeconds);
    const long busy = idleSwitches(utility.processId(), seconds);
    end(utility);
    baseline.start(QString::fromLocal8Bit(argv[0]), {"--window-baseline"});
    if (firstLine(baseline) != "ready") {
        std::fprintf(stderr, "the baseline window did not start\n");
        return stop(1);
    }
    QThread::sleep(settleSeconds);
    const long rest = idleSwitches(baseline.processId(), seconds);
    std::printf("over %d s: quiven-utility's main thread %ld switches; a window with a focused line edit %ld\n", seconds,
                busy, rest);
    bench::printRatioLine("utility_idle main thread vs line edit", double(busy) / (double(rest) + seconds), 2.0);
    return stop(0);
}
