/*
 * Runs the defaults helper in processes of its own to check that suites are shared between
 * processes. One test observes in a child, one observes here, and one lets three writers compete
 * for the same file. Parent and children agree on the folder by passing its path as an argument,
 * and a child's output lines and exit code carry its result back.
 */
#include "platform/defaults/ChildProcess.h"
#include "platform/defaults/Defaults.h"
#include "platform/defaults/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

using namespace platform::defaults;
using namespace std::chrono_literals;

TEST(DefaultsAcrossProcesses, ObserverInAnotherProcessSeesTheWrite)
{
    TempFolder folder;
    ChildProcess observer({"observe", folder.path(), "group.com.quiven", "quivenMenuBar"});
    ASSERT_TRUE(observer.started());
    // The helper prints "ready" after it has registered its observer. Starting the writer earlier
    // could let the change pass unseen.
    ASSERT_EQ(observer.readLine(), "ready");
    ChildProcess writer({"set-bool", folder.path(), "group.com.quiven", "quivenMenuBar", "1"});
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(observer.readLine(), "true");
    EXPECT_EQ(observer.wait(), 0);
}

TEST(DefaultsAcrossProcesses, ObserverHereSeesAnotherProcessWrite)
{
    TempFolder folder;
    Defaults::setDirectory(folder.path());
    auto suite = Defaults::suite("group.com.quiven");
    std::mutex m;
    std::condition_variable cv;
    std::optional<Value> seen;
    auto token = suite->observe("quivenMenuBar", [&](const std::optional<Value>& v) {
        std::lock_guard l(m);
        seen = v;
        cv.notify_all();
    });
    ChildProcess writer({"set-bool", folder.path(), "group.com.quiven", "quivenMenuBar", "0"});
    EXPECT_EQ(writer.wait(), 0);
    // The writer's exit does not mean the change has been noticed here, so the test waits for the
    // observer.
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, Value(false));
    Defaults::setDirectory("");
}

TEST(DefaultsAcrossProcesses, ConcurrentWritersLoseNoKey)
{
    TempFolder folder;
    constexpr int kPerWriter = 60;
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (const char* name : {"w1", "w2", "w3"})
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"burst", folder.path(), "group.com.quiven", name, std::to_string(kPerWriter)}));
    // The writers are all started before the first wait, so their runs can overlap.
    for (auto& w : writers)
        EXPECT_EQ(w->wait(), 0);

    Defaults::setDirectory(folder.path());
    auto suite = Defaults::suite("group.com.quiven");
    std::set<std::string> shared;
    for (const char* name : {"w1", "w2", "w3"})
        for (int i = 0; i < kPerWriter; ++i) {
            const std::string key = std::string(name) + "." + std::to_string(i);
            EXPECT_EQ(suite->integer(key), i) << key;
            shared.insert(key);
        }
    auto list = suite->array("shared");
    ASSERT_TRUE(list);
    std::set<std::string> appended;
    for (const Value& v : *list)
        appended.insert(*v.text());
    // Three writers with 60 entries each make 180. Comparing the list's size as well as the sets
    // catches an entry appended twice, which a set would hide.
    EXPECT_EQ(list->size(), shared.size());
    EXPECT_EQ(appended, shared);
    Defaults::setDirectory("");
}
