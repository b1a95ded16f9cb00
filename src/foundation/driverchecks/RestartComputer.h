// Asks the system to restart the computer, through an action that tests replace. The standard
// action asks the session's system service manager to reboot only when the program runs as one
// of our applications inside a user's login session; anywhere else it only logs the request.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace quiven {

// The platform's general error object: a domain and a code, nothing further.
struct RestartError {
    std::string domain;
    int code = 0;
    std::string localizedDescription() const;
    bool operator==(const RestartError&) const = default;
};

using RestartAction = std::function<std::expected<void, RestartError>()>;

// Sends the restart request; the action's error when it fails (nothing is retried).
std::expected<void, RestartError> restartComputer();

// Replaces the action (null puts the standard one back); returns the one it replaces.
RestartAction setRestartAction(RestartAction action);

// The standard action. Inside a user session of one of our applications it runs the restart
// tool ($QUIVEN_RESTART_TOOL, else "systemctl reboot") without waiting for it; failure to start it
// is the error {"AESendMessage", errno}. Elsewhere it logs and succeeds.
std::expected<void, RestartError> standardRestartAction();

}  // namespace quiven
