/*
 * Checks logging along its two ways out: captures, which see lines in memory as they are logged,
 * and the store, a file of lines in a folder that query() reads back. StoreFolder gives a test a
 * fresh store folder, so an unfiltered query returns that test's own lines. The later tests cover
 * rotation of the store file and batches that hold lines back. The last part checks the wrapper
 * that keeps an object alive by never running its destructor.
 */
#include "platform/oslog/OSLog.h"
#include "platform/oslog/Immortal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>

using namespace platform::oslog;

namespace {

// Declared first in a test, so it is destroyed last, after captures and batches. A batch writes
// its held lines when it ends and needs the folder to be in place still.
class StoreFolder {
public:
    StoreFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-oslog-XXXXXX").string();
        // mkdtemp replaces the X's inside the buffer itself, so the path is taken from tmpl after
        // the call.
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
        setStoreDirectory(path_);
    }
    ~StoreFolder()
    {
        // The store is pointed away before the folder is deleted, so that no line can be written
        // into it meanwhile.
        setStoreDirectory("");
        std::error_code ec;
        // The overload with an error code does not throw for a failed removal; an exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(path_, ec);
    }

private:
    std::string path_;
};

}  // namespace

TEST(OSLog, RecordsCarrySubsystemCategoryTypeAndProcess)
{
    StoreFolder store;
    ScopedCapture capture;
    // The message looks like a printf format on purpose: it must come through unchanged, with no
    // argument read for %s.
    Log("com.quiven.test", "general", "tester").error("disk %s 100% gone");
    Log("com.quiven.test", "default").info("second");
    auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.quiven.test");
    EXPECT_EQ(records[0].category, "general");
    EXPECT_EQ(records[0].type, Type::Error);
    EXPECT_EQ(records[0].message, "disk %s 100% gone");
    EXPECT_EQ(records[0].sender, "tester");
    EXPECT_EQ(records[1].type, Type::Info);
    EXPECT_EQ(records[1].sender, records[1].process);  // no sender given: the program
    EXPECT_FALSE(records[1].process.empty());
    EXPECT_EQ(records[1].pid, ::getpid());
}

TEST(OSLog, CapturesSeeEveryThreadAndNestedCapturesBoth)
{
    StoreFolder store;
    ScopedCapture outer;
    {
        ScopedCapture inner;
        // The thread is joined before the check, so its line has been logged by then.
        std::thread([] { Log("s", "c").log("from a thread"); }).join();
        EXPECT_TRUE(inner.contains("from a thread"));
    }
    Log("s", "c").log("after");
    // The inner capture saw this line too and is gone by now; it must not have taken the line away
    // from the outer one.
    EXPECT_TRUE(outer.contains("from a thread"));
    EXPECT_TRUE(outer.contains("after"));
    outer.clear();
    EXPECT_TRUE(outer.records().empty());
}

TEST(OSLog, StoreIsQueryableBySenderSubsystemAndType)
{
    StoreFolder store;
    const auto start = std::chrono::system_clock::now() - std::chrono::seconds(1);
    Log("com.quiven.a", "default", "libdrel").fault("one");
    Log("com.quiven.a", "default", "quiven-status").log("two");
    Log("com.quiven.b", "default", "libdrel").debug("three");

    // Filters by sender alone, so the match crosses subsystems: "one" is from com.quiven.a and
    // "three" from com.quiven.b.
    Query bySender;
    bySender.sender = "libdrel";
    auto records = query(bySender);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "one");
    EXPECT_EQ(records[1].message, "three");

    Query narrow;
    narrow.since = start;
    narrow.subsystem = "com.quiven.a";
    narrow.minimumType = Type::Default;
    records = query(narrow);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "two");
    EXPECT_EQ(records[0].sender, "quiven-status");
}

TEST(OSLog, ALineGoesToTheFileTheStorePathNamesNowAfterAMoveOrARemoval)
{
    StoreFolder store;
    const std::string dir = storeDirectory();
    auto messages = [] {
        std::vector<std::string> out;
        for (const Record& r : query({}))
            out.push_back(r.message);
        return out;
    };
    // Makes the logger use the file once before it is moved. A logger that simply kept that file
    // open would go on writing into the renamed one.
    Log("s", "c").log("first");
    // Rotated by another process: the next line starts the new file.
    std::filesystem::rename(dir + "/unified.jsonl", dir + "/unified.1.jsonl");
    Log("s", "c").log("second");
    // The query reads the rotated file as well as the current one, and gives the older line first.
    EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/unified.jsonl"));
    // Removed with its folder: both come back with the next line.
    std::filesystem::remove_all(dir);
    Log("s", "c").log("third");
    // The first two lines went with the folder, so the third stands alone.
    EXPECT_EQ(messages(), std::vector<std::string>{"third"});
}

TEST(OSLog, TheStoreKeepsEveryTextAsWritten)
{
    StoreFolder store;
    struct Case {
        std::string written;
        std::string read;
    };
    // Quotes, backslashes, newlines and control characters must survive the trip through a file
    // with one record per line. The byte 0xFF cannot occur in UTF-8 and comes back as U+FFFD,
    // which is the three bytes EF BF BD.
    const std::vector<Case> cases = {
        {"plain: fguid 5A10 != device fguid 5A11", "plain: fguid 5A10 != device fguid 5A11"},
        {"say \"hi\" to C:\\disk", "say \"hi\" to C:\\disk"},
        {"two\nlines\tand\x01\x7f", "two\nlines\tand\x01\x7f"},
        {"Caf\u00e9 \U0001F4BE", "Caf\u00e9 \U0001F4BE"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},  // replaced, the rest kept
    };
    for (const Case& c : cases)
        Log("s", "c").log(c.written);
    auto records = query({});
    // A newline written raw would split its record, so the count is checked before the records are
    // matched by index.
    ASSERT_EQ(records.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(records[i].message, cases[i].read) << i;
}

TEST(OSLog, AStoreThatAnotherProcessFilledIsRotated)
{
    StoreFolder store;
    const std::string dir = storeDirectory();
    Log("s", "c").log("first");
    {
        // Another writer's lines take the file past its limit.
        std::ofstream other(dir + "/unified.jsonl", std::ios::app);
        const std::string filler(1023, 'x');
        // Each line is 1023 characters and a newline, 1024 bytes. 8193 of them make 8,389,632
        // bytes, one line more than 8 MiB.
        for (int i = 0; i < 8 * 1024 + 1; ++i)
            other << filler << '\n';
    }
    // The logger need not notice the size at its next line, so up to 2000 lines are allowed, and
    // the loop stops once the rotated file exists.
    for (int i = 0; i < 2000 && !std::filesystem::exists(dir + "/unified.1.jsonl"); ++i)
        Log("s", "c").log("line " + std::to_string(i));
    ASSERT_TRUE(std::filesystem::exists(dir + "/unified.1.jsonl"));
    // Under 1 MiB shows that the current file was started anew and the filler went with the old
    // one.
    EXPECT_LT(std::filesystem::file_size(dir + "/unified.jsonl"), 1u << 20);
    auto records = query({});
    ASSERT_FALSE(records.empty());
    // The filler lines are not records, so the query has to pass over them and still find "first"
    // in the rotated file.
    EXPECT_EQ(records.front().message, "first");
}

TEST(OSLog, ABatchWritesItsLinesOnceInOrderWhenItEnds)
{
    StoreFolder store;
    auto messages = [] {
        std::vector<std::string> out;
        for (const Record& r : query({}))
            out.push_back(r.message);
        return out;
    };
    ScopedCapture capture;
    Log("s", "c").log("before");
    {
        ScopedBatch outer;
        Log("s", "c").log("one");
        {
            // The end of this inner batch must not write anything: "one" and "two" stay held until
            // the outer batch ends or a fault comes.
            ScopedBatch inner;
            Log("s", "c").log("two");
        }
        EXPECT_TRUE(capture.contains("two"));  // captures see each line at once
        EXPECT_EQ(messages(), std::vector<std::string>{"before"});
        // A fault goes out at once, after what was held.
        Log("s", "c").fault("three");
        EXPECT_EQ(messages(), (std::vector<std::string>{"before", "one", "two", "three"}));
        Log("s", "c").log("four");
        std::thread([] { Log("s", "c").log("elsewhere"); }).join();  // another thread is not held
        EXPECT_EQ(messages(), (std::vector<std::string>{"before", "one", "two", "three", "elsewhere"}));
    }
    // Each once; "four" is older than "elsewhere" but stored after it, so the query's time order
    // may put either first.
    auto all = messages();
    // The outer batch has ended and written "four", which brings the five lines seen before to
    // six.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
              (std::vector<std::string>{"before", "one", "two", "three"}));
    EXPECT_EQ(std::count(all.begin(), all.end(), "four"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "elsewhere"), 1);
}

TEST(OSLog, TypeNamesRoundTrip)
{
    for (Type t : {Type::Default, Type::Info, Type::Debug, Type::Error, Type::Fault})
        EXPECT_EQ(typeFromName(typeName(t)), t);
    // Names are matched exactly, and an unknown one gives no type at all instead of falling back
    // to a default.
    EXPECT_EQ(typeFromName("Error"), std::nullopt);
}

namespace {

// Counts destructor runs. It lives outside the object, so it can be read after the object's scope
// has ended.
int gProbeDestroyed = 0;
struct Probe {
    explicit Probe(int value) : value(value) {}
    ~Probe() { ++gProbeDestroyed; }
    int value;
};

}  // namespace

// The immortal form registers no exit-time destructor (its own destructor is trivial) and never
// runs the object's.
static_assert(std::is_trivially_destructible_v<platform::oslog::Immortal<std::string>>);
static_assert(std::is_trivially_destructible_v<platform::oslog::Immortal<platform::oslog::Log>>);

TEST(Immortal, HoldsTheObjectAndNeverDestroysIt)
{
    {
        // The arrow, the star and get() must all reach the one object: 7 is read, raised by 1
        // through the star, and read as 8 through get().
        platform::oslog::Immortal<Probe> probe(7);
        EXPECT_EQ(probe->value, 7);
        (*probe).value += 1;
        EXPECT_EQ(probe.get().value, 8);
    }
    // Read after the block, when an ordinary local Probe would have made the count 1.
    EXPECT_EQ(gProbeDestroyed, 0);

    // Held as a function-local static and const, so logging has to work through const access.
    static const platform::oslog::Immortal<platform::oslog::Log> log("com.quiven.test", "immortal");
    platform::oslog::ScopedCapture capture;
    log->info("still here");
    EXPECT_TRUE(capture.contains("still here"));
    EXPECT_EQ(log->category(), "immortal");
}
