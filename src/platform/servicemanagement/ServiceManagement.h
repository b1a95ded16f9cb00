// Stand-in for the platform's service manager: the companions a program asks the desktop session
// to start. A login item is an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop) and
// an agent a systemd user unit ($XDG_CONFIG_HOME/systemd/user/<name>.service, with its link in
// default.target.wants). Registering starts the companion at once, as the platform does: the
// agent through the user's service manager when one answers and starts its units, else (and the
// login item always) as a background program, unless it already runs. The user keeps the last
// word: an entry the user disabled (Hidden=true or X-GNOME-Autostart-enabled=false) or a unit the
// user masked (linked to /dev/null) is never rewritten, removed nor started here; it reads as
// requiresApproval.
//
// Settings (environment, read at each call): QUIVEN_SYSTEMCTL, the systemctl run as
// "--user daemon-reload" after a unit changes and "--user start" after registering (default:
// systemctl on PATH; none found, no reload and the agent starts as a background program);
// QUIVEN_STATUS_EXECUTABLE and QUIVEN_VORCAST_EXECUTABLE, what the login item and the agent start
// (default: quiven-status and vorcast-service beside the running program, as a build's bin folder
// and an installation hold them); QUIVEN_LOGIN_ITEMS_SETTINGS_URL, the page
// openSystemSettingsLoginItems() opens (default the autostart folder, made when missing). The
// login item's entry takes the desktop keys of the template <resources>/desktop/<id>.desktop
// when there is one.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace platform::servicemanagement {

// Raw values as the platform's status.
enum class Status : int { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// What failed, and for an entry that could not be written or removed, which file and why.
struct ServiceError {
    enum Code { notFound, ioFailed };
    ServiceError(Code code, std::string reason = {}) : code(code), reason(std::move(reason)) {}
    Code code;
    std::string reason;
    // Errors are alike by their code; the reason only tells the user more.
    bool operator==(const ServiceError& other) const { return code == other.code; }
};
// "SM_NOT_FOUND", "SM_IO_FAILED".
const char* code(const ServiceError& error);
// The error's text, with its reason after it when there is one.
std::string localizedDescription(const ServiceError& error);

class AppService {
public:
    enum class Kind { loginItem, agent };

    // The login item of that bundle identifier ("com.quiven.app.login": quiven-status).
    static AppService loginItem(const std::string& identifier);
    // The agent of that property-list name ("com.quiven.VorcastService.agent.plist":
    // vorcast-service); its unit is the name with ".plist" replaced by ".service". With the name
    // of the XPC service it listens on, a socket unit of the same base name holds that service's
    // socket (%t/quiven/xpc/<name>, the folder 0700, the socket 0600) and starts the agent on the
    // first connection, handing the socket over; the service manager restarts an agent that
    // failed (a kill included) and leaves one that stopped normally.
    static AppService agent(const std::string& plistName, const std::string& machServiceName = {});

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    const std::string& machServiceName() const { return machServiceName_; }
    // The agent's socket unit; "" without a service name.
    std::string socketUnitPath() const;
    // Where its entry or unit lies, and the executable it starts (empty when none is known).
    std::string entryPath() const;
    std::string executable() const;

    // notFound without an executable; notRegistered without an entry (a unit without its link
    // too) or with one that starts another program than this one's (an installation since
    // removed, another build); requiresApproval when the user disabled or masked it; enabled
    // otherwise.
    Status status() const;

    // Writes the entry (or the unit, its link and a reload) and starts the program. Each names
    // the program it starts, and the session skips it once that program is gone (the entry's
    // TryExec, the unit's ConditionFileIsExecutable). Fails with notFound when there is no
    // executable or when it could not be started (the entry stays, as the session starts it
    // at the next login), with ioFailed (the file and why) when a file cannot be written or the
    // path is one the entry or the service manager cannot hold; keeps an entry the user disabled as it is (the status
    // stays requiresApproval, nothing starts).
    std::expected<void, ServiceError> registerService() const;
    // Removes what registering wrote (a disabled or masked one stays); nothing there is success.
    std::expected<void, ServiceError> unregisterService() const;
    // The same; the entry goes at once, the reload and the completion (once, with the error if
    // any) follow on a global queue.
    void unregister(std::function<void(std::optional<ServiceError>)> completion) const;

private:
    // Removes the entry (or the unit and its link); true when a unit changed.
    std::expected<bool, ServiceError> removeEntry() const;
    AppService(Kind kind, std::string name, std::string machServiceName = {})
        : kind_(kind), name_(std::move(name)), machServiceName_(std::move(machServiceName))
    {
    }
    Kind kind_;
    std::string name_;
    std::string machServiceName_;
};

// Opens the page where the user allows the companions, through the workspace's opener; false
// when nothing could open it.
bool openSystemSettingsLoginItems();

// $XDG_CONFIG_HOME, else ~/.config.
std::string configHome();

}  // namespace platform::servicemanagement
