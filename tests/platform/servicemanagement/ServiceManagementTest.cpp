// The login item and the agent under a temporary $XDG_CONFIG_HOME, with stub programs and a
// systemctl that records its calls.
#include "platform/servicemanagement/ServiceManagement.h"

#include "platform/workspace/Workspace.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::servicemanagement::AppService;
using platform::servicemanagement::ServiceError;
using platform::servicemanagement::Status;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeExecutable(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

class ServiceManagement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Short, as the system's user units that systemd-analyze reads place their sockets below
        // it: the process and a count of its tests name it.
        static int made = 0;
        dir = fs::temp_directory_path() / ("qv-sm-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        // The programs say when they start; the service manager answers with the status in
        // systemctl.status (0 when there is none).
        writeExecutable(dir / "bin" / "quiven status", "#!/bin/sh\necho status >> \"" + (dir / "started").string() + "\"\n");
        writeExecutable(dir / "bin" / "vorcast-service", "#!/bin/sh\necho agent >> \"" + (dir / "started").string() + "\"\n");
        writeExecutable(dir / "bin" / "systemctl", "#!/bin/sh\necho \"$@\" >> \"" + (dir / "systemctl.log").string() +
                                                       "\"\nexit $(cat \"" + (dir / "systemctl.status").string() +
                                                       "\" 2>/dev/null || echo 0)\n");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("QUIVEN_STATUS_EXECUTABLE", (dir / "bin" / "quiven status").c_str(), 1);
        ::setenv("QUIVEN_VORCAST_EXECUTABLE", (dir / "bin" / "vorcast-service").c_str(), 1);
        ::setenv("QUIVEN_SYSTEMCTL", (dir / "bin" / "systemctl").c_str(), 1);
    }
    void TearDown() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "QUIVEN_STATUS_EXECUTABLE", "QUIVEN_VORCAST_EXECUTABLE",
                                 "QUIVEN_SYSTEMCTL", "QUIVEN_LOGIN_ITEMS_SETTINGS_URL"})
            ::unsetenv(name);
        platform::workspace::Workspace::shared().setOpener({});
        fs::remove_all(dir);
    }
    // The calls of the service manager other than the reloads, and the number of reloads.
    int reloads() const
    {
        const auto all = calls();
        return int(std::count(all.begin(), all.end(), "--user daemon-reload"));
    }
    std::vector<std::string> starts() const
    {
        std::vector<std::string> starts;
        for (const std::string& call : calls())
            if (call != "--user daemon-reload")
                starts.push_back(call);
        return starts;
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream log(readAll(dir / "systemctl.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // The programs that started, in order, once `count` have (or ten seconds have passed).
    std::string started(size_t count) const
    {
        std::string text;
        quiven::test::waitUntil([&] {
            text = readAll(dir / "started");
            return size_t(std::count(text.begin(), text.end(), '\n')) >= count;
        }, std::chrono::seconds(10));
        return text;
    }

    fs::path dir;
    AppService login = AppService::loginItem("com.quiven.app.login");
    AppService agent = AppService::agent("com.quiven.VorcastService.agent.plist");
};

TEST_F(ServiceManagement, LoginItemIsAnAutostartEntry)
{
    EXPECT_EQ(login.entryPath(), (dir / "config/autostart/com.quiven.app.login.desktop").string());
    EXPECT_EQ(login.status(), Status::notRegistered);
    ASSERT_TRUE(login.registerService());
    EXPECT_EQ(login.status(), Status::enabled);
    // The installed template's keys, with the program found and autostart on; the path's blank
    // stays inside one quoted argument.
    const std::string entry = readAll(login.entryPath());
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=quiven Status\n"
                     "Comment=Device status in the tray; attaches password protected containers at login\n"
                     "TryExec=" + (dir / "bin" / "quiven status").string() + "\n"
                     "Exec=\"" + (dir / "bin" / "quiven status").string() + "\"\nX-GNOME-Autostart-enabled=true\n"
                     "Icon=com.quiven.app.quivenApp\nTerminal=false\nNoDisplay=true\nStartupWMClass=quiven-status\n");
    // Registering started it, as a session starts its autostart entries, without the service
    // manager.
    EXPECT_EQ(started(1), "status\n");
    EXPECT_TRUE(starts().empty());
    ASSERT_TRUE(login.unregisterService());
    EXPECT_EQ(login.status(), Status::notRegistered);
    EXPECT_FALSE(fs::exists(login.entryPath()));
    // Nothing there to remove is no failure.
    EXPECT_TRUE(login.unregisterService());
}

// The Exec key's two levels of escapes: the argument's quoting, then the string value's own. A
// program path with a blank, a quote, a backslash, a dollar, a backquote and a percent sign
// comes back whole when both are undone, and desktop-file-validate takes the entry.
TEST_F(ServiceManagement, TheExecLineQuotesAnyProgramPathTwice)
{
    const fs::path program = dir / "bin" / "a b\"c\\d$e`f%g" / "quiven-status";
    writeExecutable(program, "#!/bin/sh\nexit 0\n");
    ::setenv("QUIVEN_STATUS_EXECUTABLE", program.c_str(), 1);
    ASSERT_TRUE(login.registerService());
    const std::string entry = readAll(login.entryPath());
    std::string exec;
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5);
    EXPECT_EQ(exec, "\"" + (dir / "bin").string() + "/a b\\\\\"c\\\\\\\\d\\\\$e\\\\`f%%g/quiven-status\"");

    // Undone in the reader's order: the string's escapes, then the quoting and the field codes.
    std::string value;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char c = exec[++i];
            value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            value += exec[i];
        }
    }
    ASSERT_GE(value.size(), 2u);
    ASSERT_EQ(value.front(), '"');
    ASSERT_EQ(value.back(), '"');
    std::string argument;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
            argument += value[++i];
        else if (value[i] == '%' && i + 2 < value.size() && value[i + 1] == '%')
            argument += value[++i];
        else
            argument += value[i];
    }
    EXPECT_EQ(argument, program.string());

    const std::string validate = "desktop-file-validate '" + login.entryPath() + "' > '" + (dir / "validate.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << readAll(dir / "validate.log")
                                                 << " (desktop-file-validate comes with desktop-file-utils)";
}

TEST_F(ServiceManagement, AgentIsAUserUnitWithItsLink)
{
    EXPECT_EQ(agent.entryPath(), (dir / "config/systemd/user/com.quiven.VorcastService.agent.service").string());
    EXPECT_EQ(agent.status(), Status::notRegistered);
    ASSERT_TRUE(agent.registerService());
    EXPECT_EQ(agent.status(), Status::enabled);
    const fs::path link = dir / "config/systemd/user/default.target.wants/com.quiven.VorcastService.agent.service";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("../com.quiven.VorcastService.agent.service"));
    const std::string unit = readAll(agent.entryPath());
    EXPECT_NE(unit.find("ExecStart=\"" + (dir / "bin" / "vorcast-service").string() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("WantedBy=default.target"), std::string::npos);
    EXPECT_EQ(reloads(), 1);
    // The service manager started it.
    EXPECT_EQ(starts(), (std::vector<std::string>{"--user start com.quiven.VorcastService.agent.service"}));
    // A unit whose link the user removed is not registered until it is registered again.
    fs::remove(link);
    EXPECT_EQ(agent.status(), Status::notRegistered);
    ASSERT_TRUE(agent.registerService());
    EXPECT_EQ(agent.status(), Status::enabled);
    ASSERT_TRUE(agent.unregisterService());
    EXPECT_EQ(agent.status(), Status::notRegistered);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(agent.entryPath()));
    EXPECT_EQ(reloads(), 3);
}

// The unit names its program as the service manager reads it: quoted, '%' doubled, a '$' as it
// is (no variable in the executable); systemd-analyze takes it and finds the program. A path the
// service manager refuses (a quote, a backslash) is an error, with nothing written.
TEST_F(ServiceManagement, TheRegisteredUnitStartsItsProgramWhateverThePath)
{
    const fs::path program = dir / "bin" / "a b$e`f%g" / "vorcast-service";
    writeExecutable(program, "#!/bin/sh\nexit 0\n");
    ::setenv("QUIVEN_VORCAST_EXECUTABLE", program.c_str(), 1);
    ASSERT_TRUE(agent.registerService());
    EXPECT_EQ(agent.status(), Status::enabled);
    const std::string unit = readAll(agent.entryPath());
    const std::string written = (dir / "bin").string() + "/a b$e`f%%g/vorcast-service";
    EXPECT_NE(unit.find("\nExecStart=\"" + written + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nConditionFileIsExecutable=" + written + "\n"), std::string::npos) << unit;
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    const std::string verify = "XDG_RUNTIME_DIR='" + (dir / "runtime").string() + "' systemd-analyze --user verify '" +
                               agent.entryPath() + "' > '" + (dir / "verify.log").string() + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << readAll(dir / "verify.log");
    EXPECT_EQ(readAll(dir / "verify.log"), "") << "systemd-analyze comes with systemd";
    ASSERT_TRUE(agent.unregisterService());

    for (const std::string bad : {"q\"uote", "back\\slash"}) {
        const fs::path refused = dir / "bin" / bad / "vorcast-service";
        writeExecutable(refused, "#!/bin/sh\nexit 0\n");
        ::setenv("QUIVEN_VORCAST_EXECUTABLE", refused.c_str(), 1);
        const auto result = agent.registerService();
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), ServiceError::ioFailed);
        EXPECT_NE(platform::servicemanagement::localizedDescription(result.error()).find(refused.string()), std::string::npos);
        EXPECT_FALSE(fs::exists(agent.entryPath())) << bad;
    }
}

// A registration names the program it starts; one that starts another program (an installation
// since removed, another build's) is no registration of this one, and registering writes it again.
TEST_F(ServiceManagement, ARegistrationOfAnotherProgramIsWrittenAgain)
{
    ASSERT_TRUE(login.registerService());
    ASSERT_TRUE(agent.registerService());
    const fs::path moved = dir / "elsewhere" / "bin";
    writeExecutable(moved / "quiven-status", "#!/bin/sh\nexit 0\n");
    writeExecutable(moved / "vorcast-service", "#!/bin/sh\nexit 0\n");
    ::setenv("QUIVEN_STATUS_EXECUTABLE", (moved / "quiven-status").c_str(), 1);
    ::setenv("QUIVEN_VORCAST_EXECUTABLE", (moved / "vorcast-service").c_str(), 1);
    for (const AppService& service : {login, agent}) {
        EXPECT_EQ(service.status(), Status::notRegistered) << service.entryPath();
        ASSERT_TRUE(service.registerService());
        EXPECT_EQ(service.status(), Status::enabled);
        EXPECT_NE(readAll(service.entryPath()).find(moved.string()), std::string::npos);
        EXPECT_EQ(readAll(service.entryPath()).find((dir / "bin").string()), std::string::npos);
    }
    // The session skips an entry whose program is gone.
    EXPECT_NE(readAll(login.entryPath()).find("\nTryExec=" + (moved / "quiven-status").string() + "\n"), std::string::npos);
}

// A program that is there but cannot be started (no program the system can run) is an error that
// names it; the entry stays for the session's next login.
TEST_F(ServiceManagement, AProgramThatCannotStartIsAnError)
{
    const fs::path broken = dir / "bin" / "broken" / "quiven-status";
    // An ELF header and nothing after it: the system refuses to run it.
    writeExecutable(broken, std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0'));
    ::setenv("QUIVEN_STATUS_EXECUTABLE", broken.c_str(), 1);
    const auto result = login.registerService();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ServiceError::notFound);
    EXPECT_EQ(platform::servicemanagement::localizedDescription(result.error()),
              "The program of the service could not be found. " + broken.string() + ": it could not be started");
    EXPECT_TRUE(fs::exists(login.entryPath()));
}

// An entry that cannot be written says which file and why.
TEST_F(ServiceManagement, AnEntryThatCannotBeWrittenSaysWhichAndWhy)
{
    std::ofstream(dir / "config" / "autostart") << "";
    const auto result = login.registerService();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ServiceError::ioFailed);
    const std::string text = platform::servicemanagement::localizedDescription(result.error());
    EXPECT_EQ(text.rfind("The service's entry could not be written or removed. " + (dir / "config/autostart").string() + ": ", 0), 0u)
        << text;
}

// With its service's name the agent comes with a socket unit that starts it on demand; a kill
// brings it back (on-failure), a normal stop does not.
TEST_F(ServiceManagement, AgentWithAServiceGetsASocketUnit)
{
    const AppService socketed = AppService::agent("com.quiven.VorcastService.agent.plist", "group.com.quiven.VorcastService");
    EXPECT_EQ(socketed.socketUnitPath(), (dir / "config/systemd/user/com.quiven.VorcastService.agent.socket").string());
    EXPECT_EQ(agent.socketUnitPath(), "");
    ASSERT_TRUE(socketed.registerService());
    EXPECT_EQ(socketed.status(), Status::enabled);
    const std::string socket = readAll(socketed.socketUnitPath());
    EXPECT_EQ(socket, "[Unit]\nDescription=com.quiven.VorcastService.agent.plist socket\n\n[Socket]\n"
                      "ListenStream=%t/quiven/xpc/group.com.quiven.VorcastService\nSocketMode=0600\nDirectoryMode=0700\n\n"
                      "[Install]\nWantedBy=sockets.target\n");
    const fs::path socketLink = dir / "config/systemd/user/sockets.target.wants/com.quiven.VorcastService.agent.socket";
    ASSERT_TRUE(fs::is_symlink(socketLink));
    EXPECT_EQ(fs::read_symlink(socketLink), fs::path("../com.quiven.VorcastService.agent.socket"));
    const std::string unit = readAll(socketed.entryPath());
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=\"" + (dir / "bin" / "vorcast-service").string() + "\"\n"), std::string::npos) << unit;
    // The socket with it, so that the agent takes over its socket.
    EXPECT_EQ(starts(), (std::vector<std::string>{
                            "--user start com.quiven.VorcastService.agent.socket com.quiven.VorcastService.agent.service"}));

    ASSERT_TRUE(socketed.unregisterService());
    EXPECT_FALSE(fs::exists(socketed.socketUnitPath()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketLink)));
    EXPECT_FALSE(fs::exists(socketed.entryPath()));

    // A name that would leave the socket folder or hold a specifier is refused, and nothing written.
    for (const std::string bad : {"a/b", "%h", "two words", ".."}) {
        const AppService refused = AppService::agent("com.quiven.VorcastService.agent.plist", bad);
        EXPECT_EQ(refused.registerService().error(), ServiceError::ioFailed) << bad;
        EXPECT_FALSE(fs::exists(refused.socketUnitPath())) << bad;
        EXPECT_FALSE(fs::exists(refused.entryPath())) << bad;
    }
}

// What the user turned off stays off, and registering keeps it.
TEST_F(ServiceManagement, TheUsersChoiceStands)
{
    struct Case {
        const char* name;
        std::function<void()> disable;
        AppService service;
    };
    const std::vector<Case> cases = {
        {"entry hidden", [&] { fs::create_directories(dir / "config/autostart");
                               std::ofstream(login.entryPath()) << "[Desktop Entry]\nType=Application\nHidden=true\n"; }, login},
        {"autostart off", [&] { fs::create_directories(dir / "config/autostart");
                                std::ofstream(login.entryPath()) << "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"; }, login},
        {"unit masked", [&] { fs::create_directories(dir / "config/systemd/user");
                              fs::create_symlink("/dev/null", agent.entryPath()); }, agent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "config");
        c.disable();
        const std::string before = fs::is_symlink(c.service.entryPath()) ? "link" : readAll(c.service.entryPath());
        EXPECT_EQ(c.service.status(), Status::requiresApproval);
        EXPECT_TRUE(c.service.registerService());
        EXPECT_EQ(c.service.status(), Status::requiresApproval);
        EXPECT_TRUE(c.service.unregisterService());
        EXPECT_EQ(c.service.status(), Status::requiresApproval);
        EXPECT_EQ(fs::is_symlink(c.service.entryPath()) ? "link" : readAll(c.service.entryPath()), before);
    }
    EXPECT_TRUE(starts().empty());
    // A login item enabled after them starts; once it has, a start of theirs would have too.
    fs::remove_all(dir / "config");
    ASSERT_TRUE(login.registerService());
    EXPECT_EQ(started(1), "status\n");
    EXPECT_TRUE(login.unregisterService());
}

// Where no service manager answers (or it cannot start the unit), the agent starts as a
// background program.
TEST_F(ServiceManagement, WithoutAServiceManagerTheAgentStartsItself)
{
    std::ofstream(dir / "systemctl.status") << "1\n";
    ASSERT_TRUE(agent.registerService());
    EXPECT_EQ(agent.status(), Status::enabled);
    EXPECT_EQ(starts(), (std::vector<std::string>{"--user start com.quiven.VorcastService.agent.service"}));
    EXPECT_EQ(started(1), "agent\n");
    ::setenv("QUIVEN_SYSTEMCTL", (dir / "bin" / "no-systemctl").c_str(), 1);
    ASSERT_TRUE(agent.registerService());
    EXPECT_EQ(started(2), "agent\nagent\n");
}

TEST_F(ServiceManagement, WithoutItsProgramNothingIsRegistered)
{
    for (const char* variable : {"QUIVEN_STATUS_EXECUTABLE", "QUIVEN_VORCAST_EXECUTABLE"})
        ::setenv(variable, (dir / "bin" / "missing").c_str(), 1);
    for (const AppService& service : {login, agent}) {
        EXPECT_EQ(service.status(), Status::notFound);
        const auto result = service.registerService();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ServiceError::notFound);
        EXPECT_STREQ(platform::servicemanagement::code(result.error()), "SM_NOT_FOUND");
        EXPECT_FALSE(fs::exists(service.entryPath()));
    }
    // A program path that would add a line to the entry is refused.
    const fs::path odd = dir / "bin" / "odd\nHidden=true";
    writeExecutable(odd, "#!/bin/sh\n");
    ::setenv("QUIVEN_STATUS_EXECUTABLE", odd.c_str(), 1);
    const auto result = login.registerService();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ServiceError::ioFailed);
    EXPECT_FALSE(fs::exists(login.entryPath()));
}

TEST_F(ServiceManagement, UnregisterCompletesOnAnotherThread)
{
    ASSERT_TRUE(login.registerService());
    // Registering started the program: it has written its line before the folder goes.
    EXPECT_EQ(started(1), "status\n");
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<ServiceError> error{ServiceError::ioFailed};
    std::thread::id thread;
    login.unregister([&](std::optional<ServiceError> e) {
        std::lock_guard lock(m);
        error = e;
        thread = std::this_thread::get_id();
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; }));
    EXPECT_FALSE(error);
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(login.status(), Status::notRegistered);
}

TEST_F(ServiceManagement, SettingsPageOpensThroughTheWorkspace)
{
    std::vector<std::string> opened;
    platform::workspace::Workspace::shared().setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(platform::servicemanagement::openSystemSettingsLoginItems());
    ::setenv("QUIVEN_LOGIN_ITEMS_SETTINGS_URL", "settings://background", 1);
    EXPECT_TRUE(platform::servicemanagement::openSystemSettingsLoginItems());
    EXPECT_EQ(opened, (std::vector<std::string>{"file://" + (dir / "config/autostart").string(), "settings://background"}));
    // The folder is there to be shown.
    EXPECT_TRUE(fs::is_directory(dir / "config/autostart"));
}

}  // namespace
