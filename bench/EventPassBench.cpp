// The telemetry agent's processing pass against the mock cloud service in process: the pass of
// 10,000 queued events against the pass of 100, per event, in one run (goal: at most 1.5: what
// the cloud keeps already must not make each new event dearer). Each pass starts on a new store
// with events the mock has not seen; the store is on a memory file system where there is one,
// so that the disk's flushes do not decide the figure.
#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "MockAccount.h"
#include "RatioLine.h"
#include "RatioReporter.h"
#include "eventqueue/EventQueue.h"
#include "platform/bundle/Bundle.h"
#include "security/Rfc3339.h"
#include "tests/telemetryevents/VorcastEventSamples.h"

namespace {

constexpr int64_t kBatchSize = 20;  // the agent's
constexpr double kTTL = 5184000;

bench::MockAccount account;
std::string support;
int nextSecond = 0;  // every event of the run has a time of its own

class TokenProvider : public quiven::EventQueueAuthDelegate {
public:
    void refreshCloudAccessToken(Completion completion) override
    {
        completion(account.token, quiven::ConsentsDTO{true, {quiven::OptionalConsents::telemetry}});
    }
};

bool waitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string event(int second)
{
    using namespace quiven::vorcast_samples;
    // A day back, so that every event is well inside its lifetime.
    static const auto start = std::chrono::floor<std::chrono::seconds>(quiven::DateClock::now()) - std::chrono::hours(24);
    std::string e = withKey(kGeneralMetadataEvent, "device_id", "\"" + std::string(bench::kMockDevice) + "\"");
    e = withKey(e, "ts", "\"" + quiven::toRfc3339(start + std::chrono::seconds(second)) + "\"");
    return withKey(e, "evt_sub", "\"qcsn\"");
}

void pass(benchmark::State& state, int events)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = support + "/com.quiven.VorcastService";
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        auto queue = quiven::EventQueue::make(std::make_shared<TokenProvider>(), kTTL, 0, 3600, kBatchSize,
                                              quiven::NetworkEnvironment::development);
        for (int i = 0; i < events; ++i)
            queue->submitEvent(event(nextSecond++), [&](const quiven::EventQueueError&) {
                state.SkipWithError("an event was refused");
            });
        if (!waitUntil([&] { return queue->eventsQueue().size() == size_t(events); }))
            state.SkipWithError("the events were not queued");
        state.ResumeTiming();
        queue->processEventsNow();
        (void)queue->eventsQueue();  // the pass has begun once this returns
        const bool ended = waitUntil([&] { return !queue->eventProcessorIsRunning(); });
        state.PauseTiming();
        if (!ended || !queue->eventsQueue().empty())
            state.SkipWithError("the pass did not send every event");
        // The sent events' files go on a queue of their own, after the pass.
        const std::string store = folder + "/event_store";
        if (!waitUntil([&] { return std::filesystem::is_empty(store); }))
            state.SkipWithError("the sent events' files stayed");
        queue.reset();
        state.ResumeTiming();
    }
}

void BM_Pass100(benchmark::State& state) { pass(state, 100); }
void BM_Pass10000(benchmark::State& state) { pass(state, 10000); }

BENCHMARK(BM_Pass100)->Iterations(20)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass10000)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

bool prepare()
{
    const std::string root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "";
    support = root.empty() ? quiven::test::temporaryFolder("quiven-event-pass-bench")
                           : root + fmt::format("/quiven-event-pass-bench-{}", ::getpid());
    std::filesystem::create_directories(support);
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    platform::bundle::installMain({"com.quiven.VorcastService"});
    return account.start(support + "/environments.json");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv);
    if (!prepare())
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("BM_Pass100") / 100, large = reporter.time("BM_Pass10000") / 10000;
    if (small > 0 && large > 0)
        bench::printRatioLine("pass per event, 10,000 / 100 events:", large / small, 1.5);
    account.mock.reset();
    std::error_code ignored;
    std::filesystem::remove_all(support, ignored);
    benchmark::Shutdown();
    return 0;
}
