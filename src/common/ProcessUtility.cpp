#include "common/ProcessUtility.h"

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/Immortal.h"
#include "platform/oslog/OSLog.h"
#include "platform/process/Process.h"

#include <QtCore/QString>
#include <QtCore/QUuid>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quiven {

namespace process = platform::process;
namespace dispatch = platform::dispatch;

namespace {

// The application log: the main bundle's identifier (or "com.quiven"), category "default".
const platform::oslog::Log& log()
{
    // Never destroyed, as the log store's own state: a child's end is reported on a pool thread,
    // which may still run while static objects are destroyed at exit.
    static const platform::oslog::Immortal<platform::oslog::Log> log([] {
        std::string id = platform::bundle::main().identifier;
        return platform::oslog::Log(id.empty() ? "com.quiven" : id, "default");
    }());
    return *log;
}

std::string absoluteString(const std::string& path) { return "file://" + path; }

// How long a command past its time limit has to end after the terminate request before it is
// killed: a script that ignores the request (or hangs in a child that does) must not run on.
constexpr std::chrono::seconds kTerminateGrace{2};

// Invalid sequences replaced, so decoding never fails; no bytes, no text.
std::optional<std::string> decoded(const std::string& bytes)
{
    if (bytes.empty())
        return std::nullopt;
    return QString::fromUtf8(bytes).toStdString();
}

std::string joined(const std::vector<std::string>& arguments)
{
    std::string out;
    for (size_t i = 0; i < arguments.size(); ++i)
        out += (i ? " " : "") + arguments[i];
    return out;
}

}  // namespace

std::chrono::milliseconds timeLimitSetting(const char* variable, std::chrono::milliseconds fallback)
{
    const char* setting = std::getenv(variable);
    double seconds = 0;
    if (setting && *setting) {
        auto [end, ec] = std::from_chars(setting, setting + std::strlen(setting), seconds);
        if (ec == std::errc() && *end == '\0' && seconds > 0 && seconds < 1e9)
            return std::chrono::milliseconds(std::max<int64_t>(1, static_cast<int64_t>(seconds * 1000)));
    }
    return fallback;
}

std::string ProcessFailure::localizedDescription() const
{
    if (!process)
        return description;
    return fmt::format("The operation couldn’t be completed. (quiven.ProcessError error {}.)", static_cast<int>(*process));
}

// One command run. The watchdog may fire before `launch` has returned the process object (a time-out
// shorter than the launch); it then leaves the terminate request for the launch to send.
struct ProcessUtility::ProcessTask {
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    std::string executable;
    dispatch::Timer watchdog{dispatch::Queue::global(dispatch::QoS::Default)};

    std::mutex mutex;
    std::shared_ptr<process::Process> process;
    bool terminateRequested = false;

    void startWatchdog(std::optional<std::chrono::milliseconds> timeout, const std::shared_ptr<ProcessTask>& self)
    {
        if (timeout) {
            std::weak_ptr<ProcessTask> weak = self;
            watchdog.setHandler([weak] {
                if (auto task = weak.lock())
                    task->watchdogFired();
            });
            watchdog.schedule(*timeout);
        }
        // Activated in every case; without a schedule it never fires.
        watchdog.resume();
    }

    void cancelWatchdog()
    {
        if (!watchdog.isCancelled())
            watchdog.cancel();
    }

    void watchdogFired()
    {
        std::shared_ptr<process::Process> running;
        {
            std::lock_guard lock(mutex);
            if (!process) {
                terminateRequested = true;
                return;
            }
            running = process;
        }
        if (!running->isRunning())
            return;
        log().log(fmt::format("ProcessUtility watchdog terminate {}\n",
                              running->executable().empty() ? "unknown" : absoluteString(running->executable())));
        running->terminate();
        std::weak_ptr<process::Process> weak = running;
        dispatch::Queue::global(dispatch::QoS::Default).asyncAfter(kTerminateGrace, [weak] {
            if (auto p = weak.lock())
                p->kill();
        });
    }

    void launched(std::shared_ptr<process::Process> p)
    {
        bool terminate = false;
        {
            std::lock_guard lock(mutex);
            process = std::move(p);
            terminate = terminateRequested;
        }
        if (terminate)
            watchdogFired();
    }
};

ProcessUtility::ProcessUtility() : queue_(std::make_unique<dispatch::Queue>("com.quiven.ProcessUtility")) {}

ProcessUtility& ProcessUtility::shared()
{
    static ProcessUtility* utility = new ProcessUtility();  // lives for the whole process
    return *utility;
}

void ProcessUtility::addTask(const std::shared_ptr<ProcessTask>& task)
{
    queue_->assertNotCurrent();
    queue_->sync([&] { tasks_[task->uuid] = task; });
}

void ProcessUtility::removeTask(const std::string& uuid)
{
    queue_->assertNotCurrent();
    queue_->sync([&] { tasks_.erase(uuid); });
}

size_t ProcessUtility::runningCount() const
{
    return queue_->syncValue([&] { return tasks_.size(); });
}

size_t ProcessUtility::waitingCount() const
{
    return queue_->syncValue([&] { return waiting_.size(); });
}

// A command as it was asked for, until it launches.
struct ProcessUtility::Command {
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::chrono::milliseconds> timeout;
    bool logResult = false;
    Completion completion;
};

void ProcessUtility::runCommand(const std::string& executable, std::vector<std::string> arguments,
                                std::optional<std::chrono::milliseconds> timeout, bool logResult, Completion completion)
{
    queue_->assertNotCurrent();
    auto command = std::make_shared<Command>(
        Command{executable, std::move(arguments), timeout, logResult, std::move(completion)});
    const bool now = queue_->syncValue([&] {
        if (running_ < kMaxRunning && waiting_.empty()) {
            ++running_;
            return true;
        }
        waiting_.push_back(command);
        return false;
    });
    if (now && !launch(command))
        startNext();
}

void ProcessUtility::startNext()
{
    for (;;) {
        auto next = queue_->syncValue([&] {
            std::shared_ptr<Command> command;
            if (waiting_.empty()) {
                --running_;
            } else {
                command = std::move(waiting_.front());
                waiting_.pop_front();
            }
            return command;
        });
        // A failed launch has completed its command and hands the slot on to the next.
        if (!next || launch(next))
            return;
    }
}

bool ProcessUtility::launch(const std::shared_ptr<Command>& command)
{
    auto task = std::make_shared<ProcessTask>();
    task->executable = command->executable;

    process::Process::Options options;
    options.executable = command->executable;
    options.arguments = std::move(command->arguments);
    // A script's own children end with it when the watchdog strikes; otherwise one of them could
    // hold the pipes open, and the end would wait for it.
    options.ownProcessGroup = true;

    // The handler holds the task, so its record and timer stay alive until the end is reported.
    auto handler = [this, task, completion = command->completion, logResult = command->logResult](
                       const process::Process& p, const process::Termination& t) {
        const std::string argumentText = joined(p.arguments());
        const int status = t.status;
        task->cancelWatchdog();
        removeTask(task->uuid);
        std::optional<std::string> standardOutput = decoded(t.standardOutput);
        std::optional<std::string> standardError = decoded(t.standardError);
        if (logResult)
            log().log(fmt::format("runCommand {} done with status {}\nargs:\n{}\nstdout:\n{}\nstderr:\n{}",
                                  absoluteString(p.executable()), status, argumentText,
                                  standardOutput.value_or("(none)"), standardError.value_or("(none)")));
        // The slot goes to the next in line before this completion does its work.
        startNext();
        // A signal's number stands as the status; a crash is a failure whatever it reads.
        if (status != 0 || t.reason == process::Termination::Reason::uncaughtSignal)
            completion(std::unexpected(ProcessFailure::of(ProcessError::commandFailed)));
        else
            completion(std::move(standardOutput));
    };

    addTask(task);
    task->startWatchdog(command->timeout, task);
    auto launched = process::Process::launch(std::move(options), std::move(handler));
    if (!launched) {
        log().log(fmt::format("runCommand {} failed to start: {}\n", absoluteString(command->executable),
                              launched.error().localizedDescription));
        task->cancelWatchdog();
        removeTask(task->uuid);
        command->completion(std::unexpected(ProcessFailure{std::nullopt, launched.error().localizedDescription}));
        return false;
    }
    task->launched(std::move(*launched));
    return true;
}

}  // namespace quiven
