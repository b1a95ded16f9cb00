// EventStore::writeEvent until the event is durable against a raw durable write of the same bytes
// with the same flushes, four writer threads each, in one run: a temporary file of the folder
// written and flushed, renamed to its name, and the folder flushed (open, write, fsync, close,
// rename, fsync of the folder). Goal: a time ratio of at most 1.25 (at least 0.8 times the raw
// rate): the store makes the same calls, with its checks of the ID and of a name already taken.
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

int folderFd = -1;  // the folder, open for its flushes

void BM_RawDurableWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string name = folder + "/raw_" + std::to_string(serial++);
        const std::string temp = name + ".tmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && ::write(fd, kEvent.data(), kEvent.size()) == ssize_t(kEvent.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        ok = ok && ::rename(temp.c_str(), (name + ".evt").c_str()) == 0 && ::fsync(folderFd) == 0;
        if (!ok)
            state.SkipWithError("a raw write failed");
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

BENCHMARK(BM_RawDurableWrite)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventStoreWrite)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

struct Folder {
    void start()
    {
        folder = (fs::current_path() / ("event_store_bench." + std::to_string(::getpid()))).string();
        store = quiven::EventStore::at(folder, 5184000).value();
        folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void stop()
    {
        store.reset();
        ::close(folderFd);
        fs::remove_all(folder);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
                                {{"EventStore write / raw durable write:", "BM_EventStoreWrite", "BM_RawDurableWrite", 1.25}},
                                Folder{});
}
