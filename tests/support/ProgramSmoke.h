// A program of this system run against `quiven-sim serve` (the default scenario) on a temporary
// root and socket, with its own XDG, defaults, keychain, log and application folders, offscreen:
// the fixture of the programs' smoke tests.
#pragma once

#include "platform/oslog/OSLog.h"
#include "support/ParentDeath.h"
#include "support/SimDaemon.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quiven::test {

class ProgramSmoke : public ::testing::Test {
protected:
    explicit ProgramSmoke(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        namespace fs = std::filesystem;
        // A short name: the programs' sockets are made under it, within 108 bytes whatever the
        // temporary folder's path.
        std::string made = (fs::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_TRUE(::mkdtemp(made.data())) << made;
        dir = made;
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        env = {{"QUIVEN_SIM_SOCKET", (dir / "run/sim.sock").string()},
               {"QUIVEN_SIM_ROOT", (dir / "root").string()},
               {"QUIVEN_LOG_DIR", (dir / "log").string()},
               {"QUIVEN_DEFAULTS_DIR", (dir / "defaults").string()},
               {"QUIVEN_KEYCHAIN_DIR", (dir / "keychain").string()},
               {"QUIVEN_APP_SUPPORT_DIR", (dir / "support").string()},
               {"XDG_CONFIG_HOME", (dir / "config").string()},
               {"XDG_RUNTIME_DIR", (dir / "run").string()},
               {"QUIVEN_IOKIT_TRANSPORT", "socket"},
               {"QUIVEN_SYSTEMCTL", "/bin/true"},
               // The companions a program registers are missing here (its alert shows how the
               // user is told), so that no real one starts and outlives the test.
               {"QUIVEN_STATUS_EXECUTABLE", (dir / "missing/quiven-status").string()},
               {"QUIVEN_VORCAST_EXECUTABLE", (dir / "missing/vorcast-service").string()},
               {"QT_QPA_PLATFORM", "offscreen"}};
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        const std::string line = daemon.start(QUIVEN_SIM_EXE, {"--root", (dir / "root").string()});
        ASSERT_NE(line.find("listening on"), std::string::npos) << line;
    }
    void TearDown() override
    {
        daemon.stop();
        for (const auto& [name, value] : env)
            ::unsetenv(name.c_str());
        std::filesystem::remove_all(dir);
    }

    // Starts the program with the fixture's environment.
    void start(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        process.setProcessEnvironment(environment);
        // The program ends with the test, also when the test crashes before it could stop it.
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] { dieWithParent(parent); });
        process.start(program, arguments);
    }
    // Whether a line of the program's log store holds the text.
    bool logged(const std::string& text) const
    {
        platform::oslog::setStoreDirectory((dir / "log").string());
        bool found = false;
        for (const auto& record : platform::oslog::query({}))
            found = found || record.message.find(text) != std::string::npos;
        platform::oslog::setStoreDirectory("");
        return found;
    }

    std::filesystem::path dir;
    std::vector<std::pair<std::string, std::string>> env;
    SimDaemon daemon;

private:
    std::string prefix_;
};

}  // namespace quiven::test
