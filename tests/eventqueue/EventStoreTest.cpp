/*
 * Checks the event store against real files: which directory entries count as events, when they
 * expire, which IDs can be written, and how repeated, colliding and failing writes end. The
 * fixture gives each test its own folder, a clock set by hand and a capture of the log, since a
 * listing reports its failures only there. A file's age is its own date measured against the
 * manual clock, so the lifetime test sets the clock from the date it reads back. Listings answer
 * through a callback, which a helper turns into a waiting call. The last test builds the store
 * from the environment and the bundle identifier instead.
 */
#include "eventqueue/EventStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/bundle/Bundle.h"
#include "platform/oslog/OSLog.h"
#include "support/WaitUntil.h"

using namespace quiven;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::dispatch::ManualTimeSource;

namespace {

constexpr double kTTL = 5184000;  // 60 days

// mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and tmpl holds
// the real name afterwards.
std::string freshFolder()
{
    std::string tmpl = (fs::temp_directory_path() / "quiven-event-store-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        std::abort();
    return tmpl;
}

// A file that cannot be opened reads as "", just like an empty one, so compare with non-empty text
// when existence matters.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// For effects that may come after a listing has answered, such as the removal of expired files.
bool waitUntil(const std::function<bool()>& condition)
{
    return quiven::test::waitUntil(condition, 30s, 2ms);
}

// Sorted because a directory has no fixed order; expected lists must be written in sorted order
// too.
std::vector<std::string> ids(const std::vector<EventStore::EventHeader>& headers)
{
    std::vector<std::string> out;
    for (const auto& h : headers)
        out.push_back(h.eventID);
    std::sort(out.begin(), out.end());
    return out;
}

// Turns the callback into a return value. The lock is taken only after listEvents returns, so a
// callback run inside that call would not deadlock. Notifying under the lock keeps this function
// from returning, and destroying cv, while notify_all is still running. A timeout fails the test
// and gives an empty list.
std::vector<EventStore::EventHeader> listed(const EventStore& store)
{
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::vector<EventStore::EventHeader>> out;
    store.listEvents([&](std::vector<EventStore::EventHeader> headers) {
        std::lock_guard lock(m);
        out = std::move(headers);
        cv.notify_all();
    });
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return out.has_value(); }));
    return out.value_or(std::vector<EventStore::EventHeader>{});
}

class EventStoreTest : public ::testing::Test {
protected:
    // The store's folder lies one level below the fresh one, so TearDown removes the parent. The
    // order of the members matters: store is built from folder and clock, which must be declared
    // before it.
    std::string folder = freshFolder() + "/event_store";
    std::shared_ptr<ManualTimeSource> clock = std::make_shared<ManualTimeSource>();
    EventStore store = EventStore::at(folder, kTTL, clock).value();
    platform::oslog::ScopedCapture log;

    void TearDown() override { fs::remove_all(fs::path(folder).parent_path()); }
};

}  // namespace

TEST_F(EventStoreTest, AnEventAsOldAsItsLifetimeIsListedOneSecondOlderItIsSwept)
{
    EXPECT_TRUE(listed(store).empty());
    ASSERT_TRUE(store.writeEvent("d1_a", "{}").value());
    // The date is read back from the file because the file system sets it, not the manual clock.
    const Date created = EventStore::entryDate(store.eventPath("d1_a")).value();
    const auto ttl = std::chrono::seconds(int64_t(kTTL));
    // The age now equals the lifetime exactly, which still counts as alive; the header's expiry is
    // this same instant.
    clock->setWall(created + ttl);
    const auto headers = listed(store);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0], (EventStore::EventHeader{"d1_a", created + ttl}));

    clock->setWall(created + ttl + 1s);
    EXPECT_TRUE(listed(store).empty());
    // The listing leaves the event out at once, but its file may go a little later, so the removal
    // is polled for.
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(store.eventPath("d1_a")); }));
}

TEST_F(EventStoreTest, OnlyRegularEvtFilesWithPlainNamesAreEvents)
{
    ASSERT_TRUE(store.writeEvent("d1_plain", "{}"));
    std::ofstream(folder + "/d1_two.ext.evt") << "{}";  // two extensions: the last one goes
    std::ofstream(folder + "/d1_noext") << "{}";
    std::ofstream(folder + "/d1_notes.txt") << "{}";
    std::ofstream(folder + "/.d1_hidden.evt") << "{}";
    std::ofstream(folder + "/d1 spaced.evt") << "{}";
    fs::create_directory(folder + "/d1_folder.evt");
    // The link's target is a valid event. If links were followed, d1_link would show up in the
    // list below.
    fs::create_symlink(folder + "/d1_plain.evt", folder + "/d1_link.evt");
    EXPECT_EQ(ids(listed(store)), (std::vector<std::string>{"d1_plain", "d1_two.ext"}));
    EXPECT_TRUE(log.contains("Skipping event file file://" + folder + "/d1 spaced.evt: its name is no event ID."));
    EXPECT_TRUE(fs::exists(folder + "/d1_notes.txt"));  // not ours to remove
}

TEST_F(EventStoreTest, LeftoverTemporaryFilesOfAnotherProcessGoAtListing)
{
    // The number after ".evt-tmp-" is taken as the writer's process ID. A file bearing this
    // process's own may belong to a write still under way and must stay; dead uses 1, taken here
    // to be another process. In huge the number has 40 digits, more than any integer type for a
    // pid holds, and it must still count as foreign.
    const std::string dead = folder + "/.evt-tmp-1-7", mine = folder + "/.evt-tmp-" + std::to_string(::getpid()) + "-99";
    // Names no writer of ours makes: no pid, one beyond any pid's range.
    const std::string unowned = folder + "/.evt-tmp-x-1", huge = folder + "/.evt-tmp-" + std::string(40, '8') + "-1";
    for (const auto& leftover : {dead, unowned, huge})
        std::ofstream(leftover) << "{\"half";
    std::ofstream(mine) << "{\"in flight";
    EXPECT_TRUE(listed(store).empty());
    // Checked without polling: unlike expired events, leftovers must be gone by the time the
    // listing answers.
    for (const auto& leftover : {dead, unowned, huge})
        EXPECT_FALSE(fs::exists(leftover)) << leftover;
    EXPECT_TRUE(fs::exists(mine));
}

TEST_F(EventStoreTest, AnEntryWithoutADateIsSkippedAndTheRestLoads)
{
    // The last argument replaces the function that reads an entry's date. It fails for d1_b alone
    // and passes other paths on to the real one.
    const EventStore undated = EventStore::at(folder, kTTL, clock, [](const std::string& path) {
        if (path.ends_with("/d1_b.evt"))
            return std::expected<Date, VorcastError>(std::unexpected(VorcastError::fileSystem(EIO, "statx")));
        return EventStore::entryDate(path);
    }).value();
    for (const char* id : {"d1_a", "d1_b", "d1_c"})
        ASSERT_TRUE(undated.writeEvent(id, "{}"));
    EXPECT_EQ(ids(listed(undated)), (std::vector<std::string>{"d1_a", "d1_c"}));
    EXPECT_TRUE(log.contains("Skipping event file file://" + folder + "/d1_b.evt: its creation date cannot be read: statx: "));
    // An unreadable date is not taken for an expired one, so the file stays.
    EXPECT_TRUE(fs::exists(folder + "/d1_b.evt"));
}

TEST_F(EventStoreTest, RetrievingWithTheMiddleFileMissingGivesTheOtherTwoAndOneLine)
{
    ASSERT_TRUE(store.writeEvent("d1_a", "first"));
    ASSERT_TRUE(store.writeEvent("d1_c", "third"));
    const auto got = store.retrieveEvents({"d1_a", "d1_b", "d1_c"});
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"d1_a", "first"}, {"d1_c", "third"}}));
    int lines = 0;
    // Each comparison adds 0 or 1. A total of 1 shows that the two files found log nothing of this
    // kind.
    for (const auto& r : log.records())
        lines += r.category == "vorcast" && r.message.starts_with("Retrieving event ");
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.contains("Retrieving event file://" + folder + "/d1_b.evt failed: No such file or directory."));
}

TEST_F(EventStoreTest, IDsThatAreNoPlainNamesAreRefusedAndWriteNothing)
{
    // The length limit falls between 200 and 201 characters. The last row passes its length, 4,
    // because a plain literal would end at the NUL and become the valid "d1".
    const struct {
        std::string id;
        bool plain;
    } rows[] = {
        {"d1_2025-01-02T03:04:05.678Z_hw.1pod_DEVICE_EVENT", true},
        {"a+b-c:d.e_f", true},
        {std::string(200, 'x'), true},
        {std::string(201, 'x'), false},
        {"", false},
        {".d1_x", false},
        {"..", false},
        {"../d1_x", false},
        {"d1/x", false},
        {"d1 x", false},
        {"d1_\xc3\xa9", false},
        {std::string("d1\0x", 4), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(EventStore::isPlainEventID(row.id), row.plain);
        const auto written = store.writeEvent(row.id, "{}");
        EXPECT_EQ(written.has_value(), row.plain);
        if (!row.plain) {
            EXPECT_EQ(written.error().kind(), VorcastError::Case::invalidEventID);
        }
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        files += e.path().filename().string().size() > 0;
    // One file for each of the three plain rows, so no refused ID left anything, not even a
    // temporary file.
    EXPECT_EQ(files, 3u);
    // Where "../d1_x" would have landed if it had been joined to the folder unchecked.
    EXPECT_FALSE(fs::exists(fs::path(folder).parent_path() / "d1_x.evt"));
}

TEST_F(EventStoreTest, AStoredIDKeepsItsFileTheSameBytesAreStoredOnceOthersCollide)
{
    // Three outcomes: true when the call stored the event, false when the same bytes were already
    // there, an error when the ID holds other bytes.
    EXPECT_EQ(store.writeEvent("d1_a", "one").value(), true);
    EXPECT_EQ(contents(store.eventPath("d1_a")), "one");  // whole as soon as the call returns
    EXPECT_EQ(store.writeEvent("d1_a", "one").value(), false);
    const auto collision = store.writeEvent("d1_a", "two");
    ASSERT_FALSE(collision);
    EXPECT_EQ(collision.error().kind(), VorcastError::Case::eventIDCollision);
    EXPECT_TRUE(log.contains("Writing event (ID: d1_a) to file://" + folder + "/d1_a.evt failed: event ID collision: d1_a"));
    EXPECT_EQ(contents(store.eventPath("d1_a")), "one");
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), "d1_a.evt");  // no temporary file left
}

TEST_F(EventStoreTest, WritersOfOneEventAtOnceStoreItOnce)
{
    std::atomic<int> wrote{0}, failed{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&] {
            const auto r = store.writeEvent("d1_same", "the same bytes");
            // True counts in wrote, an error in failed, and false, the event already stored, in
            // neither. Of eight writers, one must get true and the other seven false.
            r ? (void)(*r && ++wrote) : (void)++failed;
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(wrote.load(), 1);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(contents(store.eventPath("d1_same")), "the same bytes");
}

TEST_F(EventStoreTest, ARemovedFolderLogsItsListingAndWriteFailures)
{
    fs::remove_all(folder);
    EXPECT_TRUE(listed(store).empty());
    EXPECT_TRUE(log.contains("Listing events in file://" + folder + " failed: No such file or directory."));
    // As a condition, an expected<bool> tells success from error and not the value inside, so this
    // means a failed write and not "already stored".
    EXPECT_FALSE(store.writeEvent("d1_a", "{}"));
    EXPECT_TRUE(log.contains("Writing event (ID: d1_a) to file://" + folder + "/d1_a.evt failed: open: No such file or directory"));
    EXPECT_FALSE(store.removeEvent("d1_a"));
    EXPECT_TRUE(log.contains("Removing event (ID: d1_a) from file://" + folder + "/d1_a.evt failed: unlink: No such file or directory"));
}

TEST(EventStoreFolder, TheProgramsStoreLiesUnderApplicationSupportAndItsIdentifier)
{
    const std::string support = freshFolder();
    ::setenv("QUIVEN_APP_SUPPORT_DIR", support.c_str(), 1);
    // The identifier and the environment variable are shared by the whole process, so both are
    // reset at the end, or later tests would see them.
    platform::bundle::installMain({});
    const auto noIdentifier = EventStore::make(kTTL);
    ASSERT_FALSE(noIdentifier);
    EXPECT_EQ(noIdentifier.error().kind(), VorcastError::Case::bundleID);

    platform::bundle::installMain({"com.quiven.VorcastService"});
    const auto store = EventStore::make(kTTL);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->eventStoreURL(), support + "/com.quiven.VorcastService/event_store");
    EXPECT_TRUE(fs::is_directory(store->eventStoreURL()));
    EXPECT_EQ(store->eventTTL(), kTTL);

    // A folder that cannot be made: its error, as it comes.
    std::ofstream(support + "/file") << "";
    ::setenv("QUIVEN_APP_SUPPORT_DIR", (support + "/file").c_str(), 1);
    // The support path now names a regular file, so the folders below it cannot be made.
    const auto blocked = EventStore::make(kTTL);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), VorcastError::Case::fileSystem);
    ::unsetenv("QUIVEN_APP_SUPPORT_DIR");
    platform::bundle::installMain({});
    fs::remove_all(support);
}
