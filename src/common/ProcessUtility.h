// Runs an external program with arguments, collects its standard output and standard error,
// guards it with an optional time-out after which it is terminated (and killed after a grace), and reports the outcome once
// through a completion. One shared object per process; the format and icon scripts and the
// Thunderbolt topology query go through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace quiven {

// The utility's own errors. `dataEncoding` is raised by callers that find no text they can use.
enum class ProcessError { dataEncoding, commandFailed };

// What a completion carries on failure: one of the utility's own errors, or the platform's error
// (a launch that failed) with its text.
struct ProcessFailure {
    std::optional<ProcessError> process;
    std::string description;

    static ProcessFailure of(ProcessError error) { return {error, {}}; }
    // The platform error's text; for the utility's own errors the platform's generic wording
    // ("The operation couldn’t be completed. (quiven.ProcessError error 1.)").
    std::string localizedDescription() const;
    bool operator==(const ProcessFailure&) const = default;
};

// Success carries the standard-output text, absent when the program wrote none.
using ProcessResult = std::expected<std::optional<std::string>, ProcessFailure>;

// A time limit the environment sets: `variable` holds a positive number of seconds; anything
// else (unset, empty, not a number, not positive) gives `fallback`.
std::chrono::milliseconds timeLimitSetting(const char* variable, std::chrono::milliseconds fallback);

class ProcessUtility {
public:
    using Completion = std::function<void(ProcessResult)>;

    static ProcessUtility& shared();

    // Starts `executable` (a path, run directly, never through a shell) with `arguments` and
    // returns once it has been launched or has failed to launch, or, while `kMaxRunning`
    // commands run, once it waits in line: it starts, in the order of the calls, when one of
    // them ends. It never waits for a command. `timeout` empty means no watchdog; the time
    // counts from the launch; when it passes while the program runs, the program (and what it
    // started) is sent the terminate request, and killed when it has not ended a short grace
    // later. With `logResult` the result line is logged after the end. The completion runs
    // exactly once, on the thread that reports the end (or, when the launch fails, on the
    // caller's thread, or for a command that waited in line on the thread that reported the end
    // before it). Must not be called on the utility's own queue.
    void runCommand(const std::string& executable, std::vector<std::string> arguments,
                    std::optional<std::chrono::milliseconds> timeout, bool logResult, Completion completion);

    // Commands launched and not yet ended.
    size_t runningCount() const;
    // Commands waiting in line for one that runs to end.
    size_t waitingCount() const;

    // How many commands run at once. Every mounted volume gets its icon through a script, so a
    // chain of full devices would otherwise start hundreds of programs at the same moment, each
    // of them a client of the driver that the devices' own refreshes wait on.
    static constexpr size_t kMaxRunning = 2;

    ProcessUtility(const ProcessUtility&) = delete;
    ProcessUtility& operator=(const ProcessUtility&) = delete;

    struct ProcessTask;
    struct Command;

private:
    ProcessUtility();
    void addTask(const std::shared_ptr<ProcessTask>& task);
    void removeTask(const std::string& uuid);
    // Launches the command on a slot taken for it; false when the launch failed (its completion
    // has run and the slot is still held).
    bool launch(const std::shared_ptr<Command>& command);
    // A command gave back its slot: the next in line launches on it, else the slot is free.
    void startNext();

    std::unique_ptr<platform::dispatch::Queue> queue_;  // guards tasks_, waiting_ and running_
    std::map<std::string, std::shared_ptr<ProcessTask>> tasks_;
    std::deque<std::shared_ptr<Command>> waiting_;
    size_t running_ = 0;  // slots taken: launched, or about to be
};

}  // namespace quiven
