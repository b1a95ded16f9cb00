// Resident memory of quiven-status (the menu-bar scenario, bob signed in, its menu built at
// launch) against an empty Qt application with a tray icon and its menu on the same platform
// plugin, both measured in the same run once they have settled (goal: at most 1.5). Three
// measurements of each side, the medians compared; a smoke run (--benchmark_min_time) takes one.
#include "RatioLine.h"
#include "StatusProcess.h"

#include <QtCore/QProcess>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

long median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--tray-baseline") == 0)
        return bench::status::trayBaseline(argc, argv);
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        smoke = smoke || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    QCoreApplication app(argc, argv);
    bench::status::Home home;
    if (!home.start(true)) {
        home.stop();
        return 1;
    }
    std::vector<long> status, baseline;
    for (int round = 0; round < (smoke ? 1 : 3); ++round) {
        QProcess agent;
        if (!home.startStatus(agent))
            break;
        status.push_back(bench::status::residentKb(agent.processId()));
        bench::status::Home::end(agent);
        QProcess tray;
        if (!home.startBaseline(tray, argv[0]))
            break;
        baseline.push_back(bench::status::residentKb(tray.processId()));
        bench::status::Home::end(tray);
    }
    home.stop();
    if (status.empty() || baseline.empty() || median(baseline) == 0)
        return 1;
    std::printf("quiven-status VmRSS %ld kB, tray baseline %ld kB\n", median(status), median(baseline));
    bench::printRatioLine("status_rss vs tray application", double(median(status)) / double(median(baseline)), 1.5);
    return 0;
}
