// Stand-in for the platform's distributed notifications: a notification posted by one of our
// programs reaches every observer of that name in the user's session. It travels as a signal on
// the D-Bus session bus (path /com/quiven/notify, interface "com.quiven.notify", member "Posted",
// arguments: the name and the user info as a{sv}), so numbers keep their D-Bus types.
//
// Any process of the session can send such a signal. An observer therefore gets the sender's
// user id and executable as the bus and the kernel report them, and `trusted`, which holds only
// for a sender of our own user whose executable lies under our install root; what an observer
// acts on, it must check. A sender that is gone before its credentials are read is not trusted.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::notify {

enum class NotifyError { noSessionBus, unsupportedValue, notOnMainThread };
// "NOTIFY_NO_SESSION_BUS", "NOTIFY_UNSUPPORTED_VALUE", "NOTIFY_NOT_ON_MAIN_THREAD".
const char* code(NotifyError error);
std::string localizedDescription(NotifyError error);

struct Sender {
    std::optional<uint32_t> uid;
    std::string executable;  // "" when it could not be read
    bool trusted = false;
};

struct Notification {
    QString name;
    // Values of the D-Bus basic types only (bool, the integer types by their width and
    // signedness, double, text, bytes, a list of texts); other values a sender put in are left out.
    QVariantMap userInfo;
    Sender sender;
};

// Posts the notification. The user info may hold only the value types named above (a QVariant of
// ushort travels as uint16, of qlonglong as int64); anything else is refused and nothing is sent.
std::expected<void, NotifyError> post(const QString& name, const QVariantMap& userInfo);

class Receiver;

// Observing lasts as long as this object.
class Observation {
public:
    explicit Observation(std::unique_ptr<Receiver> receiver);
    Observation(Observation&&) noexcept;
    Observation& operator=(Observation&&) noexcept;
    ~Observation();

private:
    std::unique_ptr<Receiver> receiver_;
};

// Calls the handler on the main queue for every notification of that name, in the order they
// arrive. Call it on the thread of the Qt application object, which the process must have.
std::expected<Observation, NotifyError> observe(const QString& name, std::function<void(const Notification&)> handler);

// $QUIVEN_INSTALL_ROOT, else the folder above the one that holds our executable.
std::filesystem::path installRoot();
// The trust rule: our own user id, and an executable that is one of the suite's programs
// (quiven-utility, quiven-status, vorcast-service) in the install root's bin/ folder, or, in a
// build with the test hooks (QUIVEN_TEST_HOOKS, beside the Debug menu), lies in the root's folder
// $QUIVEN_TRUSTED_TEST_PROGRAMS (relative, "tests"), the build's test programs, which stand in
// for the suite's programs in tests. The release package has no such setting.
bool isTrustedSender(std::optional<uint32_t> uid, const std::string& executable);

}  // namespace platform::notify
