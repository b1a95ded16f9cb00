/*
 * Checks the defaults store through its public calls and through the files it leaves on disk. Each
 * fixture test points the process-wide directory at a fresh folder, so a suite "x" is the file
 * x.json there, which the tests can damage, block or stat directly. Seen records what observers
 * are told and lets a test wait for calls that arrive on a queue. The last test works on the
 * standard defaults instead and clears their domain before and after.
 */
#include "platform/defaults/Defaults.h"
#include "platform/defaults/TempFolder.h"
#include "platform/oslog/OSLog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

using namespace platform::defaults;
using platform::dispatch::Queue;
using namespace std::chrono_literals;

namespace {

// The directory is a setting of the whole process, so TearDown puts it back to "" before the
// folder member is destroyed and its files are removed.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::setDirectory(folder.path()); }
    void TearDown() override { Defaults::setDirectory(""); }
    std::string suitePath(const std::string& suite) const { return folder.path() + "/" + suite + ".json"; }
    TempFolder folder;
};

// Record of observer calls, filled under the mutex. onQueue is sticky: one call off the expected
// queue leaves it false for good.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<Value>> values;
    bool onQueue = true;
    void put(const std::optional<Value>& v, bool queue = true)
    {
        std::lock_guard l(m);
        values.push_back(v);
        onQueue = onQueue && queue;
        cv.notify_all();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, 10s, [&] { return values.size() >= n; });
    }
};

}  // namespace

TEST_F(DefaultsTest, SuiteNamesThatCannotBeFilesAreRefused)
{
    // A name becomes a file name inside the directory, so an empty name, the dot entries and names
    // with a slash give no suite.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"})
        EXPECT_EQ(Defaults::suite(bad), nullptr) << bad;
    EXPECT_NE(Defaults::suite("group.com.quiven"), nullptr);
}

TEST_F(DefaultsTest, TypedValuesSurviveAnotherDefaultsObject)
{
    auto a = Defaults::suite("typed");
    const Date when = std::chrono::system_clock::now();
    ASSERT_EQ(a->set("text", Value("usage")), 0);
    ASSERT_EQ(a->set("date", Value(when)), 0);
    ASSERT_EQ(a->set("data", Value(Data{'{', '}'})), 0);
    ASSERT_EQ(a->set("map", Value(Value::Dictionary{{"F1", Value(Value::Array{Value("temp")})}})), 0);

    auto b = Defaults::suite("typed");
    EXPECT_EQ(b->string("text"), "usage");
    ASSERT_TRUE(b->date("date"));
    // The stored date may lose what is finer than a microsecond, so the two times are compared
    // with a tolerance and not for equality.
    EXPECT_LT(std::chrono::abs(*b->date("date") - when), 1us);
    EXPECT_EQ(b->data("data"), (Data{'{', '}'}));
    // The typed getters do not convert between these kinds: data is not offered as a string, nor
    // text as a date.
    EXPECT_EQ(b->string("data"), std::nullopt);
    EXPECT_EQ(b->date("text"), std::nullopt);
    ASSERT_TRUE(b->dictionary("map"));
    EXPECT_EQ(b->dictionary("map")->at("F1").array()->at(0), Value("temp"));

    ASSERT_EQ(b->remove("text"), 0);
    // The first object sees a removal made through the second, so it cannot be answering from a
    // private copy. Of the four keys, date, data and map remain.
    EXPECT_EQ(a->object("text"), std::nullopt);
    EXPECT_EQ(b->persistentValues().size(), 3u);
}

TEST_F(DefaultsTest, CorruptFileReadsAsEmptyIsReportedAndKeptUntilTheNextWrite)
{
    // A cut-off object, text that is no JSON, an empty file, and valid JSON whose root is an array
    // instead of an object.
    const std::string contents[] = {"{\"quivenMenuBar\": tr", "garbage", "", "[1, 2]"};
    int n = 0;
    for (const std::string& bad : contents) {
        const std::string suite = "corrupt" + std::to_string(n++);
        TempFolder::writeFile(suitePath(suite), bad);
        // The capture has to exist before the suite is opened and read, or the report could be
        // missed.
        platform::oslog::ScopedCapture capture;
        auto d = Defaults::suite(suite);
        EXPECT_EQ(d->object("quivenMenuBar"), std::nullopt);
        EXPECT_FALSE(d->boolean("quivenMenuBar"));
        EXPECT_TRUE(d->persistentValues().empty());
        EXPECT_TRUE(capture.contains(suitePath(suite))) << bad;
        // Reading leaves the damaged bytes in place. The set below starts a new file and the old
        // bytes move to a ".corrupt" neighbour.
        EXPECT_EQ(TempFolder::readFile(suitePath(suite)), bad);

        ASSERT_EQ(d->set("quivenMenuBar", Value(true)), 0);
        EXPECT_TRUE(Defaults::suite(suite)->boolean("quivenMenuBar"));
        EXPECT_TRUE(nlohmann::json::parse(TempFolder::readFile(suitePath(suite))).is_object());
        EXPECT_EQ(TempFolder::readFile(suitePath(suite) + ".corrupt"), bad);
    }
}

TEST_F(DefaultsTest, ObserversSeeChangesOnlyAndOnTheirQueue)
{
    auto d = Defaults::suite("observed");
    Seen seen;
    auto token = d->observe("quivenLaunchTab", [&](const std::optional<Value>& v) { seen.put(v); });
    ASSERT_EQ(d->set("quivenLaunchTab", Value("status")), 0);
    ASSERT_EQ(d->set("quivenLaunchTab", Value("status")), 0);  // unchanged: no call
    ASSERT_EQ(d->set("other", Value(1)), 0);
    ASSERT_EQ(d->remove("quivenLaunchTab"), 0);
    // Without a queue the calls are made before set and remove return, so the record is read
    // without waiting. Four operations give two calls: the first set and the removal. The repeated
    // value and the other key add none.
    ASSERT_EQ(seen.values.size(), 2u);
    EXPECT_EQ(seen.values[0], Value("status"));
    EXPECT_EQ(seen.values[1], std::nullopt);

    Queue q("test.defaults.observer");
    Seen queued;
    auto onQueue = d->observe("other", [&](const std::optional<Value>& v) { queued.put(v, q.isCurrent()); }, q);
    // The domain is removed through the standard object, not through d, yet d's observer of
    // "other" is told that its value 1 is gone.
    ASSERT_EQ(Defaults::standard().removePersistentDomain("observed"), 0);
    // Delivery through a queue may come after the call has returned, hence the wait.
    ASSERT_TRUE(queued.waitFor(1));
    EXPECT_EQ(queued.values[0], std::nullopt);
    EXPECT_TRUE(queued.onQueue);
    EXPECT_FALSE(std::filesystem::exists(suitePath("observed")));
    EXPECT_TRUE(d->persistentValues().empty());
}

TEST_F(DefaultsTest, ModifyChangesOneKeyInOneStep)
{
    auto d = Defaults::suite("modify");
    auto append = [&](const char* entry) {
        return d->modify("list", [&](std::optional<Value>& v) {
            // A missing key, or one that is not an array, starts as an empty list, so the first
            // append creates it.
            Value::Array list = v && v->array() ? *v->array() : Value::Array{};
            list.emplace_back(entry);
            v = Value(std::move(list));
        });
    };
    ASSERT_EQ(append("a"), 0);
    ASSERT_EQ(append("b"), 0);
    EXPECT_EQ(d->array("list"), (Value::Array{Value("a"), Value("b")}));
    // Leaving the optional empty removes the key.
    ASSERT_EQ(d->modify("list", [](std::optional<Value>& v) { v.reset(); }), 0);
    EXPECT_EQ(d->object("list"), std::nullopt);
}

TEST_F(DefaultsTest, AWriteThatChangesNothingLeavesTheFileAsItIs)
{
    auto d = Defaults::suite("unchanged");
    ASSERT_EQ(d->set("list", Value(Value::Array{Value("a")})), 0);
    const auto fileId = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(suitePath("unchanged").c_str(), &st), 0);
        // The inode number shows a replaced file and the time a rewrite in place. Seconds and
        // nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
        return std::pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
    };
    const auto written = fileId();
    // The same value, a modify that keeps it, and the removal of a key that is not there: each
    // is a success, and the file is the one the first write made (a rewrite renames a new one in).
    ASSERT_EQ(d->set("list", Value(Value::Array{Value("a")})), 0);
    ASSERT_EQ(d->modify("list", [](std::optional<Value>&) {}), 0);
    ASSERT_EQ(d->remove("absent"), 0);
    ASSERT_EQ(d->modify("absent", [](std::optional<Value>& v) { v.reset(); }), 0);
    EXPECT_EQ(fileId(), written);
    EXPECT_EQ(d->array("list"), (Value::Array{Value("a")}));
    // A real change is still written.
    ASSERT_EQ(d->set("list", Value(Value::Array{Value("b")})), 0);
    // The new file exists beside the old one until the rename, so the two cannot share an inode
    // number.
    EXPECT_NE(fileId().first, written.first);
    EXPECT_EQ(Defaults::suite("unchanged")->array("list"), (Value::Array{Value("b")}));
}

TEST_F(DefaultsTest, FailedWriteIsReportedAndChangesNothing)
{
    // A folder where the suite file should be: it can be neither read nor replaced.
    std::filesystem::create_directories(suitePath("blocked") + "/inside");
    auto d = Defaults::suite("blocked");
    platform::oslog::ScopedCapture capture;
    EXPECT_EQ(d->object("quivenMenuBar"), std::nullopt);
    EXPECT_NE(d->set("quivenMenuBar", Value(true)), 0);
    EXPECT_TRUE(capture.contains("failed"));
    // The folder still has its content, so the failed write did not clear it away to make room.
    EXPECT_TRUE(std::filesystem::exists(suitePath("blocked") + "/inside"));
    // The refused value is not kept in memory either.
    EXPECT_EQ(d->object("quivenMenuBar"), std::nullopt);
}

TEST(StandardDefaults, ArgumentsComeBeforeThePersistentDomain)
{
    // The standard object is shared by the whole process, so values left from elsewhere would
    // disturb the checks.
    Defaults& standard = Defaults::standard();
    ASSERT_EQ(standard.removePersistentDomain(standard.domainName()), 0);
    ASSERT_EQ(standard.set("cloud", Value("official")), 0);
    ASSERT_EQ(standard.set("stored", Value(7)), 0);
    // "-debug YES" and "-cloud beta" are pairs of key and value. "--verbose" yields no key
    // "-verbose", and "-dangling" has no value after it. "abc" is kept as text and reads as the
    // integer 0.
    const char* argv[] = {"prog", "-debug", "YES", "--verbose", "-cloud", "beta", "-customRAIDLevel", "abc", "-dangling"};
    Defaults::installArguments(9, argv);
    EXPECT_EQ(standard.string("debug"), "YES");
    EXPECT_TRUE(standard.boolean("debug"));
    EXPECT_EQ(standard.string("cloud"), "beta");
    EXPECT_EQ(standard.integer("customRAIDLevel"), 0);
    EXPECT_EQ(standard.object("dangling"), std::nullopt);
    EXPECT_EQ(standard.object("-verbose"), std::nullopt);
    EXPECT_EQ(standard.integer("stored"), 7);
    // An empty argument list uncovers the stored "official" again: "beta" hid it without
    // overwriting it.
    Defaults::installArguments(0, nullptr);
    EXPECT_EQ(standard.string("cloud"), "official");
    ASSERT_EQ(standard.removePersistentDomain(standard.domainName()), 0);
}
