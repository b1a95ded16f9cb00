/*
 * Finds, starts and detects applications and opens addresses, by way of child processes, /proc and
 * session locks. Starting and opening go through function objects that can be exchanged; a mutex
 * guards these and the table of registered programs. Methods copy what they need under that mutex
 * and release it before they call a function object or another method that locks, because the
 * mutex is not recursive. Listing what runs combines the lookup by identifier with the running
 * check, unless a lister has been set.
 */
#include "platform/workspace/Workspace.h"

#include "platform/bundle/Bundle.h"
#include "platform/oslog/Immortal.h"
#include "platform/session/InstanceLock.h"

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QStringList>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::workspace {

namespace fs = std::filesystem;

namespace {

bool startDetached(const std::string& program, const QStringList& arguments)
{
    return QProcess::startDetached(QString::fromStdString(program), arguments);
}

// An application starts as the desktop starts one: detached, its standard streams on the null
// device, so that it never holds the starting program's terminal or pipes open (a reader of the
// starter's output would otherwise wait for the application's end).
bool startApplication(const std::string& program)
{
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

// Whether the desktop names an application for mail addresses. The opener starts detached and
// so succeeds whether or not anything takes the address: without a handler a mail address would
// open nothing and tell nobody.
bool hasMailHandler()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    // A program that cannot be started, takes longer than five seconds or ends with an error
    // counts as no handler; the kill ends a query still under way.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return false;
    }
    // The query may succeed and print nothing, which means that no default is set.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool openDetached(const std::string& url)
{
    // QUrl gives the scheme in lower case, so MAILTO: is caught too. Only mail addresses pay for
    // the query, which can block the caller for its full five seconds.
    if (QUrl(QString::fromStdString(url)).scheme() == QLatin1String("mailto") && !hasMailHandler())
        return false;
    return startDetached("xdg-open", {QString::fromStdString(url)});
}

}  // namespace

Workspace::Workspace()
    : launcher_([](const std::string& executable) { return startApplication(executable); }),
      opener_(openDetached)
{
}

Workspace& Workspace::shared()
{
    static platform::oslog::Immortal<Workspace> workspace;
    return *workspace;
}

void Workspace::registerApplication(const std::string& bundleIdentifier, const std::string& executable)
{
    std::lock_guard l(m_);
    registered_[bundleIdentifier] = executable;
}

void Workspace::unregisterApplication(const std::string& bundleIdentifier)
{
    std::lock_guard l(m_);
    registered_.erase(bundleIdentifier);
}

std::optional<std::string> Workspace::urlForApplication(const std::string& bundleIdentifier) const
{
    {
        std::lock_guard l(m_);
        // A registered path wins over the built-in table and is returned without a look at the
        // disk; a built-in program counts only when its file is executable.
        if (auto it = registered_.find(bundleIdentifier); it != registered_.end())
            return it->second;
    }
    static const platform::oslog::Immortal<std::map<std::string, std::string>> programs(std::map<std::string, std::string>{
        {"com.quiven.app.quivenApp", "quiven-utility"},
        {"com.quiven.app.login", "quiven-status"},
    });
    auto it = programs->find(bundleIdentifier);
    if (it == programs->end())
        return std::nullopt;
    fs::path path = fs::path(bundle::bundleDirectory()) / it->second;
    if (::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path.string();
}

bool Workspace::isRunning(const std::string& executable) const
{
    // This system's programs run once per session, each holding its lock there: one of another
    // session (another run folder, a test's) or another installation is no instance of this one.
    if (const auto identifier = session::instanceIdentifier(executable))
        return session::InstanceLock::isHeld(*identifier);
    std::error_code ec;
    // The exe links in /proc hold resolved paths, so links in the wanted path are resolved before
    // the two are compared.
    fs::path wanted = fs::weakly_canonical(executable, ec);
    if (ec)
        return false;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string pid = e.path().filename().string();
        // Entries of /proc that are not all digits are no processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        // Each process has an error code of its own: one that has just ended, or whose link cannot
        // be read, is passed over and the search goes on.
        std::error_code linkError;
        fs::path exe = fs::read_symlink(e.path() / "exe", linkError);
        if (!linkError && exe == wanted)
            return true;
    }
    return false;
}

std::vector<std::string> Workspace::runningApplications() const
{
    RunningLister lister;
    std::vector<std::string> identifiers;
    {
        std::lock_guard l(m_);
        lister = runningLister_;
        // Only identifiers are copied here, since urlForApplication takes the same mutex for each
        // of them further down.
        for (const auto& [identifier, executable] : registered_)
            identifiers.push_back(identifier);
    }
    if (lister)
        return lister();
    // A built-in program that is also registered is listed once, and its lookup then yields the
    // registered path.
    for (const char* program : {"com.quiven.app.quivenApp", "com.quiven.app.login"})
        if (std::find(identifiers.begin(), identifiers.end(), program) == identifiers.end())
            identifiers.push_back(program);
    std::vector<std::string> running;
    for (const std::string& identifier : identifiers)
        if (auto executable = urlForApplication(identifier); executable && isRunning(*executable))
            running.push_back(identifier);
    return running;
}

void Workspace::setRunningLister(RunningLister lister)
{
    std::lock_guard l(m_);
    runningLister_ = std::move(lister);
}

Workspace::OpenResult Workspace::openApplication(const std::string& executable)
{
    if (isRunning(executable))
        return OpenResult::alreadyRunning;
    Launcher launch;
    {
        std::lock_guard l(m_);
        // A launch already under way keeps the launcher it copied when another one is set.
        launch = launcher_;
    }
    return launch(executable) ? OpenResult::launched : OpenResult::failed;
}

bool Workspace::open(const std::string& url)
{
    Opener opener;
    {
        std::lock_guard l(m_);
        opener = opener_;
    }
    return opener(url);
}

bool Workspace::reveal(const std::string& folder)
{
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return false;
    // A file address needs an absolute path. With /home as the current folder, "a b" becomes
    // "/home/a b", which the address carries as /home/a%20b.
    const auto absolute = std::filesystem::absolute(folder, error);
    if (error)
        return false;
    return open(QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded).toStdString());
}

void Workspace::setLauncher(Launcher launcher)
{
    std::lock_guard l(m_);
    launcher_ = std::move(launcher);
}

void Workspace::setOpener(Opener opener)
{
    std::lock_guard l(m_);
    opener_ = std::move(opener);
}

}  // namespace platform::workspace
