/*
 * Runs the bundled script as a separate process and turns its end into one call of the caller's
 * completion. After runCaptureScript returns, two callbacks share the work: the exit handler stops
 * the watchdog timer, logs the output and reports the result, while the timer only terminates a
 * script that runs too long. The result of a terminated script still comes from the exit handler.
 * A missing script or failed launch is reported at once.
 */
#include "foundation/logs/CaptureScript.h"

#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/oslog/OSLog.h"
#include "platform/process/Process.h"

#include <QtCore/QString>
#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quiven {

namespace {

namespace process = platform::process;
constexpr size_t kCaptureOutputLimit = size_t{1} << 20;

std::optional<std::string> captureScriptPath()
{
    std::filesystem::path p = std::filesystem::path(platform::bundle::resourceDirectory()) / "capture.sh";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec))
        return std::nullopt;
    return p.string();
}

// The pipe's bytes as UTF-8 text, invalid sequences replaced, with a note when some were dropped.
std::string pipeText(const std::string& bytes, bool truncated)
{
    // The output limit can cut a multi-byte character in half; decoding puts a replacement
    // character there instead of failing.
    std::string text = QString::fromUtf8(bytes).toStdString();
    if (truncated)
        text += fmt::format("\n(output cut after {} bytes)", kCaptureOutputLimit);
    return text;
}

std::string joined(const std::vector<std::string>& arguments)
{
    std::string out;
    for (const auto& a : arguments)
        out += (out.empty() ? "" : " ") + a;
    return out;
}

}  // namespace

std::chrono::milliseconds captureTimeLimitSetting(const char* name, std::chrono::milliseconds fallback)
{
    const char* setting = std::getenv(name);
    double seconds = 0;
    if (setting && *setting) {
        // The whole text must be a number above 0: "2.5" gives 2500 ms, while "5s" stops at the
        // "s" and gives the fallback.
        auto [end, ec] = std::from_chars(setting, setting + std::strlen(setting), seconds);
        if (ec == std::errc() && *end == '\0' && seconds > 0)
            return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    }
    return fallback;
}

std::chrono::milliseconds captureScriptTimeLimit()
{
    return captureTimeLimitSetting("QUIVEN_CAPTURE_TIME_LIMIT", std::chrono::minutes(5));
}

void runCaptureScript(const std::string& output, CaptureCompletion completion, std::chrono::milliseconds timeLimit)
{
    auto script = captureScriptPath();
    if (!script) {
        appLog().log("failed to find capture script");
        completion(std::nullopt);
        return;
    }
    const std::string archive = output + ".tgz";
    // The exit handler shares ownership of the timer, so the timer can outlive this function.
    auto watchdog = std::make_shared<platform::dispatch::Timer>(platform::dispatch::Queue::global());
    process::Process::Options options;
    options.executable = *script;
    options.arguments = {archive};
    // The script collects this program's log store, wherever the program writes it.
    if (std::string store = platform::oslog::storeDirectory(); !store.empty())
        options.environment = {{"QUIVEN_LOG_DIR", store}};
    options.outputLimit = kCaptureOutputLimit;
    options.ownProcessGroup = true;
    auto launched = process::Process::launch(
        options, [completion, watchdog, archive](const process::Process& p, const process::Termination& t) {
            watchdog->cancel();
            appLog().log(fmt::format("process {} done with status {}\nargs:\n{}\nstdout:\n{}\nstderr:\n{}", p.executable(),
                                     t.status, p.arguments().empty() ? "(none)" : joined(p.arguments()),
                                     pipeText(t.standardOutput, t.outputTruncated),
                                     pipeText(t.standardError, t.errorTruncated)));
            // Status 0 counts only with a normal exit; a script that ended in another way yields
            // no archive, whatever its status.
            bool ok = t.reason == process::Termination::Reason::exit && t.status == 0;
            completion(ok ? std::optional<std::string>(archive) : std::nullopt);
        });
    if (!launched) {
        appLog().log(fmt::format("process {} failed to start: {}", *script, launched.error().localizedDescription));
        completion(std::nullopt);
        return;
    }
    // The timer's handler holds the process weakly: a strong reference could close a ring from
    // process to exit handler to timer and back, keeping all three alive.
    std::weak_ptr<process::Process> running = *launched;
    watchdog->setHandler([running, timeLimit, path = *script] {
        auto p = running.lock();
        // The script may have ended just before the timer fired; then there is nothing left to
        // terminate.
        if (!p || !p->isRunning())
            return;
        appLog().log(fmt::format("process {} still running after {} ms: terminated", path, timeLimit.count()));
        p->terminate();
    });
    watchdog->schedule(timeLimit);
    watchdog->resume();
}

}  // namespace quiven
