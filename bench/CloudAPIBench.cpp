// The completion-style cloud core against a bare QNetworkAccessManager, measured in one run
// against the mock cloud service in process: 200 sequential typed GETs of a small JSON record
// each way. The core's requests go to its session's network thread and its completions come back
// on the session queue, each waited for with one wake of the caller. The judged baseline is the
// least work that contract allows: bare GETs made by a manager on a thread of its own, each
// handed to that thread and its answer handed back (goal: at most 1.2). For reference, not
// judged, both are also set against bare GETs waited for on the caller's own event loop, which
// make neither hand-over.
// Each side sends one request of the same kind before it is timed, so that neither pays for its
// set-up (the connection, the core's network access) inside the requests it is judged by.
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <semaphore>

#include "RatioReporter.h"
#include "cloud/core/CloudAPI.h"
#include "cloud/core/DeviceAPIError.h"
#include "sim/cloud/CloudMock.h"

namespace {

struct BenchItem {
    std::string name;
    int64_t size = 0;
};

}  // namespace

template <>
struct quiven::json::Coder<BenchItem> {
    static Result<BenchItem> decode(const Node& node)
    {
        QV_TRY(auto object, ObjectReader::from(node));
        BenchItem item;
        QV_TRY(item.name, object.required<std::string>("name"));
        QV_TRY(item.size, object.required<int64_t>("size"));
        return item;
    }
};

namespace {

constexpr int kRequests = 200;
std::unique_ptr<sim::cloud::CloudMock> mock;

// The bare request: the same address and header fields as the core's typed GET.
QNetworkRequest bareRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer bench-token");
    return request;
}

// The finished bare reply read and decoded as the core decodes its answer; deleted later.
bool readBareReply(QNetworkReply* reply)
{
    auto item = quiven::json::decode<BenchItem>(reply->readAll().toStdString());
    const bool ok = reply->error() == QNetworkReply::NoError && item.has_value();
    reply->deleteLater();
    benchmark::DoNotOptimize(item);
    return ok;
}

// One GET of the record through the bare manager, waited for on the caller's own event loop.
bool bareGet(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkReply* reply = manager.get(bareRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return readBareReply(reply);
}

// The run's requests, after one untimed first request that pays for what a first request sets
// up; any failed request marks the benchmark as failed.
template <class Get>
void timeRequests(benchmark::State& state, Get get, const char* failure)
{
    if (!get())
        state.SkipWithError(failure);
    for (auto _ : state)
        if (!get())
            state.SkipWithError(failure);
}

void BM_BareManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    const QUrl url(QString::fromStdString(mock->apiBase() + "bench/item"));
    timeRequests(state, [&] { return bareGet(manager, url); }, "the bare request failed");
}

// What the caller sleeps on until an answer wakes it, once. The answer's side holds it too, so
// the caller may return while that side still ends.
struct Outcome {
    std::binary_semaphore done{0};
    bool ok = false;
};

// One GET of the record through the core.
bool typedGet(const quiven::CloudAPI& api)
{
    auto outcome = std::make_shared<Outcome>();
    api.apiRequest<BenchItem, quiven::DeviceAPIError>(
        "bench/item", "GET", std::string("bench-token"), std::nullopt, false, std::nullopt,
        [outcome](std::optional<BenchItem> item, auto, auto) {
            outcome->ok = item.has_value();
            benchmark::DoNotOptimize(item);
            outcome->done.release();
        });
    outcome->done.acquire();
    return outcome->ok;
}

void BM_CloudAPI(benchmark::State& state)
{
    const quiven::CloudAPI api(mock->apiBase());
    timeRequests(state, [&] { return typedGet(api); }, "the typed request failed");
}

// The baseline: the bare GETs made by a manager on a thread of its own, each handed to that thread
// and its answer handed back as the core's are. Over the bare figure it is the share of the two
// hand-overs that a completion-style client with its own network thread pays.
void BM_ThreadedBareManager(benchmark::State& state)
{
    QThread thread;
    thread.start();
    QObject context;
    context.moveToThread(&thread);
    const QUrl url(QString::fromStdString(mock->apiBase() + "bench/item"));
    QNetworkAccessManager* manager = nullptr;
    QMetaObject::invokeMethod(&context, [&] { manager = new QNetworkAccessManager(&context); },
                              Qt::BlockingQueuedConnection);
    auto get = [&] {
        auto outcome = std::make_shared<Outcome>();
        QMetaObject::invokeMethod(
            &context,
            [&, outcome] {
                QNetworkReply* reply = manager->get(bareRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, reply, [reply, outcome] {
                    outcome->ok = readBareReply(reply);
                    outcome->done.release();
                });
            },
            Qt::QueuedConnection);
        outcome->done.acquire();
        return outcome->ok;
    };
    timeRequests(state, get, "the threaded bare request failed");
    QMetaObject::invokeMethod(&context, [&] { delete manager; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

BENCHMARK(BM_BareManager)->Iterations(kRequests)->UseRealTime();
BENCHMARK(BM_CloudAPI)->Iterations(kRequests)->UseRealTime();
BENCHMARK(BM_ThreadedBareManager)->Iterations(kRequests)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv);
    auto started = sim::cloud::CloudMock::start({});
    if (!started) {
        std::fprintf(stderr, "the mock cloud did not start: %s\n", started.error().c_str());
        return 1;
    }
    mock = std::move(*started);
    mock->control({{"op", "inject"},
                   {"route", "GET /bench/item"},
                   {"kind", "raw"},
                   {"status", 200},
                   {"content_type", "application/json"},
                   {"body", R"({"name": "firmware-catalogue-entry", "size": 1048576})"},
                   {"count", -1}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("CloudAPI / threaded bare manager:", "BM_CloudAPI", "BM_ThreadedBareManager", 1.2);
    const double bare = reporter.time("BM_BareManager");
    for (const auto& [label, name] : {std::pair{"CloudAPI / bare manager:", "BM_CloudAPI"},
                                      std::pair{"threaded bare / bare manager:", "BM_ThreadedBareManager"}})
        if (const double measured = reporter.time(name); bare > 0 && measured > 0)
            std::printf("%-40s %.2f (reference, no goal)\n", label, measured / bare);
    mock.reset();
    benchmark::Shutdown();
    return 0;
}
