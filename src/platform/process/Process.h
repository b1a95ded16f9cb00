// Stand-in for the platform's process object: runs an executable with arguments and its standard
// output and standard error on two pipes, reads both pipes while the child runs (so no amount of
// output can keep it from ending), keeps at most a limit of each and reports the end once, on a
// thread of its own. A start that fails is reported to the caller before `launch` returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::process {

// How the child ended. `status` is the exit status for an exit and the signal number for an
// uncaught signal (both as the platform's process object reports its termination status).
struct Termination {
    enum class Reason { exit, uncaughtSignal };
    Reason reason = Reason::exit;
    int status = 0;
    std::string standardOutput;  // the first `outputLimit` bytes the child wrote, as written
    std::string standardError;
    bool outputTruncated = false;  // more was written and dropped
    bool errorTruncated = false;
};

struct LaunchError {
    std::string localizedDescription;  // "execvp: No such file or directory", ...
};

class Process {
public:
    static constexpr size_t kDefaultOutputLimit = size_t{64} << 20;

    struct Options {
        std::string executable;  // a path; started directly, not through a shell
        std::vector<std::string> arguments;
        // Variables set for the child on top of this process's environment.
        std::vector<std::pair<std::string, std::string>> environment;
        size_t outputLimit = kDefaultOutputLimit;  // bytes kept of each pipe
        // The child leads a process group of its own, and terminate() reaches the whole group (a
        // script's children end with it).
        bool ownProcessGroup = false;
    };
    // Called exactly once, on the process's own thread, after both pipes were read to their end.
    using TerminationHandler = std::function<void(const Process& process, const Termination& termination)>;

    // Starts the child. On failure the handler is never called and the error says why.
    static std::expected<std::shared_ptr<Process>, LaunchError> launch(Options options, TerminationHandler handler);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    const std::string& executable() const;
    const std::vector<std::string>& arguments() const;
    int64_t processIdentifier() const;
    // True until the child has ended and been reaped; the handler may still be running after.
    bool isRunning() const;
    // Sends SIGTERM (to the group with ownProcessGroup); nothing once the child has ended.
    void terminate() const;
    // Sends SIGKILL: to the child until it has ended, or with ownProcessGroup to its group until
    // the end has been reported (a member that outlived the leader may still hold the pipes).
    void kill() const;
    // Waits until the termination handler has returned. Never call it from the handler.
    void waitUntilExit() const;

    struct State;  // opaque

private:
    explicit Process(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace platform::process
