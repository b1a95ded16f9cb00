// EventStore::writeEvent until the event is durable (temporary file, flush, rename, folder flush)
// against raw flushed writes of the same bytes to new files of the same folder (open, write,
// fsync, close), four writer threads each, in one run. Goal: a time ratio of at most 1.25 (at
// least 0.8 times the raw rate); writes that finish together share one flush of the folder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "RatioReporter.h"
#include "eventqueue/EventStore.h"

namespace {

namespace fs = std::filesystem;

std::string folder;
std::optional<quiven::EventStore> store;
std::atomic<uint64_t> serial{0};

// An encoded event of the usual size.
const std::string kEvent = [] {
    std::string e = R"({"evt_data":{"evt_type":"DCSM_GENERAL_METADATA","metadata":{"pool_stats":{"reads":12,"pools":[1,2]}},)"
                    R"("metadata_key_attrs":{"flattenable_dict":true}},"device_id":"d0000000-0000-4000-8000-0000000000d1",)"
                    R"("ts":"2025-01-02T03:04:05.678Z","evt_sub":"qcsn","hostname":"studio","hostid":"h-7","pad":")";
    e.append(600, 'x');
    return e + "\"}";
}();

void BM_RawFsyncWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string path = folder + "/raw_" + std::to_string(serial++) + ".evt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, kEvent.data(), kEvent.size()) != ssize_t(kEvent.size()) || ::fsync(fd) != 0)
            state.SkipWithError("a raw write failed");
        if (fd >= 0)
            ::close(fd);
    }
}

void BM_EventStoreWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string id = "d1_store_" + std::to_string(serial++);
        if (!store->writeEvent(id, kEvent))
            state.SkipWithError("a store write failed");
    }
}

BENCHMARK(BM_RawFsyncWrite)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventStoreWrite)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct Folder {
    void start()
    {
        folder = (fs::current_path() / ("event_store_bench." + std::to_string(::getpid()))).string();
        store = quiven::EventStore::at(folder, 5184000).value();
    }
    void stop()
    {
        store.reset();
        fs::remove_all(folder);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                                {{"EventStore write / raw fsync write", "BM_EventStoreWrite", "BM_RawFsyncWrite", 1.25}},
                                Folder{});
}
