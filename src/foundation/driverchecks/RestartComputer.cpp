/*
 * Keeps one restart action for the whole process and runs it on request. Replacing the action and
 * copying it out take the same mutex, while the action itself runs unlocked. The standard action
 * starts an external tool and leaves the waiting to a detached thread, so success means the tool
 * was started, not that the restart happened.
 */
#include "foundation/driverchecks/RestartComputer.h"

#include "foundation/host/AppLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace quiven {

namespace {

std::mutex& actionMutex()
{
    static std::mutex m;
    return m;
}

// Returns a bare reference to shared state, so callers hold actionMutex() for as long as they use
// it.
RestartAction& currentAction()
{
    static platform::oslog::Immortal<RestartAction> action(standardRestartAction);
    return *action;
}

// A user's graphical or terminal login session, seen by a program that carries a bundle
// identifier (tests and tools carry none).
bool inUserSession()
{
    const char* session = std::getenv("XDG_SESSION_ID");
    return session && *session && !platform::bundle::main().identifier.empty();
}

}  // namespace

std::string RestartError::localizedDescription() const
{
    return fmt::format("The operation couldn't be completed. ({} error {}.)", domain, code);
}

std::expected<void, RestartError> standardRestartAction()
{
    if (!inUserSession()) {
        appLog().log("restartComputer: not in a user session, restart request not sent");
        return {};
    }
    std::vector<std::string> args;
    // The whole value is taken as one program name or path; it is not split into arguments.
    if (const char* tool = std::getenv("QUIVEN_RESTART_TOOL"); tool && *tool)
        args = {tool};
    else
        args = {"systemctl", "reboot"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn call
    // has returned.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc goes into the error without a look at
    // errno.
    int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
        return std::unexpected(RestartError{"AESendMessage", rc});
    // No reply is awaited; the child is reaped so that it leaves no zombie behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return {};
}

RestartAction setRestartAction(RestartAction action)
{
    std::lock_guard l(actionMutex());
    RestartAction old = std::move(currentAction());
    // Calling an empty std::function throws, so null becomes the standard action and the stored
    // one can be called.
    currentAction() = action ? std::move(action) : RestartAction(standardRestartAction);
    return old;
}

std::expected<void, RestartError> restartComputer()
{
    // Calling a copy outside the lock lets an action use setRestartAction itself without deadlock.
    RestartAction action;
    {
        std::lock_guard l(actionMutex());
        action = currentAction();
    }
    return action();
}

}  // namespace quiven
