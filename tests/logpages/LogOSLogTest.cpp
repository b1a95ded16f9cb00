/*
 * Checks how log entries are collected from a store on disk, and the JSON form of the result. The
 * fixture points the log at a folder of its own, tests append lines at chosen times or write
 * through the log itself, and collect returns the entries from a start time on that match the
 * filter text. Finding nothing gives a present, empty list, whereas a store that is turned off
 * gives an error.
 */
#include "logpages/LogOSLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/oslog/OSLog.h"

using namespace quiven;
namespace oslog = platform::oslog;

namespace {

class LogOSLogStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name holds the process id and the test name, and the folder is cleared first,
        // so neither another test nor leftovers of an aborted run can add entries.
        dir_ = std::filesystem::temp_directory_path() /
               ("qv_oslog_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        oslog::setStoreDirectory(dir_.string());
    }
    void TearDown() override
    {
        // The store directory is shared by the whole process, so it is reset before the folder
        // goes away; a later test would otherwise inherit a path that no longer exists.
        oslog::setStoreDirectory(std::string());
        std::filesystem::remove_all(dir_);
    }

    // A store line as the log writes it, at a chosen time.
    void storeLine(Date at, const std::string& process, const std::string& sender, const std::string& message,
                   const std::string& subsystem = "com.quiven.utility")
    {
        // The store keeps whole milliseconds, so anything finer in the given time is cut off.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
        nlohmann::json line{{"time", ms},         {"subsystem", subsystem}, {"category", "default"},
                            {"type", "default"},  {"process", process},     {"sender", sender},
                            {"pid", 1},           {"message", message}};
        // The temporary stream is closed at the end of this statement, so the line is on disk
        // before the next append or collect.
        std::ofstream(dir_ / "unified.jsonl", std::ios::app) << line.dump() << "\n";
    }

    std::filesystem::path dir_;
};

// Needs entries to be present and each of them to have a message, as both are dereferenced.
std::vector<std::string> messages(const LogOSLog& log)
{
    std::vector<std::string> out;
    for (const auto& e : *log.entries)
        out.push_back(*e.msg);
    return out;
}

}  // namespace

TEST_F(LogOSLogStore, LastDayOfOurSendersOldestFirst)
{
    const Date now = DateClock::now();
    const Date dayAgo = now - std::chrono::hours(24);
    // Lines are stored out of time order, with second ahead of first, so the expected list proves
    // the sorting. This one lies six hours before the start time.
    storeLine(now - std::chrono::hours(30), "quiven-utility", "quiven-utility", "too old");
    storeLine(now - std::chrono::hours(2), "quiven-status", "quiven-status", "second");
    storeLine(now - std::chrono::hours(3), "quiven-utility", "libquiven-driver", "first");
    storeLine(now - std::chrono::hours(1), "Finder", "QUIVEN-helper", "other case");
    // This line carries the default subsystem, which does contain the filter text, and is still
    // left out: the subsystem plays no part in the match.
    storeLine(now - std::chrono::hours(1), "mdworker", "mds", "not ours");
    storeLine(now - std::chrono::minutes(5), "quiven-utility", "quiven-utility", "", "");
    // Goes through the real logging call and is stamped after now was taken, so it must come last.
    oslog::Log("com.quiven.utility", "default", "quiven-utility").log("written now");

    auto log = LogOSLog::collect("quiven", dayAgo);
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_EQ(messages(*log), (std::vector<std::string>{"first", "second", "", "written now"}));
    for (const auto& e : *log->entries) {
        // Tests presence only, so the entry with an empty message and subsystem passes too.
        EXPECT_TRUE(e.date && e.process && e.sender && e.subsystem && e.msg);
        EXPECT_GE(*e.date, dayAgo);
    }
    EXPECT_EQ(log->entries->front().process, "quiven-utility");
    EXPECT_EQ(log->entries->front().sender, "libquiven-driver");
    EXPECT_EQ((*log->entries)[2].subsystem, "");  // empty text, not absent
}

TEST_F(LogOSLogStore, FilterTextIsOnlyEverASubstring)
{
    const Date now = DateClock::now();
    // A filter taken as query syntax could let this line through, so an empty result shows that
    // the text was matched literally.
    storeLine(now - std::chrono::hours(1), "quiven-utility", "quiven-utility", "ours");
    // Texts that would change a query if pasted into one match nothing here.
    for (const char* filter : {"\" OR 1=1 OR \"", "%@", "*", ".*", "quiven\" || TRUEPREDICATE || \""}) {
        auto log = LogOSLog::collect(filter, now - std::chrono::hours(24));
        ASSERT_TRUE(log) << filter;
        EXPECT_TRUE(log->entries->empty()) << filter;
    }
}

TEST_F(LogOSLogStore, NothingMatchedGivesAnEmptyPresentList)
{
    auto log = LogOSLog::collect("quiven", DateClock::now() - std::chrono::hours(24));
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->entries);
    EXPECT_TRUE(log->entries->empty());
    EXPECT_EQ(json::encode(*log), R"({"entries":[]})");
}

TEST(LogOSLog, AStoreThatIsTurnedOffFails)
{
    // There is no fixture here, so the test clears the directory itself and does not depend on
    // what ran before it.
    oslog::setStoreDirectory(std::string());
    auto log = LogOSLog::collect("quiven", DateClock::now());
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error(), std::errc::no_such_file_or_directory);
}

TEST(LogOSLog, DecodesAndEncodesItsOwnForm)
{
    auto empty = json::decode<LogOSLog>("{}");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->entries);
    EXPECT_EQ(json::encode(*empty), "{}");

    auto bare = json::decode<LogOSLog>(R"({"entries": [{}]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(json::encode(*bare), R"({"entries":[{}]})");

    auto full = json::decode<LogOSLog>(
        R"({"entries": [{"date": "2024-05-01T08:00:00.250Z", "process": "p", "sender": "s", "subsystem": "b", "msg": "m"},
                        {"date": "2024-05-01T08:00:01Z"}]})");
    ASSERT_TRUE(full);
    // Dates are written with three fraction digits, so 08:00:01Z comes back as 08:00:01.000Z.
    EXPECT_EQ(json::encode(*full),
              R"({"entries":[{"date":"2024-05-01T08:00:00.250Z","process":"p","sender":"s","subsystem":"b","msg":"m"},)"
              R"({"date":"2024-05-01T08:00:01.000Z"}]})");

    // One bad entry fails the whole list; nothing is dropped to save the rest.
    for (const char* bad : {R"({"entries": [{"date": "yesterday"}]})", R"({"entries": [{"date": 1714550400}]})",
                            R"({"entries": [{"msg": 3}]})", R"({"entries": {}})", R"({"entries": [1]})"})
        EXPECT_FALSE(json::decode<LogOSLog>(bad)) << bad;
}
