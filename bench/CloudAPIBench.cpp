// The completion-style cloud core against a bare QNetworkAccessManager, measured in one run
// against the mock cloud service in process: 200 sequential typed GETs of a small JSON record
// each way, the bare manager waited for on the caller's own event loop, the core's completions
// on its session queue. Goal: at most 1.2.
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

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

void BM_BareManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    const QUrl url(QString::fromStdString(mock->apiBase() + "bench/item"));
    for (auto _ : state) {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer bench-token");
        QNetworkReply* reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        auto item = quiven::json::decode<BenchItem>(reply->readAll().toStdString());
        if (reply->error() != QNetworkReply::NoError || !item)
            state.SkipWithError("the bare request failed");
        reply->deleteLater();
        benchmark::DoNotOptimize(item);
    }
}

void BM_CloudAPI(benchmark::State& state)
{
    const quiven::CloudAPI api(mock->apiBase());
    std::mutex m;
    std::condition_variable cv;
    for (auto _ : state) {
        bool done = false, ok = false;
        api.apiRequest<BenchItem, quiven::DeviceAPIError>(
            "bench/item", "GET", std::string("bench-token"), std::nullopt, false, std::nullopt,
            [&](std::optional<BenchItem> item, auto, auto) {
                std::lock_guard lock(m);
                ok = item.has_value();
                done = true;
                cv.notify_one();
            });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (!ok)
            state.SkipWithError("the typed request failed");
    }
}

BENCHMARK(BM_BareManager)->Iterations(kRequests)->UseRealTime();
BENCHMARK(BM_CloudAPI)->Iterations(kRequests)->UseRealTime();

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
    reporter.printRatio("CloudAPI / bare QNetworkAccessManager:", "BM_CloudAPI", "BM_BareManager", 1.2);
    mock.reset();
    benchmark::Shutdown();
    return 0;
}
