#include "platform/servicemanagement/ServiceManagement.h"

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/process/Process.h"
#include "platform/workspace/Workspace.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::servicemanagement {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoginItem = "com.quiven.app.login";
constexpr const char* kAgentPlist = "com.quiven.VorcastService.agent.plist";

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool isExecutableFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Writes the file whole or not at all: a half-written entry would start nothing. The reason (the
// file and why) when it cannot be written.
std::optional<std::string> writeAtomically(const fs::path& path, const std::string& text)
{
    auto reason = [&path](int error) { return path.string() + ": " + std::strerror(error); };
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        return path.parent_path().string() + ": " + ec.message();
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return reason(errno ? errno : EIO);
        out << text;
        if (!out.flush()) {
            const int error = errno ? errno : EIO;
            fs::remove(temporary, ec);
            return reason(error);
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return path.string() + ": " + ec.message();
    }
    return std::nullopt;
}

// The program as a unit's ExecStart holds it: quoted, '%' doubled so that it is no specifier. The
// service manager takes the executable as it stands otherwise ('$' is no variable there), and
// refuses one with a quote, a backslash or a control character, which is then none.
std::optional<std::string> unitArgument(const std::string& path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\' || c == '\'' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// A value of a desktop entry's string key: backslashes doubled, control characters spelled out.
std::string desktopString(const std::string& value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of a desktop entry's Exec key, with its two levels of escapes in turn: quoted
// as an argument ('"', '`', '$' and '\\' escaped by a backslash, '%' doubled so that it is no
// field code), then written as the value of a string key, whose own escapes double every
// backslash and spell out the control characters.
std::string execArgument(const std::string& path)
{
    std::string argument = "\"";
    for (char c : path) {
        if (c == '%') {
            argument += "%%";
            continue;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            argument += '\\';
        argument += c;
    }
    argument += '"';
    return desktopString(argument);
}

// Whether the entry or unit holds the line, whole: what registering this program writes.
bool holdsLine(const fs::path& path, const std::string& wanted)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == wanted)
            return true;
    }
    return false;
}

// The values of the [Desktop Entry] group that the user turns the entry off with.
bool entryDisabledByUser(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t");
            const auto e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

bool masked(const fs::path& unit)
{
    std::error_code ec;
    return fs::is_symlink(unit, ec) && fs::read_symlink(unit, ec) == fs::path("/dev/null");
}

fs::path userUnitFolder() { return fs::path(configHome()) / "systemd" / "user"; }

std::string unitName(const std::string& plistName)
{
    const std::string suffix = ".plist";
    std::string base = plistName;
    if (base.size() > suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.resize(base.size() - suffix.size());
    return base + ".service";
}

fs::path wantsLink(const std::string& unit) { return userUnitFolder() / "default.target.wants" / unit; }

std::string socketUnitName(const std::string& plistName)
{
    std::string unit = unitName(plistName);
    return unit.substr(0, unit.size() - std::string(".service").size()) + ".socket";
}

fs::path socketsLink(const std::string& unit) { return userUnitFolder() / "sockets.target.wants" / unit; }

// A service name that stands in a unit's path as it is: no specifier, no folder, no blank.
bool plainServiceName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// The user's service manager's control program: $QUIVEN_SYSTEMCTL, else systemctl on PATH; ""
// when there is none.
std::string systemctl()
{
    if (std::string configured = env("QUIVEN_SYSTEMCTL"); !configured.empty())
        return configured;
    std::stringstream path(env("PATH"));
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (!dir.empty() && isExecutableFile(dir + "/systemctl"))
            return dir + "/systemctl";
    return {};
}

// Runs "systemctl --user ARGS..." to its end; whether it ended with status 0.
bool userSystemctl(std::vector<std::string> arguments)
{
    const std::string program = systemctl();
    if (program.empty())
        return false;
    arguments.insert(arguments.begin(), "--user");
    auto status = std::make_shared<int>(-1);
    auto launched = process::Process::launch({.executable = program, .arguments = std::move(arguments)},
                                             [status](const process::Process&, const process::Termination& t) {
                                                 if (t.reason == process::Termination::Reason::exit)
                                                     *status = t.status;
                                             });
    if (!launched)
        return false;
    (*launched)->waitUntilExit();
    return *status == 0;
}

// Tells the user's service manager to read its units again. A session without one still finds
// the unit at the next login, so a failure here is no failure of the registration.
void reloadUnits() { userSystemctl({"daemon-reload"}); }

// What registering enables starts now, as the platform starts a newly registered login item and
// loads a newly registered agent: the agent through the user's service manager where one answers
// and knows its units, else (and the login item always, as the session starts its autostart
// entries) as a background program of this user, unless that program already runs. False when
// it could not be started.
bool startNow(const std::string& program, const std::vector<std::string>& units)
{
    if (!units.empty()) {
        std::vector<std::string> arguments = {"start"};
        arguments.insert(arguments.end(), units.begin(), units.end());
        if (userSystemctl(std::move(arguments)))
            return true;
    }
    return workspace::Workspace::shared().openApplication(program) != workspace::Workspace::OpenResult::failed;
}

ServiceError notStarted(const std::string& program) { return ServiceError(ServiceError::notFound, program + ": it could not be started"); }

// The login item's entry: the template of that name in the resources' desktop folder (the
// desktop's own keys: name, comment, icon) with its Exec key set to the program and autostart on,
// else a plain entry of our own.
std::string loginItemEntry(const std::string& name, const std::string& program)
{
    const std::string exec = "Exec=" + execArgument(program);
    // The session starts nothing once the program is gone (a package removed, a build cleaned).
    const std::string tryExec = "TryExec=" + desktopString(program);
    const std::string enabled = "X-GNOME-Autostart-enabled=true";
    std::ifstream in(fs::path(bundle::resourceDirectory()) / "desktop" / (name + ".desktop"));
    std::vector<std::string> lines;
    bool inGroup = false;
    bool sawExec = false;
    bool sawEnabled = false;
    for (std::string line; in && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() == '[')
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && (line.starts_with("Hidden=") || line.starts_with("TryExec=") ||
                             (sawEnabled && line.starts_with("X-GNOME-Autostart-enabled="))))
            continue;
        else if (inGroup && line.starts_with("Exec="))
            lines.push_back(tryExec), line = exec, sawExec = true;
        else if (inGroup && line.starts_with("X-GNOME-Autostart-enabled="))
            line = enabled, sawEnabled = true;
        lines.push_back(line);
        if (line == exec && !sawEnabled)
            lines.push_back(enabled), sawEnabled = true;
    }
    std::string text;
    if (sawExec) {
        for (const std::string& line : lines)
            text.append(line).append("\n");
        return text;
    }
    text = "[Desktop Entry]\nType=Application\nName=";
    text.append(name).append("\n").append(tryExec).append("\n").append(exec).append("\n").append(enabled).append("\nNoDisplay=true\n");
    return text;
}

}  // namespace

const char* code(const ServiceError& error)
{
    switch (error.code) {
    case ServiceError::notFound: return "SM_NOT_FOUND";
    case ServiceError::ioFailed: return "SM_IO_FAILED";
    }
    return "SM_IO_FAILED";
}

std::string localizedDescription(const ServiceError& error)
{
    std::string text = error.code == ServiceError::notFound ? "The program of the service could not be found."
                                                            : "The service's entry could not be written or removed.";
    if (!error.reason.empty())
        text += " " + error.reason;
    return text;
}

std::string configHome()
{
    if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty())
        return xdg;
    return env("HOME") + "/.config";
}

AppService AppService::loginItem(const std::string& identifier) { return AppService(Kind::loginItem, identifier); }
AppService AppService::agent(const std::string& plistName, const std::string& machServiceName)
{
    return AppService(Kind::agent, plistName, machServiceName);
}

std::string AppService::socketUnitPath() const
{
    if (kind_ != Kind::agent || machServiceName_.empty())
        return {};
    return (userUnitFolder() / socketUnitName(name_)).string();
}

std::string AppService::entryPath() const
{
    if (kind_ == Kind::loginItem)
        return (fs::path(configHome()) / "autostart" / (name_ + ".desktop")).string();
    return (userUnitFolder() / unitName(name_)).string();
}

std::string AppService::executable() const
{
    const bool login = kind_ == Kind::loginItem;
    if (std::string configured = env(login ? "QUIVEN_STATUS_EXECUTABLE" : "QUIVEN_VORCAST_EXECUTABLE"); !configured.empty())
        return configured;
    if (login ? name_ != kLoginItem : name_ != kAgentPlist)
        return {};
    return (fs::path(bundle::bundleDirectory()) / (login ? "quiven-status" : "vorcast-service")).string();
}

Status AppService::status() const
{
    if (!isExecutableFile(executable()))
        return Status::notFound;
    std::error_code ec;
    const fs::path entry = entryPath();
    if (kind_ == Kind::loginItem) {
        if (!fs::exists(entry, ec))
            return Status::notRegistered;
        if (entryDisabledByUser(entry))
            return Status::requiresApproval;
        return holdsLine(entry, "Exec=" + execArgument(executable())) ? Status::enabled : Status::notRegistered;
    }
    if (masked(entry))
        return Status::requiresApproval;
    if (!fs::exists(entry, ec) || !fs::exists(fs::symlink_status(wantsLink(unitName(name_)), ec)))
        return Status::notRegistered;
    const auto argument = unitArgument(executable());
    return argument && holdsLine(entry, "ExecStart=" + *argument) ? Status::enabled : Status::notRegistered;
}

std::expected<void, ServiceError> AppService::registerService() const
{
    const std::string program = executable();
    if (!isExecutableFile(program))
        return std::unexpected(ServiceError::notFound);
    // A line break would end the key and start another of the caller's choosing.
    if (program.find_first_of("\n\r") != std::string::npos)
        return std::unexpected(ServiceError(ServiceError::ioFailed, "the program's path holds a line break"));
    std::error_code ec;
    const fs::path entry = entryPath();
    if (kind_ == Kind::loginItem) {
        if (fs::exists(entry, ec) && entryDisabledByUser(entry))
            return {};
        if (auto failed = writeAtomically(entry, loginItemEntry(name_, program)))
            return std::unexpected(ServiceError(ServiceError::ioFailed, *failed));
        if (!startNow(program, {}))
            return std::unexpected(notStarted(program));
        return {};
    }
    if (masked(entry))
        return {};
    if (!machServiceName_.empty() && !plainServiceName(machServiceName_))
        return std::unexpected(ServiceError(ServiceError::ioFailed, "no socket can be named \"" + machServiceName_ + "\""));
    if (!machServiceName_.empty()) {
        const std::string socket = "[Unit]\nDescription=" + name_ + " socket\n\n[Socket]\nListenStream=%t/quiven/xpc/" +
                                   machServiceName_ + "\nSocketMode=0600\nDirectoryMode=0700\n\n[Install]\nWantedBy=sockets.target\n";
        if (auto failed = writeAtomically(socketUnitPath(), socket))
            return std::unexpected(ServiceError(ServiceError::ioFailed, *failed));
        const fs::path socketLink = socketsLink(socketUnitName(name_));
        fs::create_directories(socketLink.parent_path(), ec);
        if (!fs::exists(fs::symlink_status(socketLink, ec))) {
            fs::create_symlink(fs::path("..") / socketUnitName(name_), socketLink, ec);
            if (ec)
                return std::unexpected(ServiceError(ServiceError::ioFailed, socketLink.string() + ": " + ec.message()));
        }
    }
    const std::string unit = unitName(name_);
    const auto argument = unitArgument(program);
    if (!argument)
        return std::unexpected(ServiceError(ServiceError::ioFailed, program + ": the service manager runs no program by that name"));
    // The service manager skips the unit once the program is gone, rather than failing it at each login.
    const std::string text = "[Unit]\nDescription=" + name_ + "\nConditionFileIsExecutable=" + argument->substr(1, argument->size() - 2) +
                             "\n\n[Service]\nExecStart=" + *argument + "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
    if (auto failed = writeAtomically(entry, text))
        return std::unexpected(ServiceError(ServiceError::ioFailed, *failed));
    const fs::path link = wantsLink(unit);
    fs::create_directories(link.parent_path(), ec);
    if (!fs::exists(fs::symlink_status(link, ec))) {
        fs::create_symlink(fs::path("..") / unit, link, ec);
        if (ec)
            return std::unexpected(ServiceError(ServiceError::ioFailed, link.string() + ": " + ec.message()));
    }
    reloadUnits();
    std::vector<std::string> units;
    if (!machServiceName_.empty())
        units.push_back(socketUnitName(name_));
    units.push_back(unit);
    if (!startNow(program, units))
        return std::unexpected(notStarted(program));
    return {};
}

std::expected<bool, ServiceError> AppService::removeEntry() const
{
    std::error_code ec;
    const fs::path entry = entryPath();
    if (kind_ == Kind::loginItem) {
        if (!fs::exists(entry, ec) || entryDisabledByUser(entry))
            return false;
        if (!fs::remove(entry, ec) && ec)
            return std::unexpected(ServiceError(ServiceError::ioFailed, entry.string() + ": " + ec.message()));
        return false;
    }
    if (masked(entry))
        return false;
    bool changed = false;
    const fs::path socketUnit = userUnitFolder() / socketUnitName(name_);
    for (const fs::path& path : {wantsLink(unitName(name_)), entry, socketsLink(socketUnitName(name_)), socketUnit}) {
        if (masked(path))
            continue;
        if (!fs::exists(fs::symlink_status(path, ec)))
            continue;
        if (!fs::remove(path, ec))
            return std::unexpected(ServiceError(ServiceError::ioFailed, path.string() + ": " + ec.message()));
        changed = true;
    }
    return changed;
}

std::expected<void, ServiceError> AppService::unregisterService() const
{
    const auto removed = removeEntry();
    if (!removed)
        return std::unexpected(removed.error());
    if (*removed)
        reloadUnits();
    return {};
}

void AppService::unregister(std::function<void(std::optional<ServiceError>)> completion) const
{
    // The files go before this returns, so that a registration made after it (even one that did
    // not wait for the completion) is never undone; only the reload and the answer come later.
    const auto removed = removeEntry();
    dispatch::Queue::global(dispatch::QoS::Utility).async([removed, completion = std::move(completion)] {
        if (removed && *removed)
            reloadUnits();
        if (completion)
            completion(removed ? std::nullopt : std::optional<ServiceError>(removed.error()));
    });
}

bool openSystemSettingsLoginItems()
{
    std::string url = env("QUIVEN_LOGIN_ITEMS_SETTINGS_URL");
    if (url.empty()) {
        // The folder the user's session starts programs from: made when missing, so that the
        // file manager shows it rather than an error.
        const fs::path folder = fs::path(configHome()) / "autostart";
        std::error_code ec;
        fs::create_directories(folder, ec);
        url = "file://" + folder.string();
    }
    return workspace::Workspace::shared().open(url);
}

}  // namespace platform::servicemanagement
