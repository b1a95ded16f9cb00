// The telemetry agent's processing pass against the mock cloud service in process: the pass of
// 10,000 queued events against the pass of 100, per event, in one run (goal: at most 1.5: what
// the cloud keeps already must not make each new event dearer). Each pass starts on a new store
// with events the mock has not seen; the store is on a memory file system where there is one,
// so that the disk's flushes do not decide the figure.
#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "RatioLine.h"
#include "RatioReporter.h"
#include "cloud/core/CloudAPI.h"
#include "eventqueue/EventQueue.h"
#include "platform/bundle/Bundle.h"
#include "security/Rfc3339.h"
#include "sim/cloud/CloudMock.h"
#include "tests/support/MockEnvironments.h"
#include "tests/telemetryevents/VorcastEventSamples.h"

namespace {

constexpr const char* kClient = quiven::test::kMockClientId;
constexpr const char* kOrg = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kDevice = "d0000000-0000-4000-8000-0000000000d1";
constexpr const char* kPassword = "Corr3ct-horse!";
constexpr int64_t kBatchSize = 20;  // the agent's
constexpr double kTTL = 5184000;

std::unique_ptr<sim::cloud::CloudMock> mock;
std::string token;
std::string support;
int nextSecond = 0;  // every event of the run has a time of its own

class TokenProvider : public quiven::EventQueueAuthDelegate {
public:
    void refreshCloudAccessToken(Completion completion) override
    {
        completion(token, quiven::ConsentsDTO{true, {quiven::OptionalConsents::telemetry}});
    }
};

template <class Start>
void waitFor(Start&& start)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    start([&] {
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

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
    std::string e = withKey(kGeneralMetadataEvent, "device_id", "\"" + std::string(kDevice) + "\"");
    e = withKey(e, "ts", "\"" + quiven::toRfc3339(start + std::chrono::seconds(second)) + "\"");
    return withKey(e, "evt_sub", "\"qcsn\"");
}

void pass(benchmark::State& state, int events)
{
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = support + "/com.quiven.VorcastService";
        std::filesystem::remove_all(folder);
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
        queue.reset();
        state.ResumeTiming();
    }
}

void BM_Pass100(benchmark::State& state) { pass(state, 100); }
void BM_Pass10000(benchmark::State& state) { pass(state, 10000); }

BENCHMARK(BM_Pass100)->Iterations(20)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass10000)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Points every environment at the mock and signs bob in.
bool prepare()
{
    sim::cloud::ServiceOptions o;
    o.scenario = {{"orgs", {{{"org_id", kOrg}, {"org_name", "Bench"}}}},
                  {"users",
                   {{{"email", "bob@bench.test"},
                     {"password", kPassword},
                     {"org_id", kOrg},
                     {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
                  {"devices",
                   {{{"fguid", kDevice},
                     {"publicKey", "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
                                   "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
                     {"org_id", kOrg}}}}};
    auto started = sim::cloud::CloudMock::start(o);
    if (!started) {
        std::fprintf(stderr, "the mock cloud did not start: %s\n", started.error().c_str());
        return false;
    }
    mock = std::move(*started);
    const std::string root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "";
    support = root.empty() ? quiven::test::temporaryFolder("quiven-event-pass-bench")
                           : root + fmt::format("/quiven-event-pass-bench-{}", ::getpid());
    std::filesystem::create_directories(support);
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    platform::bundle::installMain({"com.quiven.VorcastService"});
    quiven::test::pointEnvironmentsAt(*mock, support + "/environments.json", kClient);

    const quiven::CloudAPI signIn(mock->authBase() + "v1/oidc/");
    waitFor([&](auto done) {
        signIn.rawApiDataRequest("authorize", "GET", std::nullopt,
                                 quiven::CloudAPI::QueryItems{{"client_id", kClient},
                                                              {"response_type", "id_token token"},
                                                              {"scope", "openid"},
                                                              {"qca_username", "bob@bench.test"},
                                                              {"qca_password", kPassword}},
                                 true, {}, false, std::nullopt, [&, done](auto body, auto, auto) {
                                     const auto reply = nlohmann::json::parse(body.value_or(""), nullptr, false);
                                     if (reply.is_object())
                                         token = reply.value("access_token", "");
                                     done();
                                 });
    });
    if (token.empty()) {
        std::fprintf(stderr, "no token from the mock\n");
        return false;
    }
    return true;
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
    mock.reset();
    std::filesystem::remove_all(support);
    benchmark::Shutdown();
    return 0;
}
