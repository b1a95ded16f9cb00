// Helper program of the defaults tests: writes or observes a suite from a process of its own.
//   defaults_helper set-bool <dir> <suite> <key> <0|1>
//   defaults_helper set-date <dir> <suite> <key> <seconds since 1970>
//   defaults_helper remove <dir> <suite> <key>
//   defaults_helper burst <dir> <suite> <prefix> <count>   (keys <prefix>.<i>, and appends to "shared")
//   defaults_helper observe <dir> <suite> <key>            (prints "ready", then the new value)
#include "platform/defaults/Defaults.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

using namespace platform::defaults;

int main(int argc, char** argv)
{
    if (argc < 5)
        return 64;
    const std::string cmd = argv[1];
    Defaults::setDirectory(argv[2]);
    auto suite = Defaults::suite(argv[3]);
    if (!suite)
        return 65;
    const std::string key = argv[4];
    if (cmd == "set-bool" && argc == 6)
        return suite->set(key, Value(std::string(argv[5]) == "1")) == 0 ? 0 : 1;
    if (cmd == "set-date" && argc == 6)
        return suite->set(key, Value(Date(std::chrono::seconds(std::stoll(argv[5]))))) == 0 ? 0 : 1;
    if (cmd == "remove" && argc == 5)
        return suite->remove(key) == 0 ? 0 : 1;
    if (cmd == "burst" && argc == 6) {
        const int count = std::stoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            if (suite->set(key + "." + std::to_string(i), Value(i)) != 0)
                return 1;
            int e = suite->modify("shared", [&](std::optional<Value>& v) {
                Value::Array list = v && v->array() ? *v->array() : Value::Array{};
                list.emplace_back(key + "." + std::to_string(i));
                v = Value(std::move(list));
            });
            if (e != 0)
                return 1;
        }
        return 0;
    }
    if (cmd == "observe") {
        std::mutex m;
        std::condition_variable cv;
        std::optional<std::string> seen;
        auto token = suite->observe(key, [&](const std::optional<Value>& v) {
            std::lock_guard l(m);
            seen = v ? (v->boolReading() ? "true" : "false") : "removed";
            cv.notify_all();
        });
        std::printf("ready\n");
        std::fflush(stdout);
        std::unique_lock l(m);
        if (!cv.wait_for(l, std::chrono::seconds(30), [&] { return seen.has_value(); }))
            return 2;
        std::printf("%s\n", seen->c_str());
        std::fflush(stdout);
        return 0;
    }
    return 64;
}
