// The update and log folders, cleaning saved logs with an injected clock, the host's panic
// reports from the stand-in, and the export form of the stand-in device's log pages.
#include "driver/device_fixture.h"
#include "foundation/ProcessFolder.h"
#include "foundation/logs/AppFolders.h"
#include "foundation/logs/LogExport.h"
#include "foundation/logs/PanicReports.h"
#include "foundation/logs/SavedLogs.h"
#include "platform/defaults/TempFolder.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quiven;
namespace fs = std::filesystem;
using SystemTime = std::chrono::system_clock::time_point;

namespace {

// An Application Support folder of the test's own.
class Folders : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUIVEN_APP_SUPPORT_DIR", (tmp.path() + "/support").c_str(), 1); }
    std::string logs() const { return tmp.path() + "/support/quiven/Logs"; }
    // A saved log whose modification time is the given moment.
    void savedLog(const std::string& name, SystemTime modified)
    {
        fs::create_directories(logs());
        std::string path = logs() + "/" + name;
        TempFolder::writeFile(path, name);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
        timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    bool exists(const std::string& name) const { return fs::exists(logs() + "/" + name); }
    TempFolder tmp;
};

int linesStartingWith(const platform::oslog::ScopedCapture& c, const std::string& text)
{
    int n = 0;
    for (const auto& r : c.records())
        n += r.message.rfind(text, 0) == 0;
    return n;
}

// Whether the inotify watch `in` reports the deletion of `name` within 20 seconds.
bool deletionSeen(int in, const std::string& name)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, int(left.count()) + 1) != 1)
            return false;
        const ssize_t length = ::read(in, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_DELETE) && event->len > 0 && name == event->name)
                return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

// Makes the file's deletion fail for this process: a read-only folder for an ordinary user,
// the immutable flag where the process may set it. Returns the name whose deletion fails first
// (all of them in a read-only folder), or nothing when neither works here.
std::optional<std::string> undeletable(const std::string& folder, const std::vector<std::string>& names, size_t which)
{
    if (::geteuid() != 0 && ::chmod(folder.c_str(), 0500) == 0)
        return names.front();
    int fd = ::open((folder + "/" + names[which]).c_str(), O_RDONLY);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return ok ? std::optional(names[which]) : std::nullopt;
}

void makeDeletable(const std::string& folder, const std::string& name)
{
    ::chmod(folder.c_str(), 0700);
    int fd = ::open((folder + "/" + name).c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

TEST_F(Folders, UpdateAndLogFoldersRefuseNamesThatAreNotOneFileName)
{
    EXPECT_EQ(logsDirectory(), logs());
    EXPECT_EQ(updateDirectory("image-2.1.pkg"), tmp.path() + "/support/quiven/Update/image-2.1.pkg");
    EXPECT_TRUE(fs::is_directory(tmp.path() + "/support/quiven/Update/image-2.1.pkg"));
    platform::oslog::ScopedCapture capture;
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("/"),
                                    std::string("../escape"), std::string("a/b"), std::string("a\0b", 3)})
        EXPECT_EQ(updateDirectory(name), std::nullopt) << name;
    EXPECT_EQ(linesStartingWith(capture, "updateDirectory: refused"), 7);
    EXPECT_FALSE(fs::exists(tmp.path() + "/support/quiven/escape"));
}

TEST_F(Folders, CleaningDeletesWhatIsStrictlyOlderThanTheInterval)
{
    const SystemTime now = std::chrono::system_clock::now();
    const double week = 604800;
    const auto interval = std::chrono::seconds(604800);
    savedLog("exactly", now - interval);
    savedLog("older", now - interval - std::chrono::seconds(1));
    savedLog("newer", now - std::chrono::hours(1));
    savedLog(".hidden", now - interval * 4);
    fs::create_directories(logs() + "/capture-old");
    TempFolder::writeFile(logs() + "/capture-old/page.json", "{}");
    savedLog("capture-old", now - interval * 2);
    platform::oslog::ScopedCapture capture;
    cleanSavedLogs(week, now);
    EXPECT_TRUE(exists("exactly"));
    EXPECT_FALSE(exists("older"));
    EXPECT_TRUE(exists("newer"));
    EXPECT_TRUE(exists(".hidden"));
    EXPECT_FALSE(exists("capture-old"));
    EXPECT_EQ(linesStartingWith(capture, "cleanSavedLogs failed"), 0);

    // In the background, on the shared queue: the deletion of "stale" is the event waited for.
    // By the background run's own clock "exactly" is older than the interval too, and it comes
    // first in the run, so its deletion is not the one to stop at.
    savedLog("stale", now - interval * 3);
    int in = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(in, logs().c_str(), IN_DELETE), 0);
    cleanSavedLogsInBackground(week);
    EXPECT_TRUE(deletionSeen(in, "stale"));
    ::close(in);
    EXPECT_FALSE(exists("stale"));
}

TEST_F(Folders, AFailingDeleteEndsTheRun)
{
    const SystemTime now = std::chrono::system_clock::now();
    const std::vector<std::string> names = {"a", "b", "c"};
    for (const auto& n : names)
        savedLog(n, now - std::chrono::hours(24 * 30));
    auto victim = undeletable(logs(), names, 1);
    if (!victim)
        GTEST_SKIP() << "no way to make a deletion fail here (no read-only folder, no immutable flag)";
    platform::oslog::ScopedCapture capture;
    cleanSavedLogs(604800, now);
    makeDeletable(logs(), *victim);
    bool reached = false;
    for (const auto& n : names) {
        reached = reached || n == *victim;
        EXPECT_EQ(exists(n), reached) << n;
    }
    EXPECT_EQ(linesStartingWith(capture, "cleanSavedLogs failed: "), 1);
}

TEST_F(Folders, CleaningWithoutALogFolderIsLogged)
{
    TempFolder::writeFile(tmp.path() + "/support", "a file where the folder belongs");
    platform::oslog::ScopedCapture capture;
    cleanSavedLogs(1);
    EXPECT_TRUE(capture.contains("cleanSavedLogs failed: log folder does not exist."));
}

TEST(PanicReports, FilesCreatedStrictlyAfterTheTime)
{
    auto h = sim::Harness::start();
    const SystemTime before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    auto reply = h->control({{"op", "inject"}, {"type", "panic"}});
    ASSERT_TRUE(reply.contains("path")) << reply.dump();
    const std::string report = reply["path"];
    const fs::path dir = h->sim().root() + "/Library/Logs/DiagnosticReports";
    EXPECT_EQ(fs::path(report).parent_path(), dir);
    fs::create_directories(dir / "Retired");
    fs::create_directories(dir / "panic-folder");
    fs::create_directories(dir / ".old");
    TempFolder::writeFile(dir / "Retired/Kernel-PANIC-2023.txt", "panic");
    TempFolder::writeFile(dir / "quiven Utility-2024.crash", "crash");
    TempFolder::writeFile(dir / ".panic-hidden.panic", "hidden");
    TempFolder::writeFile(dir / ".old/panic-1.panic", "hidden folder");
    fs::create_symlink(report, dir / "panic-link.panic");

    auto found = panicReports(before);
    EXPECT_EQ(found, (std::vector<std::string>{(dir / "Retired/Kernel-PANIC-2023.txt").string(), report}));
    auto text = TempFolder::readFile(report);
    EXPECT_NE(text.find("quiven-sim injected panic"), std::string::npos) << text;

    // Exactly at the report's creation time it is not listed; a moment before it is.
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, report.c_str(), 0, STATX_BTIME | STATX_MTIME, &st), 0);
    const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    SystemTime created(std::chrono::duration_cast<SystemTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                        std::chrono::nanoseconds(t.tv_nsec)));
    auto atCreation = panicReports(created);
    EXPECT_EQ(std::count(atCreation.begin(), atCreation.end(), report), 0);
    auto justBefore = panicReports(created - std::chrono::nanoseconds(1));
    EXPECT_EQ(std::count(justBefore.begin(), justBefore.end(), report), 1);
}

TEST(PanicReports, NoneWithoutTheFolder)
{
    TempFolder tmp;
    ::setenv("QUIVEN_SIM_ROOT", tmp.path().c_str(), 1);
    EXPECT_TRUE(panicReports(SystemTime{}).empty());
}

namespace {

// The stand-in's portable device with its user client open.
class ExportedPages : public simdev::Device {
protected:
    // The page as a capture reads it: into a buffer of the catalogue's size, the page's bytes.
    std::vector<uint8_t> read(uint8_t lid)
    {
        ControllerLog log = ControllerLog::forRead(lid);
        std::vector<uint8_t> buf(log.bufferSize(), 0);
        simdev::Done d;
        driver_cmd_get_log_page({3, con}, {0, kCntlid}, lid, 0, simdev::Done::cb, {buf.data(), buf.size()}, &d);
        EXPECT_TRUE(d.wait());
        EXPECT_EQ(d.status, 0) << int(lid);
        auto bytes = log.pageBytes(buf);
        return {bytes.begin(), bytes.end()};
    }
};

}  // namespace

TEST_F(ExportedPages, EachTypeInItsForm)
{
    // The message log and the I/O trace go through their dumpers into documents of entries.
    for (uint8_t lid : {0xC0, 0xD2}) {
        auto exported = logPageExportData(ControllerLog::forRead(lid), read(lid));
        ASSERT_TRUE(exported) << int(lid);
        auto doc = nlohmann::json::parse(*exported, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << int(lid);
        ASSERT_TRUE(doc["entries"].is_array());
        EXPECT_FALSE(doc["entries"].empty()) << int(lid);
        EXPECT_NE(exported->back(), '\0');
    }

    // A JSON page byte for byte; the error log, the core image and unsupported pages not at all.
    auto fwinfo = read(0xC2);
    EXPECT_EQ(logPageExportData(ControllerLog::forRead(0xC2), fwinfo), std::string(fwinfo.begin(), fwinfo.end()));
    EXPECT_EQ(logPageExportData(ControllerLog::forRead(0x01), read(0x01)), std::nullopt);
    EXPECT_EQ(logPageExportData(ControllerLog::forRead(0xD3), std::vector<uint8_t>(64, 7)), std::nullopt);
    EXPECT_EQ(logPageExportData(ControllerLog::forRead(0x02), std::vector<uint8_t>(512, 1)), std::nullopt);
}

TEST(LogExport, TextPagesDumpersAndStatisticsNames)
{
    const ControllerLog text = ControllerLog::forRead(0xD6, ControllerLogType::text);
    const std::string page = "mem: 12 \"free\"\n\xC3\xA9";
    EXPECT_EQ(logPageExportData(text, std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size())),
              "{\"text\":\"mem: 12 \\\"free\\\"\\n\xC3\xA9\"}");
    const uint8_t bad[] = {'o', 'k', 0xFF, 0xC3};
    EXPECT_EQ(logPageExportData(text, bad), std::nullopt);

    // A dumper that fails on either call gives nothing; its text comes back without the NUL.
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(exportWithDumper(bytes, [](const void*, size_t, char*, size_t*) { return EBADMSG; }), std::nullopt);
    EXPECT_EQ(exportWithDumper(bytes,
                               [](const void*, size_t, char* out, size_t* size) {
                                   *size = 4;
                                   return out ? EIO : 0;
                               }),
              std::nullopt);
    EXPECT_EQ(exportWithDumper(bytes,
                               [](const void* in, size_t n, char* out, size_t* size) {
                                   *size = n + 1;
                                   if (out)
                                       for (size_t i = 0; i < n; ++i)
                                           out[i] = static_cast<char>('0' + static_cast<const uint8_t*>(in)[i]);
                                   return 0;
                               }),
              "123");

    const std::pair<const char*, bool> names[] = {{"Pool_Stats", true},     {"CTLR_NS_STATS", true},
                                                  {"host_port_stats", true}, {"ctlr_port_stats", true},
                                                  {"host_ns_stats", true},   {"port_stats", false},
                                                  {"pool_stats ", false},    {"", false}};
    for (const auto& [n, stats] : names)
        EXPECT_EQ(isStatsLogName(n), stats) << n;
}
