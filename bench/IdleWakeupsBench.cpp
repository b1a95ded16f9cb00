// The telemetry agent (vorcast-service) and the status application (quiven-status) at rest,
// signed out, beside both daemons: the wake-ups (context switches of all their threads) over
// an idle window, each against an empty Qt event loop over the same window (goal: at most 1.5
// times the baseline plus 2). An idle program waits for what it has scheduled, not on a period.
// The window: --idle-seconds N, else $QUIVEN_IDLE_SECONDS, else 60; 1 in a smoke run
// (--benchmark_min_time).
#include "RatioLine.h"
#include "StatusProcess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Whether the process runs (is there and no zombie).
bool alive(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The process's wake-ups over the window; -1 when it did not run through it.
long wakeups(const QProcess& process, int seconds)
{
    const qint64 pid = process.processId();
    const auto before = bench::status::threadContextSwitches(pid);
    QThread::sleep(seconds);
    const auto after = bench::status::threadContextSwitches(pid);
    if (!alive(pid)) {
        std::fprintf(stderr, "the process %lld ended during the window\n", pid);
        return -1;
    }
    return bench::status::wakeupsBetween(before, after);
}

// This program as the baseline: an empty event loop, once it has said it is ready.
bool startEmptyLoop(QProcess& process, const char* self)
{
    process.start(QString::fromLocal8Bit(self), {QStringLiteral("--empty-loop")});
    return process.waitForStarted(60000) && process.waitForReadyRead(60000);
}

// The agent, once it has come up (its memory has stood still).
bool startAgent(QProcess& process)
{
    process.start(QStringLiteral(QUIVEN_VORCAST_EXE), {QStringLiteral("-cloud"), QStringLiteral("development")});
    if (!process.waitForStarted(60000))
        return false;
    long last = -1;
    for (int i = 0, still = 0; i < 300 && still < 10 && process.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        const long now = bench::status::residentKb(process.processId());
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return process.state() == QProcess::Running;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--empty-loop") == 0) {
        QCoreApplication app(argc, argv);
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    const int seconds = bench::status::idleSeconds(argc, argv, "QUIVEN_IDLE_SECONDS", 60);
    QCoreApplication app(argc, argv);
    bench::status::Home home;
    if (!home.start(false)) {
        home.stop();
        return 1;
    }
    QProcess agent, status, empty;
    if (!startAgent(agent)) {
        std::fprintf(stderr, "vorcast-service did not come up\n");
        home.stop();
        return 1;
    }
    const long agentWakeups = wakeups(agent, seconds);
    bench::status::Home::end(agent);
    if (!home.startStatus(status)) {
        home.stop();
        return 1;
    }
    const long statusWakeups = wakeups(status, seconds);
    bench::status::Home::end(status);
    if (!startEmptyLoop(empty, argv[0])) {
        std::fprintf(stderr, "the empty event loop did not come up\n");
        home.stop();
        return 1;
    }
    const long baseline = wakeups(empty, seconds);
    bench::status::Home::end(empty);
    home.stop();
    if (agentWakeups < 0 || statusWakeups < 0 || baseline < 0)
        return 1;

    std::printf("over %d s: vorcast-service %ld wake-ups, quiven-status %ld, empty event loop %ld\n", seconds,
                agentWakeups, statusWakeups, baseline);
    const double allowed = 1.5 * double(baseline) + 2.0;
    std::printf("%-40s %.2f (goal <= 1.5x + 2)\n", "idle agent wake-ups vs empty loop",
                double(agentWakeups) / (double(baseline) > 0 ? double(baseline) : 1.0));
    std::printf("%-40s %.2f (goal <= 1.5x + 2)\n", "idle status wake-ups vs empty loop",
                double(statusWakeups) / (double(baseline) > 0 ? double(baseline) : 1.0));
    bench::printRatioLine("idle agent wake-ups vs 1.5 x loop + 2", double(agentWakeups) / allowed, 1.0);
    bench::printRatioLine("idle status wake-ups vs 1.5 x loop + 2", double(statusWakeups) / allowed, 1.0);
    return 0;
}
