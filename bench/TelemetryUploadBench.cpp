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

#include "RatioReporter.h"
#include "sim/cloud/CloudMock.h"
#include "tests/support/MockEnvironments.h"
#include "cloud/devices/DevicesAPIClient.h"

namespace {

constexpr const char* kClient = quiven::test::kMockClientId;
constexpr const char* kOrg = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kDevice = "d0000000-0000-4000-8000-0000000000d1";
constexpr const char* kPassword = "Corr3ct-horse!";
constexpr size_t kSize = size_t(64) << 20;

std::unique_ptr<sim::cloud::CloudMock> mock;
std::string token;
std::shared_ptr<std::string> data = std::make_shared<std::string>();
std::vector<std::string> partURLs;
int64_t partSize = 0;

const quiven::Date kTs = quiven::fromRfc3339("2024-05-01T12:00:00Z").value();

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

void BM_BareManager(benchmark::State& state)
{
    QNetworkAccessManager manager;
    for (auto _ : state) {
        for (size_t i = 0; i < partURLs.size(); ++i) {
            QNetworkRequest request(QUrl(QString::fromStdString(partURLs[i])));
            request.setRawHeader("Content-Type", "application/octet-stream");
            const size_t begin = i * size_t(partSize);
            const size_t length = std::min(size_t(partSize), data->size() - begin);
            QNetworkReply* reply = manager.put(request, QByteArray::fromRawData(data->data() + begin, qsizetype(length)));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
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
        waitFor([&](auto done) {
            client.uploadBlob<std::string>(token, kDevice, "bench.bin", kTs, "application/octet-stream", data,
                                           std::nullopt, std::nullopt, false,
                                           [&, done](auto named, auto other) {
                                               ok = !named && !other;
                                               done();
                                           });
        });
        if (!ok)
            state.SkipWithError("the upload failed");
    }
}

BENCHMARK(BM_BareManager)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBlob)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    quiven::test::pointEnvironmentsAt(*mock, quiven::test::temporaryFolder("quiven-upload-bench") + "/environments.json",
                                      kClient);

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
    // One set of part addresses for the bare manager, which sends its parts again and again.
    const quiven::DevicesAPIClient client(quiven::NetworkEnvironment::development);
    waitFor([&](auto done) {
        client.startBlobUpload<std::string>(token, kDevice, "bare.bin", kTs, int64_t(kSize), "application/octet-stream",
                                            std::nullopt, std::nullopt, [&, done](auto response, auto, auto) {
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
    for (size_t i = 0; i < data->size(); ++i)
        (*data)[i] = char((i * 131) >> 7);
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
    reporter.printRatio("uploadBlob / bare QNetworkAccessManager:", "BM_UploadBlob", "BM_BareManager", 1.3);
    mock.reset();
    benchmark::Shutdown();
    return 0;
}
