// Console output plus the ratios a benchmark is judged by. Each benchmark's figure is its real
// time per iteration, the median of its repetitions when it has several, so that a ratio
// compares figures taken in the same run and one disturbed repetition does not decide it.
#pragma once

#include "RatioLine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace bench {

// How many repetitions a benchmark program takes its medians over, and the least time of each
// (0: the library's own). On a shared machine a disturbance can last seconds; over 25 repetitions
// in a random interleaving it falls on both sides of a ratio about evenly, where over nine it
// could move one side's median alone. A program whose iterations are long takes shorter
// repetitions, so that each side still has many samples.
struct Samples {
    int repetitions = 25;
    double minTime = 0;
};

// Initializes Google Benchmark with the run's defaults before the command line's own flags
// (which win): the repetitions in a random interleaving, so that a change in the machine's load
// falls on both sides of a ratio, and only their aggregates in the output.
inline void initialize(int argc, char** argv, Samples samples = {})
{
    static std::string repeat, least;
    repeat = "--benchmark_repetitions=" + std::to_string(samples.repetitions);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static std::vector<char*> args;  // the library may keep pointers into it
    args = {argv[0], repeat.data(), interleave, aggregates};
    if (samples.minTime > 0) {
        least = "--benchmark_min_time=" + std::to_string(samples.minTime);
        args.push_back(least.data());
    }
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
}
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                singles_[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figure of a benchmark by its function name; 0 when it did not run.
    double time(const std::string& name) const
    {
        if (auto it = medians_.find(name); it != medians_.end())
            return it->second;
        auto it = singles_.find(name);
        return it == singles_.end() ? 0 : it->second;
    }

    void printRatio(const char* label, const std::string& measured, const std::string& baseline, double goal) const
    {
        const double base = time(baseline), value = time(measured);
        if (base > 0 && value > 0)
            printRatioLine(label, value / base, goal);
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

// One ratio a benchmark program is judged by: the measured benchmark over its baseline.
struct Ratio {
    const char* label;
    const char* measured;
    const char* baseline;
    double goal;
};

// What the benchmarks share, when nothing is.
struct NoSetUp {
    void start() {}
    void stop() {}
};

// The whole of a benchmark program's main: the run's defaults, the shared set-up started before
// the benchmarks named on the command line (all by default) and stopped after, then the ratios.
template <class SetUp = NoSetUp>
int runWithRatios(int argc, char** argv, std::initializer_list<Ratio> ratios, SetUp&& setUp = {},
                  Samples samples = {})
{
    initialize(argc, argv, samples);
    setUp.start();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& r : ratios)
        reporter.printRatio(r.label, r.measured, r.baseline, r.goal);
    setUp.stop();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
