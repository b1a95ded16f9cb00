#include "platform/process/Process.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform::process {

struct Process::State {
    Options options;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    int64_t pid = 0;
    int pidfd = -1;     // signals reach this child even after its id could be reused
    bool ended = false;  // reaped: no signal may be sent any more
    bool done = false;   // the termination handler has returned
};

namespace {

// The first `limit` bytes of a pipe; the rest is read and dropped.
struct Capture {
    std::string bytes;
    size_t limit = 0;
    bool truncated = false;

    void append(const QByteArray& chunk)
    {
        size_t room = limit - bytes.size();
        size_t n = static_cast<size_t>(chunk.size());
        if (n > room) {
            truncated = true;
            n = room;
        }
        bytes.append(chunk.constData(), n);
    }
};

// What the starting thread waits for: the child runs, or why it does not.
struct Start {
    std::mutex m;
    std::condition_variable cv;
    bool decided = false;
    std::optional<LaunchError> error;

    void decide(std::optional<LaunchError> e)
    {
        std::lock_guard l(m);
        error = std::move(e);
        decided = true;
        cv.notify_all();
    }
};

QStringList toQt(const std::vector<std::string>& list)
{
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

int openPidfd(int64_t pid)
{
    long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// The QProcess lives on this thread only; its blocking waits read both pipes as data arrives and
// emit the ready-read signals here, where the captures take the data.
void run(const std::shared_ptr<Process>& process, const std::shared_ptr<Process::State>& state,
         const Process::TerminationHandler& handler, const std::shared_ptr<Start>& start)
{
    const Process::Options& o = state->options;
    QProcess p;
    p.setProgram(QString::fromStdString(o.executable));
    p.setArguments(toQt(o.arguments));
    p.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!o.environment.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [k, v] : o.environment)
            env.insert(QString::fromStdString(k), QString::fromStdString(v));
        p.setProcessEnvironment(env);
    }
    if (o.ownProcessGroup)
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
    Capture out{{}, o.outputLimit}, err{{}, o.outputLimit};
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out.append(p.readAllStandardOutput()); });
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] { err.append(p.readAllStandardError()); });

    p.start();
    if (!p.waitForStarted(-1)) {
        start->decide(LaunchError{p.errorString().toStdString()});
        return;
    }
    {
        std::lock_guard l(state->m);
        state->pid = p.processId();
        state->pidfd = openPidfd(state->pid);
    }
    start->decide(std::nullopt);

    p.waitForFinished(-1);
    out.append(p.readAllStandardOutput());
    err.append(p.readAllStandardError());
    {
        std::lock_guard l(state->m);
        state->ended = true;
        if (state->pidfd >= 0)
            ::close(state->pidfd);
        state->pidfd = -1;
    }
    Termination t;
    t.reason = p.exitStatus() == QProcess::CrashExit ? Termination::Reason::uncaughtSignal : Termination::Reason::exit;
    t.status = p.exitCode();
    t.standardOutput = std::move(out.bytes);
    t.standardError = std::move(err.bytes);
    t.outputTruncated = out.truncated;
    t.errorTruncated = err.truncated;
    if (handler)
        handler(*process, t);
    std::lock_guard l(state->m);
    state->done = true;
    state->cv.notify_all();
}

}  // namespace

std::expected<std::shared_ptr<Process>, LaunchError> Process::launch(Options options, TerminationHandler handler)
{
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    std::shared_ptr<Process> process(new Process(state));
    auto start = std::make_shared<Start>();
    try {
        // The thread keeps the process object until its handler has returned.
        std::thread([process, state, handler = std::move(handler), start] { run(process, state, handler, start); })
            .detach();
    } catch (const std::system_error& e) {
        return std::unexpected(LaunchError{e.what()});
    }
    std::unique_lock l(start->m);
    start->cv.wait(l, [&] { return start->decided; });
    if (start->error)
        return std::unexpected(*start->error);
    return process;
}

Process::~Process() = default;

const std::string& Process::executable() const { return state_->options.executable; }
const std::vector<std::string>& Process::arguments() const { return state_->options.arguments; }

int64_t Process::processIdentifier() const
{
    std::lock_guard l(state_->m);
    return state_->pid;
}

bool Process::isRunning() const
{
    std::lock_guard l(state_->m);
    return state_->pid != 0 && !state_->ended;
}

void Process::terminate() const
{
    std::lock_guard l(state_->m);
    if (state_->pid == 0 || state_->ended)
        return;
    // `ended` is set right after the reap. The pidfd never reaches another process; the group id
    // stays reserved while its leader is unreaped, which leaves only the moment between the reap
    // and `ended` unguarded for a group.
    if (state_->options.ownProcessGroup)
        ::kill(-static_cast<pid_t>(state_->pid), SIGTERM);
    else if (state_->pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, state_->pidfd, SIGTERM, nullptr, 0);
    else
        ::kill(static_cast<pid_t>(state_->pid), SIGTERM);
}

void Process::kill() const
{
    std::lock_guard l(state_->m);
    if (state_->pid == 0)
        return;
    // The group's id is not given to another process while one of its members lives, so it may
    // be signalled after its leader has been reaped.
    if (state_->options.ownProcessGroup) {
        if (!state_->done)
            ::kill(-static_cast<pid_t>(state_->pid), SIGKILL);
        return;
    }
    if (state_->ended)
        return;
    if (state_->pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, state_->pidfd, SIGKILL, nullptr, 0);
    else
        ::kill(static_cast<pid_t>(state_->pid), SIGKILL);
}

void Process::waitUntilExit() const
{
    std::unique_lock l(state_->m);
    state_->cv.wait(l, [&] { return state_->done; });
}

}  // namespace platform::process
