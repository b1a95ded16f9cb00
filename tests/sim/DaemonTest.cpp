// The daemon as a program: `quiven-sim serve` on a temporary socket and root, `quiven-sim state`,
// a hand-over between two hosts the daemon plays, `quiven-sim inject panic` against it, a busy
// volume and an armed DiskArbitration refusal, the portable's tracker state, and `quiven-sim stop`.
#include "platform/files/Files.h"
#include "platform/iokit/Wire.h"
#include "support/SimDaemon.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string run(const std::string& cmd) { return quiven::test::runCommand(cmd).text; }

// A temporary folder, removed with the socket's variable when the test's scope ends, also when an
// assertion stops it: declared before the daemon, it goes after the daemon has ended.
struct TestFolder {
    explicit TestFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TestFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
        ::unsetenv("QUIVEN_SIM_SOCKET");
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    std::string path;
};

// The lines of /proc/PID/maps: one per mapping (a thread's stack and its guard are two).
size_t mappingsOf(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    size_t lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

}  // namespace

TEST(Daemon, ServesTheDefaultScenarioAndPrintsItsState)
{
    std::string dir = (std::filesystem::temp_directory_path() / "quiven-sim-e2e-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(dir.data()));
    std::string sock = dir + "/run/sim.sock";
    ::setenv("QUIVEN_SIM_SOCKET", sock.c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
    quiven::test::SimDaemon daemon;
    // The daemon says when it listens.
    const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", dir + "/root"});
    ASSERT_NE(line.find("listening on " + sock), std::string::npos) << line;

    auto state = nlohmann::json::parse(run(std::string(QUIVEN_SIM_EXE) + " state"), nullptr, false);
    ASSERT_FALSE(state.is_discarded());
    ASSERT_EQ(state["devices"].size(), 2u);
    EXPECT_EQ(state["devices"][0]["platform"], "quiven-dorvex");
    EXPECT_EQ(state["devices"][0]["ssds"], 12);
    EXPECT_EQ(state["devices"][0]["fans"], 3);
    EXPECT_EQ(state["devices"][0]["portCount"], 4);
    EXPECT_EQ(state["devices"][1]["platform"], "quiven-tessuk");
    for (const auto& d : state["devices"]) {
        EXPECT_FALSE(d["namespaces"].empty());
        ASSERT_EQ(d["ports"].size(), 1u);
        EXPECT_EQ(d["ports"][0]["state"], "PS_QRUN");
    }
    bool self = false;
    for (const auto& h : state["hosts"])
        self |= h["self"].get<bool>();
    EXPECT_TRUE(self);
    EXPECT_FALSE(state["disks"].empty());
    EXPECT_TRUE(std::filesystem::exists(dir + "/root/state.json"));

    // Two stand-in hosts: one asks the other for a read-only share of its container.
    std::string exe = QUIVEN_SIM_EXE, fguid = state["devices"][0]["fguid"];
    std::string nsid = std::to_string(state["devices"][0]["namespaces"][0]["nsid"].get<int>());
    for (const char* host : {"HOST-A", "HOST-B"}) {
        std::string port = host == std::string("HOST-A") ? "2" : "3";
        run(exe + " host add --hostid " + host + " --device " + fguid + " --port " + port);
        run(exe + " handoff script --device " + fguid + " --host " + host + " --answer confirm");
    }
    run(exe + " attach --device " + fguid + " --nsid " + nsid + " --host HOST-A");
    auto started = nlohmann::json::parse(run(exe + " handoff start --device " + fguid + " --host HOST-B --to HOST-A"
                                             " --nsid " + nsid + " --type request"), nullptr, false);
    ASSERT_TRUE(started.contains("jobid")) << started.dump();
    auto jobs = nlohmann::json::parse(run(exe + " jobs list --device " + fguid), nullptr, false);
    EXPECT_EQ(jobs["jobs"][std::to_string(started["jobid"].get<int>())]["stat"], 0) << jobs.dump();
    auto shared = nlohmann::json::parse(run(exe + " state"), nullptr, false)["devices"][0]["namespaces"][0];
    for (const char* host : {"HOST-A", "HOST-B"})
        EXPECT_TRUE(std::count(shared["attached"].begin(), shared["attached"].end(), host)) << shared.dump();
    EXPECT_EQ(shared["settings"]["writeProtected"], true);
    // One host as both sides is refused for anything but a share.
    auto wrong = nlohmann::json::parse(run(exe + " handoff start --device " + fguid + " --host HOST-A --to HOST-A"
                                           " --nsid " + nsid + " --type pull"), nullptr, false);
    EXPECT_TRUE(wrong.contains("error")) << wrong.dump();

    // A kernel panic report of this host, where the system keeps them.
    auto panic = nlohmann::json::parse(run(std::string(QUIVEN_SIM_EXE) + " inject panic --message 'test panic'"), nullptr, false);
    ASSERT_TRUE(panic.contains("path")) << panic.dump();
    EXPECT_EQ(std::filesystem::path(panic["path"].get<std::string>()).parent_path(),
              dir + "/root/Library/Logs/DiagnosticReports");
    EXPECT_TRUE(std::filesystem::is_regular_file(panic["path"].get<std::string>()));

    // A volume with open files, and a DiskArbitration refusal armed for one disk.
    std::string uuid = state["devices"][0]["namespaces"][0]["volumes"][0]["uuid"];
    EXPECT_EQ(nlohmann::json::parse(run(exe + " volume busy --uuid " + uuid + " on")), nlohmann::json({{"result", 0}}));
    auto after = nlohmann::json::parse(run(exe + " state"));
    EXPECT_EQ(after["devices"][0]["namespaces"][0]["volumes"][0]["busy"], true);
    EXPECT_TRUE(nlohmann::json::parse(run(exe + " volume busy --uuid " + uuid + " maybe 2>/dev/null"), nullptr, false)
                    .is_discarded());
    EXPECT_TRUE(nlohmann::json::parse(run(exe + " volume busy --uuid 0000 off")).contains("error"));
    EXPECT_EQ(nlohmann::json::parse(run(exe + " inject da --op claim --status 0xF8DA0004 --bsd disk4")),
              nlohmann::json({{"result", 0}}));
    EXPECT_TRUE(nlohmann::json::parse(run(exe + " inject da --op format --status 1")).contains("error"));
    EXPECT_EQ(nlohmann::json::parse(run(exe + " state"))["injections"],
              nlohmann::json::parse(R"([{"action": "da", "op": "claim", "status": 4175036420, "bsd": "disk4"}])"));

    // The portable's tracker and battery, as page 0xEB will report them.
    const std::string tessuk = state["devices"][1]["fguid"];
    EXPECT_EQ(nlohmann::json::parse(run(exe + " ble --device " + tessuk + " --charge 35 --charging off"))["result"], 0);
    EXPECT_EQ(nlohmann::json::parse(run(exe + " state"))["devices"][1]["ble"],
              nlohmann::json({{"pair", true}, {"charging", false}, {"charge", 35}}));
    for (const char* wrong : {" --pair maybe", " --charge 101", " --charge x"}) {
        const auto result = quiven::test::runCommand(exe + " ble --device " + tessuk + wrong + " 2>&1");
        EXPECT_NE(result.text.find(std::string(wrong) == " --charge 101" ? "0 to 100" : "usage"), std::string::npos)
            << wrong << ": " << result.text;
    }
    EXPECT_EQ(nlohmann::json::parse(run(exe + " state"))["devices"][1]["ble"]["charge"], 35) << "refusals change nothing";

    run(std::string(QUIVEN_SIM_EXE) + " stop");
    const int status = daemon.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(sock));
    std::filesystem::remove_all(dir);
}

// The socket's folder and the state folder given with --root: one the daemon makes is closed to
// others; one that was there keeps its mode (a shared 1777 folder stays shared); one that others
// may write without the sticky bit is refused with a clear error, before anything is put there.
TEST(Daemon, ChangesOnlyTheFoldersItMadeAndRefusesAnOpenOne)
{
    namespace fs = std::filesystem;
    const TestFolder temp("quiven-sim-folders");
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
    auto modeOf = [](const std::string& path) { return fs::status(path).permissions(); };
    struct Row {
        std::string folder;
        int mode;  // -1: the daemon makes it
        bool serves;
    };
    const Row rows[] = {
        {"made/run", -1, true},
        {"shared", 01777, true},
        {"own", 0755, true},
        {"private", 0700, true},
        {"open", 0777, false},
        {"group", 0770, false},
        {"others", 0703, false},
    };
    int n = 0;
    for (const std::string kind : {"socket", "state"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(kind + " folder " + row.folder);
            const std::string at = dir + "/" + kind + "-" + std::to_string(++n);
            const std::string folder = at + "/" + row.folder;
            if (row.mode >= 0) {
                fs::create_directories(folder);
                ::chmod(folder.c_str(), mode_t(row.mode));
            }
            // The folder under test is one of the two; the other is one the daemon makes.
            const std::string sock = (kind == "socket" ? folder : at + "/run") + "/sim.sock";
            const std::string root = kind == "state" ? folder : at + "/root";
            ::setenv("QUIVEN_SIM_SOCKET", sock.c_str(), 1);
            if (!row.serves) {
                const auto refused =
                    quiven::test::runCommand(std::string(QUIVEN_SIM_EXE) + " serve --root " + root + " 2>&1");
                EXPECT_NE(refused.status, 0);
                EXPECT_NE(refused.text.find("the " + kind + " folder " + folder + " can be written by other users"),
                          std::string::npos)
                    << refused.text;
                EXPECT_FALSE(fs::exists(sock));
                EXPECT_TRUE(fs::is_empty(folder));
                EXPECT_EQ(modeOf(folder), fs::perms(row.mode));
                continue;
            }
            quiven::test::SimDaemon daemon;
            const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", root});
            EXPECT_NE(line.find("listening on " + sock + " (state in " + root + ")"), std::string::npos) << line;
            EXPECT_EQ(modeOf(folder), row.mode < 0 ? fs::perms::owner_all : fs::perms(row.mode));
            if (row.mode < 0) {
                EXPECT_EQ(modeOf(at + "/made"), fs::perms::owner_all);
            }
            EXPECT_TRUE(fs::exists(root + "/state.json"));
            daemon.stop();
        }
    }
}

// Every command line call is a connection of its own: a daemon that served 50,000 of them, one
// after another, holds no more mappings than after the first thousand, and still serves.
TEST(Daemon, KeepsNoMappingOfTheConnectionsThatEnded)
{
    namespace fs = std::filesystem;
    namespace wire = platform::iokit::wire;
    const TestFolder temp("quiven-sim-conns");
    ASSERT_FALSE(temp.path.empty());
    const std::string& dir = temp.path;
    const std::string sock = dir + "/run/sim.sock";
    ::setenv("QUIVEN_SIM_SOCKET", sock.c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
    quiven::test::SimDaemon daemon;
    const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", dir + "/root"});
    ASSERT_NE(line.find("listening on " + sock), std::string::npos) << line;

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    const std::vector<uint8_t> payload = {'q', 'v'};
    // One connection: a ping answered by its pong, so that its thread has run, then the end.
    auto once = [&](uint32_t n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        wire::Frame pong;
        const std::vector<uint8_t> ping = wire::frame(wire::Type::Ping, n, payload);
        const bool ok = platform::files::sendAll(fd, ping.data(), ping.size()) &&
                        wire::readFrame(fd, pong) == wire::ReadStatus::Ok && pong.type() == wire::Type::Pong &&
                        pong.header.seq == n;
        ::close(fd);
        return ok;
    };
    constexpr uint32_t kWarm = 1000, kTotal = 50000;
    uint32_t n = 0;
    for (; n < kWarm; ++n)
        ASSERT_TRUE(once(n)) << "connection " << n;
    const size_t warm = mappingsOf(daemon.pid());
    ASSERT_GT(warm, 0u);
    for (; n < kTotal; ++n)
        ASSERT_TRUE(once(n)) << "connection " << n << " of a daemon with " << mappingsOf(daemon.pid())
                             << " mappings";
    // A few ended threads may wait for the next accept to be joined; each kept thread would add two.
    EXPECT_LE(mappingsOf(daemon.pid()), warm + 64) << "after " << kTotal << " connections, " << warm
                                                   << " mappings after " << kWarm;
    EXPECT_EQ(nlohmann::json::parse(run(std::string(QUIVEN_SIM_EXE) + " state"))["devices"].size(), 2u);

    run(std::string(QUIVEN_SIM_EXE) + " stop");
    const int status = daemon.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(sock));
}

// A test that dies before its destructors run (killed here) takes its daemon with it.
TEST(Daemon, EndsWhenTheTestThatStartedItDies)
{
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "quiven-sim-orphan-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(dir.data()));
    ::setenv("QUIVEN_SIM_SOCKET", (dir + "/run/sim.sock").c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (dir + "/log").c_str(), 1);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(report[0]);
        auto* daemon = new quiven::test::SimDaemon;  // never destroyed: the "test" is killed
        const std::string line = daemon->start(QUIVEN_SIM_EXE, {"--root", dir + "/root"});
        const pid_t served = line.find("listening") != std::string::npos ? daemon->pid() : -1;
        (void)!::write(report[1], &served, sizeof served);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t daemon = -1;
    ASSERT_EQ(::read(report[0], &daemon, sizeof daemon), ssize_t(sizeof daemon));
    ::close(report[0]);
    ASSERT_GT(daemon, 0);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    // Gone, or a zombie waiting for whoever adopted it.
    auto ended = [daemon] {
        std::ifstream stat("/proc/" + std::to_string(daemon) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    const bool gone = quiven::test::waitUntil(ended, std::chrono::seconds(30), std::chrono::milliseconds(10));
    EXPECT_TRUE(gone) << "the daemon " << daemon << " outlived its test";
    if (!gone)
        ::kill(daemon, SIGKILL);
    ::unsetenv("QUIVEN_SIM_SOCKET");
    fs::remove_all(dir);
}
