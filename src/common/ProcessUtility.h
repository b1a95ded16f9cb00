// Runs an external program with arguments, collects its standard output and standard error,
// guards it with an optional time-out after which it is terminated (and killed after a grace), and reports the outcome once
// through a completion. One shared object per process; the format and icon scripts and the
// Thunderbolt topology query go through it.
#pragma once

#include <chrono>
#include <cstddef>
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
    // returns once it has been launched or has failed to launch. `timeout` empty means no
    // watchdog; when it passes while the program runs, the program (and what it started) is sent
    // the terminate request, and killed when it has not ended a short grace later. With `logResult` the result line is logged after the end. The
    // completion runs exactly once, on the thread that reports the end (or on the caller's thread
    // when the launch fails). Must not be called on the utility's own queue.
    void runCommand(const std::string& executable, std::vector<std::string> arguments,
                    std::optional<std::chrono::milliseconds> timeout, bool logResult, Completion completion);

    // Commands launched and not yet ended.
    size_t runningCount() const;

    ProcessUtility(const ProcessUtility&) = delete;
    ProcessUtility& operator=(const ProcessUtility&) = delete;

    struct ProcessTask;

private:
    ProcessUtility();
    void addTask(const std::shared_ptr<ProcessTask>& task);
    void removeTask(const std::string& uuid);

    std::unique_ptr<platform::dispatch::Queue> queue_;  // guards tasks_
    std::map<std::string, std::shared_ptr<ProcessTask>> tasks_;
};

}  // namespace quiven
