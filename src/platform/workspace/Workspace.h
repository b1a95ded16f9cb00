// Stand-in for the platform's workspace: finds an application by its bundle identifier, starts
// it or leaves a running instance in place, and opens addresses with the handler the desktop
// has for them. How applications start and addresses open can be replaced (tests).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

class Workspace {
public:
    // Starts the executable detached, without arguments; false when it cannot be started.
    using Launcher = std::function<bool(const std::string& executable)>;
    // Hands the address to the desktop's handler; false when none could take it.
    using Opener = std::function<bool(const std::string& url)>;
    // The bundle identifiers of the applications running for this user.
    using RunningLister = std::function<std::vector<std::string>()>;

    enum class OpenResult { launched, alreadyRunning, failed };

    // The applications of this system beside the running program, started as detached
    // processes with their standard streams on the null device; addresses opened through
    // xdg-open.
    Workspace();
    static Workspace& shared();

    // Makes an application known under its bundle identifier (the path of its executable).
    void registerApplication(const std::string& bundleIdentifier, const std::string& executable);
    // Forgets a registered application; the programs of this system are found again as before.
    void unregisterApplication(const std::string& bundleIdentifier);
    // The executable of the application: one registered here, else a program of this system
    // ("com.quiven.app.quivenApp" quiven-utility, "com.quiven.app.login" quiven-status) in the
    // running program's folder; none when it is not installed.
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const;
    // Whether the executable runs: for this system's programs (quiven-utility, quiven-status,
    // vorcast-service), whether an instance of this session holds the program's lock
    // (platform/session); for any other, whether a process of this user runs it.
    bool isRunning(const std::string& executable) const;
    // The bundle identifiers of the running applications this workspace knows (those
    // registered and the programs of this system); an application without one is not listed.
    std::vector<std::string> runningApplications() const;
    // Starts the application unless an instance already runs (which then stays as it is and
    // sees the launch preferences change). Returns at once.
    OpenResult openApplication(const std::string& executable);
    bool open(const std::string& url);
    // Shows the folder in the desktop's file manager (its file address through the opener);
    // false, with nothing opened, when the path names no existing folder or the opener fails.
    bool reveal(const std::string& folder);

    void setLauncher(Launcher launcher);
    void setOpener(Opener opener);
    // Replaces the list of running applications (tests); an empty lister restores the default.
    void setRunningLister(RunningLister lister);

private:
    mutable std::mutex m_;
    std::map<std::string, std::string> registered_;
    Launcher launcher_;
    Opener opener_;
    RunningLister runningLister_;
};

}  // namespace platform::workspace
