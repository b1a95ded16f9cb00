// One instance of a program per user session: a lock file that the running instance holds
// (flock) in the session's runtime folder, $XDG_RUNTIME_DIR/quiven/instance (else
// <tmp>/quiven-<uid>/instance), and a socket beside it on which the running instance hears the
// later ones. A session of its own (another runtime folder, as ./run.sh's run folder or a test
// gives) has locks of its own. The lock goes with the process, however it ends: nothing is left
// to clean up after a crash.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::session {

// The folder of this session's locks and sockets.
std::string instanceFolder();

// The identifier whose lock one of this system's programs takes, by its executable's file name
// ("quiven-utility" com.quiven.app.quivenApp, "quiven-status" com.quiven.app.login,
// "vorcast-service" com.quiven.VorcastService); none for any other program.
std::optional<std::string> instanceIdentifier(const std::string& executable);

class InstanceLock {
public:
    enum class Failure { heldByAnother, unavailable };
    struct Error {
        Failure failure;
        std::string reason;  // what failed, for the log
    };

    // Takes the lock of that identifier; heldByAnother while another process holds it,
    // unavailable when its folder or file cannot be made (the reason says which and why). The
    // descriptor is closed on exec, so a program started from here does not hold it.
    static std::expected<InstanceLock, Error> acquire(const std::string& identifier);
    // Whether some process of this session holds the lock of that identifier.
    static bool isHeld(const std::string& identifier);
    // Sends one line to the instance that holds the lock, waiting up to `timeout` for it to
    // listen (an instance that has just started may not yet); false when none took it.
    static bool sendToRunning(const std::string& identifier, const std::string& message, int timeoutMilliseconds = 5000);

    InstanceLock(InstanceLock&&) noexcept;
    InstanceLock& operator=(InstanceLock&&) noexcept;
    ~InstanceLock();

    // Hears later instances: each line one sends is handed to `onMessage` on a thread of the
    // listener's own. Replaces a listener set before; false when the socket cannot be made.
    bool listen(std::function<void(const std::string& message)> onMessage, std::string* failure = nullptr);
    // Hears no more (the lock stays held); returns once the callback runs no longer.
    void stopListening();

private:
    struct State;
    explicit InstanceLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::session
