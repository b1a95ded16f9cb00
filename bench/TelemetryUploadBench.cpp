// DevicesAPIClient::uploadBlob of 64 MiB (the start, 13 parts of 5 MiB on the storage listener,
// the completion) against PUTs of the same parts by a bare QNetworkAccessManager, one after the
// other as the upload sends them, in one run against the mock cloud service in process.
// Goal: at most 1.3.
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "MockAccount.h"
#include "RatioReporter.h"
#include "tests/support/MockEnvironments.h"
#include "cloud/devices/DevicesAPIClient.h"

namespace {

constexpr const char* kDevice = bench::kMockDevice;
// 67,108,864 bytes: twelve parts of 5 MiB make 60 MiB, and the thirteenth carries the remaining 4
// MiB.
constexpr size_t kSize = size_t(64) << 20;

// These globals are filled once by prepare() before the benchmarks run, which then only read them.
bench::MockAccount account;
std::string token;
std::shared_ptr<std::string> data = std::make_shared<std::string>();
std::vector<std::string> partURLs;
int64_t partSize = 0;

const quiven::Date kTs = quiven::fromRfc3339("2024-05-01T12:00:00Z").value();

using bench::waitFor;

void BM_BareManager(benchmark::State& state)
{
    // One manager serves all iterations, so its connections can be reused and its construction
    // stays out of the timing.
    QNetworkAccessManager manager;
    for (auto _ : state) {
        for (size_t i = 0; i < partURLs.size(); ++i) {
            QNetworkRequest request(QUrl(QString::fromStdString(partURLs[i])));
            request.setRawHeader("Content-Type", "application/octet-stream");
            const size_t begin = i * size_t(partSize);
            // The last part is shorter: with 5 MiB parts, i = 12 begins at 62,914,560 and leaves
            // 4,194,304 bytes.
            const size_t length = std::min(size_t(partSize), data->size() - begin);
            // fromRawData does not copy the bytes, so data must stay alive and unchanged until the
            // reply finishes; the event loop below waits for that.
            QNetworkReply* reply = manager.put(request, QByteArray::fromRawData(data->data() + begin, qsizetype(length)));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Waiting here before the next put keeps the parts strictly one after the other.
            loop.exec();
            if (reply->error() != QNetworkReply::NoError || !reply->hasRawHeader("ETag"))
                state.SkipWithError("a bare part failed");
            reply->deleteLater();
        }
    }
}

void BM_UploadBlob(benchmark::State& state)
{
    const quiven::DevicesAPIClient client(quiven::NetworkEnvironment::development);
    for (auto _ : state) {
        bool ok = false;
        // The callback writes to ok by reference, so waitFor must not return before done is
        // called. The callback holds done by value because it can run after this lambda has
        // returned.
        waitFor([&](auto done) {
            client.uploadBlob<std::string>(token, kDevice, "bench.bin", kTs, "application/octet-stream", data,
                                           std::nullopt, std::nullopt, false,
                                           [&, done](auto named, auto other) {
                                               // Two separate errors are reported, and the upload
                                               // counts as successful only when both are empty.
                                               ok = !named && !other;
                                               done();
                                           });
        });
        if (!ok)
            state.SkipWithError("the upload failed");
    }
}

// The count is fixed at two passes, 128 MiB for each benchmark, instead of being chosen by the
// library. Real time is used because most of the work is waiting for replies, which CPU time would
// miss.
BENCHMARK(BM_BareManager)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBlob)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Points every environment at the mock, signs bob in and asks for one set of part addresses.
bool prepare()
{
    if (!account.start(quiven::test::temporaryFolder("quiven-upload-bench") + "/environments.json"))
        return false;
    token = account.token;
    // One set of part addresses for the bare manager, which sends its parts again and again.
    const quiven::DevicesAPIClient client(quiven::NetworkEnvironment::development);
    waitFor([&](auto done) {
        // Announces the same kSize as the measured upload, so the addresses received cover the
        // whole of data. Only the start is made here; the bare manager sends the parts itself.
        client.startBlobUpload<std::string>(token, kDevice, "bare.bin", kTs, int64_t(kSize), "application/octet-stream",
                                            std::nullopt, std::nullopt, [&, done](auto response, auto, auto) {
                                                // Without a response partURLs stays empty, and the
                                                // check after the wait turns that into a failure.
                                                if (response) {
                                                    partURLs = response->uploadPartURLs;
                                                    partSize = response->uploadPartSize;
                                                }
                                                done();
                                            });
    });
    if (token.empty() || partURLs.empty()) {
        std::fprintf(stderr, "no token or no part addresses from the mock\n");
        return false;
    }
    data->resize(kSize);
    // Fills data with a varying pattern: i = 1 gives 131 >> 7 = 1 and i = 100 gives 13100 >> 7 =
    // 102. Only the low byte is kept, so it repeats every 32,768 bytes.
    for (size_t i = 0; i < data->size(); ++i)
        (*data)[i] = char((i * 131) >> 7);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before prepare() and the benchmarks, which need it for their event loops and
    // network access.
    QCoreApplication app(argc, argv);
    bench::initialize(argc, argv);
    if (!prepare())
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("uploadBlob / bare QNetworkAccessManager:", "BM_UploadBlob", "BM_BareManager", 1.3);
    // account is a global and would otherwise be destroyed after main returns, when the
    // QCoreApplication is already gone; the mock is therefore released here, once no benchmark
    // needs it.
    account.mock.reset();
    benchmark::Shutdown();
    return 0;
}
