// quiven-status at rest, signed out (the menu-bar scenario): the context switches of all its
// threads and its CPU time over a fixed idle interval, against an empty Qt event loop with a tray
// icon on the same platform plugin over the same interval (goal: at most 1.5 of the baseline plus
// a small floor, one switch per second and 10 ms of CPU, which keeps a baseline near zero from
// deciding). Timers only, no polling: an idle agent wakes for nothing it has not scheduled.
// The interval: --idle-seconds N, else $QUIVEN_STATUS_IDLE_SECONDS, else 30; 1 in a smoke run
// (--benchmark_min_time).
#include "RatioLine.h"
#include "StatusProcess.h"

#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Idle {
    long switches = 0;
    double cpu = 0;
};

Idle measure(qint64 pid, int seconds)
{
    const auto switches = bench::status::threadContextSwitches(pid);
    const double cpu = bench::status::cpuMs(pid);
    QThread::sleep(seconds);
    return {bench::status::wakeupsBetween(switches, bench::status::threadContextSwitches(pid)),
            bench::status::cpuMs(pid) - cpu};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--tray-baseline") == 0)
        return bench::status::trayBaseline(argc, argv);
    const int seconds = bench::status::idleSeconds(argc, argv, "QUIVEN_STATUS_IDLE_SECONDS", 30);
    QCoreApplication app(argc, argv);
    bench::status::Home home;
    if (!home.start(false)) {
        home.stop();
        return 1;
    }
    QProcess agent;
    if (!home.startStatus(agent)) {
        home.stop();
        return 1;
    }
    const Idle status = measure(agent.processId(), seconds);
    bench::status::Home::end(agent);
    QProcess tray;
    if (!home.startBaseline(tray, argv[0])) {
        home.stop();
        return 1;
    }
    const Idle baseline = measure(tray.processId(), seconds);
    bench::status::Home::end(tray);
    home.stop();

    const double switchFloor = seconds, cpuFloor = 10.0;
    std::printf("over %d s: quiven-status %ld switches, %.1f ms CPU; tray baseline %ld switches, %.1f ms CPU\n", seconds,
                status.switches, status.cpu, baseline.switches, baseline.cpu);
    bench::printRatioLine("status_idle switches vs tray loop",
                          double(status.switches) / (double(baseline.switches) + switchFloor), 1.5);
    bench::printRatioLine("status_idle CPU time vs tray loop", status.cpu / (baseline.cpu + cpuFloor), 1.5);
    return 0;
}
