// quiven Utility's start beside `quiven-sim serve` with chains of full desktop devices (64
// containers each, every second one attached here with a mounted volume) and `quiven-cloud-mock
// serve`, in one run:
// - the start-up (from the launch until the main window has painted and every mounted volume
//   has its icon) with 16 x 64 containers (512 volumes) against 1 x 64 (32 volumes): the icon
//   work must grow with the volumes, not stall (goal: at most 16);
// - the main window's first paint with 4 x 64 against an empty Qt window's first paint, launched
//   the same way (goal: at most 3): the first picture does not wait for the devices' volumes.
// Each figure is the median of --runs N starts (else 3; 1 in a smoke run), each on a fresh
// stand-in; a start that has not ended within 180 s (--bound S) counts as that bound and fails
// the run.
// --utility PATH measures another build's program beside this one's stand-in.
#include "ChildProcess.h"
#include "RatioLine.h"
#include "support/MockEnvironments.h"
#include "support/MountedVolumes.h"
#include "ui/kit/LayoutProbe.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::end;
using bench::firstLine;

qint64 kBoundMs = 180000;  // --bound S

// The baseline program: an empty window, with the probe the utility has.
int windowBaseline(int argc, char** argv)
{
    QApplication app(argc, argv);
    quiven::kit::LayoutProbe::installFromEnvironment();
    QWidget window;
    window.resize(785, 568);
    window.show();
    return app.exec();
}

// The first paint of the program's shown window of the class (any window when empty), as its
// probe reports it, in milliseconds since 1970.
std::optional<qint64> firstPaint(const std::string& probe, const QString& windowClass)
{
    QFile file(QString::fromStdString(probe));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    for (const auto& entry : report["windows"].toArray()) {
        const QJsonObject window = entry.toObject();
        if ((windowClass.isEmpty() || window["class"].toString() == windowClass) && window.contains("firstPaint"))
            return qint64(window["firstPaint"].toDouble());
    }
    return std::nullopt;
}

size_t iconsPlaced(const fs::path& volumes)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(volumes, ec))
        n += fs::exists(entry.path() / ".VolumeIcon.icns", ec);
    return n;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Bench {
    std::string dir, utilityExe, self;
    bool failed = false;

    // One start of the utility on a fresh stand-in with the chain: milliseconds from the launch
    // to the main window's first paint and to the end of the start-up (the paint and every icon).
    std::pair<double, double> start(int devices)
    {
        const std::string run = dir + "/run-" + std::to_string(devices);
        fs::remove_all(run);
        for (const char* sub : {"sim", "log", "defaults", "keychain", "support", "config"})
            fs::create_directories(fs::path(run) / sub);
        const std::string scenario = run + "/scenario.json";
        std::ofstream(scenario) << quiven::test::mountedVolumesScenario(QUIVEN_SIM_SCENARIO, devices, 64).dump();
        const std::pair<const char*, std::string> env[] = {
            {"QUIVEN_SIM_ROOT", run + "/sim"},           {"QUIVEN_LOG_DIR", run + "/log"},
            {"QUIVEN_DEFAULTS_DIR", run + "/defaults"}, {"QUIVEN_KEYCHAIN_DIR", run + "/keychain"},
            {"QUIVEN_APP_SUPPORT_DIR", run + "/support"}, {"XDG_CONFIG_HOME", run + "/config"},
            {"QUIVEN_UI_PROBE", run + "/probe.json"}};
        for (const auto& [name, value] : env)
            ::setenv(name, value.c_str(), 1);
        QProcess sim, utility;
        sim.start(QStringLiteral(QUIVEN_SIM_EXE),
                  {"serve", "--root", QString::fromStdString(run + "/sim"), "--scenario", QString::fromStdString(scenario)});
        if (firstLine(sim).find("listening on") == std::string::npos) {
            std::fprintf(stderr, "quiven-sim did not start\n");
            failed = true;
            return {double(kBoundMs), double(kBoundMs)};
        }
        const size_t volumes = size_t(devices) * 32;
        const fs::path mounted = fs::path(run) / "sim" / "Volumes";
        const qint64 launched = QDateTime::currentMSecsSinceEpoch();
        utility.start(QString::fromStdString(utilityExe), {});
        std::optional<qint64> painted;
        qint64 iconsDone = 0;
        while (QDateTime::currentMSecsSinceEpoch() - launched < kBoundMs && utility.state() != QProcess::NotRunning) {
            if (!painted)
                painted = firstPaint(run + "/probe.json", QStringLiteral("QMainWindow"));
            if (!iconsDone && iconsPlaced(mounted) >= volumes)
                iconsDone = QDateTime::currentMSecsSinceEpoch();
            if (painted && iconsDone)
                break;
            utility.waitForFinished(20);
        }
        const double paint = painted ? double(*painted - launched) : double(kBoundMs);
        const double whole = painted && iconsDone ? double(std::max(*painted, iconsDone) - launched) : double(kBoundMs);
        if (!painted || !iconsDone) {
            std::fprintf(stderr, "%d x 64: %s within %lld s (%zu of %zu icons)\n", devices,
                         painted ? "the icons were not all placed" : "the main window did not paint",
                         static_cast<long long>(kBoundMs / 1000), iconsPlaced(mounted), volumes);
            failed = true;
        }
        end(utility);
        end(sim);
        fs::remove_all(run);
        return {paint, whole};
    }

    double emptyWindow()
    {
        const std::string probe = dir + "/baseline-probe.json";
        fs::remove(probe);
        ::setenv("QUIVEN_UI_PROBE", probe.c_str(), 1);
        QProcess baseline;
        const qint64 launched = QDateTime::currentMSecsSinceEpoch();
        baseline.start(QString::fromStdString(self), {"--window-baseline"});
        std::optional<qint64> painted;
        while (!painted && QDateTime::currentMSecsSinceEpoch() - launched < kBoundMs &&
               baseline.state() != QProcess::NotRunning) {
            painted = firstPaint(probe, {});
            baseline.waitForFinished(20);
        }
        end(baseline);
        if (!painted) {
            std::fprintf(stderr, "the baseline window did not paint\n");
            failed = true;
            return double(kBoundMs);
        }
        return double(*painted - launched);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--window-baseline") == 0)
        return windowBaseline(argc, argv);
    int runs = 3;
    Bench bench;
    bench.utilityExe = QUIVEN_UTILITY_EXE;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time", 20) == 0)
            runs = 1;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--bound") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            kBoundMs = qint64(std::atoi(argv[++i])) * 1000;
        else if (std::strcmp(argv[i], "--utility") == 0 && i + 1 < argc)
            bench.utilityExe = argv[++i];
    }
    QCoreApplication app(argc, argv);
    bench.self = QCoreApplication::applicationFilePath().toStdString();
    bench.dir = quiven::test::temporaryFolder("qv-stb");
    fs::create_directories(bench.dir + "/run");
    fs::permissions(bench.dir + "/run", fs::perms::owner_all);
    // The companions stand in as programs that end at once: the login items count as enabled, so
    // no question waits in front of the start, and no real companion outlives the run.
    const std::pair<const char*, std::string> env[] = {
        {"QUIVEN_SIM_SOCKET", bench.dir + "/run/sim.sock"}, {"QUIVEN_CLOUD_SOCKET", bench.dir + "/run/cloud.sock"},
        {"XDG_RUNTIME_DIR", bench.dir + "/run"},           {"QUIVEN_IOKIT_TRANSPORT", "socket"},
        {"QUIVEN_SYSTEMCTL", "/bin/true"},                 {"QUIVEN_STATUS_EXECUTABLE", "/bin/true"},
        {"QUIVEN_VORCAST_EXECUTABLE", "/bin/true"},        {"QUIVEN_DISK_TOOL", QUIVEN_SIM_EXE},
        {"HOME", bench.dir}};
    for (const auto& [name, value] : env)
        ::setenv(name, value.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QProcess cloud;
    cloud.start(QStringLiteral(QUIVEN_CLOUD_MOCK_EXE), {"serve", "--auth-port", "0", "--api-port", "0"});
    if (!quiven::test::pointEnvironmentsAtDaemon(firstLine(cloud), bench.dir + "/environments.json",
                                                 quiven::test::kMockClientId)) {
        std::fprintf(stderr, "quiven-cloud-mock did not start\n");
        end(cloud);
        fs::remove_all(bench.dir);
        return 1;
    }
    std::vector<double> one, sixteen, paintFour, empty;
    for (int r = 0; r < runs; ++r) {
        one.push_back(bench.start(1).second);
        sixteen.push_back(bench.start(16).second);
        paintFour.push_back(bench.start(4).first);
        empty.push_back(bench.emptyWindow());
    }
    end(cloud);
    std::error_code ec;
    fs::remove_all(bench.dir, ec);
    std::printf("start-up (ms, median of %d): 1 x 64 %.0f, 16 x 64 %.0f; first paint (ms): 4 x 64 %.0f, empty window %.0f\n",
                runs, median(one), median(sixteen), median(paintFour), median(empty));
    bench::printRatioLine("startup 16 x 64 / 1 x 64 containers", median(sixteen) / median(one), 16);
    bench::printRatioLine("first paint 4 x 64 / empty window", median(paintFour) / median(empty), 3);
    return bench.failed ? 1 : 0;
}
