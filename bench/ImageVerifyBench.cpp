// Verifying a downloaded 64 MiB image against its catalogue signature (the key set's ES256 over
// the file's SHA-256) against the SHA-256 of the same bytes alone, in one run. Goal: a time ratio
// of at most 1.2: the check costs one pass over the bytes and one signature.
#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "RatioReporter.h"
#include "json/Json.h"
#include "sim/cloud/EsKey.h"
#include "update/UpdateImageVerify.h"

namespace {

std::vector<uint8_t> image;
quiven::FirmwareAPIMetadata record;
quiven::CloudAPIKeys keys;

void BM_Sha256(benchmark::State& state)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA256(image.data(), image.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_VerifyImage(benchmark::State& state)
{
    for (auto _ : state)
        if (!quiven::verifyImage(image, record, keys))
            state.SkipWithError("the image did not verify");
}

BENCHMARK(BM_Sha256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyImage)->UseRealTime()->Unit(benchmark::kMillisecond);

struct SignedImage {
    void start()
    {
        image.resize(size_t(64) << 20);
        uint32_t x = 0x9e3779b9;
        for (auto& b : image) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
        auto key = sim::cloud::EsKey::generate("bench");
        record.signature = key->signBytes(image).value();
        keys = quiven::json::decode<quiven::CloudAPIKeys>(nlohmann::json{{"keys", {key->jwk()}}}.dump()).value();
    }
    void stop() { std::vector<uint8_t>().swap(image); }
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv, {{"image verify / SHA-256 alone", "BM_VerifyImage", "BM_Sha256", 1.2}},
                                SignedImage{});
}
