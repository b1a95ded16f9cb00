// Applications by bundle identifier, starting one or finding it running, the running ones, and
// opening addresses.
#include "platform/bundle/Bundle.h"
#include "platform/defaults/TempFolder.h"
#include "platform/workspace/Workspace.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::workspace::Workspace;
namespace fs = std::filesystem;

TEST(Workspace, ApplicationsByBundleIdentifier)
{
    TempFolder tmp;
    // The registrations belong to this object, while the main bundle installed further down is
    // shared by the whole process.
    Workspace ws;
    EXPECT_EQ(ws.urlForApplication("com.quiven.app.quivenApp"), std::nullopt);
    ws.registerApplication("com.example.tool", "/opt/example/tool");
    EXPECT_EQ(ws.urlForApplication("com.example.tool"), "/opt/example/tool");
    EXPECT_EQ(ws.urlForApplication("com.example.other"), std::nullopt);

    // The programs of this system lie beside the running one, when they can be run.
    TempFolder::writeFile(tmp.path() + "/quiven-utility", "#!/bin/sh\n");
    TempFolder::writeFile(tmp.path() + "/quiven-status", "#!/bin/sh\n");
    fs::permissions(tmp.path() + "/quiven-utility", fs::perms::owner_all);
    // Readable but not executable, unlike its neighbour, so its mere presence must not make it an
    // application.
    fs::permissions(tmp.path() + "/quiven-status", fs::perms::owner_read);
    // The last member is the folder in which the lookup then searches for programs.
    platform::bundle::installMain({"com.quiven.app.login", nlohmann::json::object(), "", tmp.path()});
    EXPECT_EQ(ws.urlForApplication("com.quiven.app.quivenApp"), tmp.path() + "/quiven-utility");
    EXPECT_EQ(ws.urlForApplication("com.quiven.app.login"), std::nullopt);

    // A registration stands over the program beside this one until it is forgotten.
    ws.registerApplication("com.quiven.app.quivenApp", "/opt/example/utility");
    EXPECT_EQ(ws.urlForApplication("com.quiven.app.quivenApp"), "/opt/example/utility");
    ws.unregisterApplication("com.quiven.app.quivenApp");
    // Forgetting an identifier that was never registered has no effect on the others, as the
    // lookups below show.
    ws.unregisterApplication("com.example.never");
    EXPECT_EQ(ws.urlForApplication("com.quiven.app.quivenApp"), tmp.path() + "/quiven-utility");
    EXPECT_EQ(ws.urlForApplication("com.example.tool"), "/opt/example/tool");
    // Put back to an empty bundle, since the temporary folder goes at the end of this test and
    // later tests share the process.
    platform::bundle::installMain({});
}

TEST(Workspace, StartsAnApplicationOnceAndFindsItRunning)
{
    TempFolder tmp;
    const std::string fifo = tmp.path() + "/started";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("WORKSPACE_APP_FIFO", fifo.c_str(), 1);
    // The reading end is opened before the program starts. Without O_NONBLOCK this open would wait
    // for a writer; without a reader the program's own open for writing would wait.
    int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(in, 0);

    Workspace ws;
    EXPECT_FALSE(ws.isRunning(WORKSPACE_APP));
    EXPECT_EQ(ws.openApplication(WORKSPACE_APP), Workspace::OpenResult::launched);
    // The program writes its process id once it runs, so the poll doubles as the wait for its
    // start, bounded at twenty seconds.
    pollfd p{in, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    // Zero-filled and read one byte short, so the digits are terminated for atol.
    char buf[32] = {};
    ASSERT_GT(::read(in, buf, sizeof buf - 1), 0);
    ::close(in);
    pid_t pid = static_cast<pid_t>(std::atol(buf));
    EXPECT_TRUE(ws.isRunning(WORKSPACE_APP));
    EXPECT_EQ(ws.openApplication(WORKSPACE_APP), Workspace::OpenResult::alreadyRunning);

    // Taken while the process still lives, so it goes on meaning that process even if its number
    // is reused. It becomes readable when the process ends, which makes the end something to poll
    // for.
    long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
    ASSERT_GE(pidfd, 0);
    ::kill(pid, SIGTERM);
    pollfd ended{static_cast<int>(pidfd), POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 20000), 1);
    ::close(static_cast<int>(pidfd));
    EXPECT_FALSE(ws.isRunning(WORKSPACE_APP));
    EXPECT_EQ(ws.openApplication(tmp.path() + "/missing"), Workspace::OpenResult::failed);
}

TEST(Workspace, AddressesGoToTheOpener)
{
    Workspace ws;
    std::vector<std::string> opened;
    ws.setOpener([&](const std::string& url) {
        opened.push_back(url);
        // rfind with position 0 matches only at the start. The opener's result is what open()
        // returns: false for the mail address, true for the web one.
        return url.rfind("mailto:", 0) != 0;
    });
    EXPECT_TRUE(ws.open("https://example.com/help?a=1 2"));
    EXPECT_FALSE(ws.open("mailto:support@example.com"));
    // Both addresses arrive, the refused one too, and the space in the query passes as it was
    // given.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/help?a=1 2", "mailto:support@example.com"}));
}

TEST(Workspace, AFolderIsRevealedByItsFileAddressAndAnythingElseIsRefused)
{
    Workspace ws;
    std::vector<std::string> opened;
    ws.setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    TempFolder temp;
    // The space in the name is deliberate: the address must carry it as %20.
    const fs::path folder = fs::path(temp.path()) / "Install Volume";
    fs::create_directories(folder);
    const fs::path file = folder / "readme.txt";
    { std::ofstream(file) << "x"; }
    EXPECT_TRUE(ws.reveal(folder.string()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "file://" + fs::path(temp.path()).string() + "/Install%20Volume");
    EXPECT_FALSE(ws.reveal(file.string())) << "a file is no folder";
    EXPECT_FALSE(ws.reveal((folder / "missing").string()));
    EXPECT_FALSE(ws.reveal(""));
    // Still the one from the folder: the three refusals never reached the opener.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(Workspace, RunningApplicationsByBundleIdentifier)
{
    Workspace ws;
    // The test's own executable is the one program certain to be running.
    ws.registerApplication("com.example.self", fs::read_symlink("/proc/self/exe").string());
    ws.registerApplication("com.example.absent", "/opt/example/absent");
    // This test program runs; the other registered one and the uninstalled programs do not.
    EXPECT_EQ(ws.runningApplications(), std::vector<std::string>{"com.example.self"});
    ws.setRunningLister([] { return std::vector<std::string>{"com.quiven.app.quivenApp"}; });
    // The lister replaces the search altogether: com.example.self still runs and is registered,
    // yet is not in the answer.
    EXPECT_EQ(ws.runningApplications(), std::vector<std::string>{"com.quiven.app.quivenApp"});
    // A null lister brings the object's own search back.
    ws.setRunningLister(nullptr);
    EXPECT_EQ(ws.runningApplications(), std::vector<std::string>{"com.example.self"});
}

TEST(Workspace, AMailAddressWithoutAMailProgramIsRefused)
{
    // The desktop's tools stood in for on the path: xdg-mime names the handler it is given (none
    // or one), xdg-open writes what it was asked to open.
    TempFolder tools;
    const fs::path opened = fs::path(tools.path()) / "opened";
    const auto script = [&](const char* name, const std::string& body) {
        const fs::path file = fs::path(tools.path()) / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    };
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (tools.path() + ":" + path).c_str(), 1);
    script("xdg-open", "echo \"$1\" >> '" + opened.string() + "'");
    const struct {
        const char* name;
        const char* handler;
        const char* url;
        bool opens;
    } cases[] = {
        {"mail without a mail program", "", "mailto:support@example.com", false},
        {"mail with one", "mail-client.desktop", "mailto:support@example.com", true},
        {"a web address needs no mail program", "", "https://example.com/help", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(opened);
        // Written anew for each row. An empty handler makes it print just a blank line, which has
        // to count as no mail program; only the mail rows depend on it.
        script("xdg-mime", std::string("echo '") + c.handler + "'");
        Workspace ws;
        EXPECT_EQ(ws.open(c.url), c.opens);
        if (c.opens) {
            // The script is a process of its own and may finish after open() has returned, so its
            // output file is waited for.
            quiven::test::waitUntil([&] { return fs::exists(opened); }, std::chrono::seconds(2), std::chrono::milliseconds(10));
            std::ifstream in(opened);
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, c.url);
        }
    }
    ::setenv("PATH", path.c_str(), 1);
}
