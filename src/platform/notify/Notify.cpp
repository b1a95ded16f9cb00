/*
 * Sends named notifications as D-Bus signals and hands them to observers together with what is
 * known of the sender. post() checks the values and queues one signal. observe() wraps a started
 * Receiver in an Observation; for a matching signal the Receiver queues an arrival, asks the bus
 * for the sender's credentials, and calls the handler once the answer is in and the earlier
 * arrivals have gone out. Everything on the receiving side shares the Receiver's handler and
 * queue, which stop() empties, so late answers find nothing to deliver.
 */
#include "platform/notify/Notify.h"

#include "platform/notify/Receiver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <system_error>

namespace platform::notify {

namespace {

// post() and Receiver share these four, so sender and subscription cannot drift apart; kSignature
// is a text followed by a map from text to variant.
const QString kPath = QStringLiteral("/com/quiven/notify");
const QString kInterface = QStringLiteral("com.quiven.notify");
const QString kMember = QStringLiteral("Posted");
const QString kSignature = QStringLiteral("sa{sv}");

// Notifications travel on a session-bus connection of their own. Qt holds back what arrives on
// the shared default connection until the main event loop first runs, and hands over what it held
// back and what arrives at that moment in either order: two posts observed before the loop ran
// could reach the handler the wrong way round. A named connection delivers from the start.
QDBusConnection bus()
{
    // Later calls get the connection already open under this name, so connecting, sending and
    // disconnecting act on the same one.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("com.quiven.notify"));
}

// Compares the exact type id: a float or a nested map is not basic, though a double is.
bool isBasicValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    default:
        return false;
    }
}

QVariantMap basicValues(const QVariantMap& values)
{
    QVariantMap kept;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (isBasicValue(it.value()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

std::string executableOf(uint32_t pid)
{
    // The link cannot be read once the process is gone, and the empty result is then refused by
    // isTrustedSender(). For a program file that was deleted, Linux appends " (deleted)" to the
    // path.
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? std::string() : path.string();
}

#ifdef QUIVEN_TEST_HOOKS
// Whether `path` lies inside `root` (both made canonical).
bool isUnder(const std::filesystem::path& path, const std::filesystem::path& root)
{
    std::error_code ec;
    auto canonicalPath = std::filesystem::canonical(path, ec);
    if (ec)
        return false;
    auto canonicalRoot = std::filesystem::canonical(root, ec);
    if (ec)
        return false;
    auto r = canonicalRoot.begin();
    auto p = canonicalPath.begin();
    // Compares whole path components, not characters: /q/tests2/x is not under /q/tests, because
    // "tests2" differs from "tests". The root itself does not count as inside, since nothing of
    // the path is left after the loop.
    for (; r != canonicalRoot.end(); ++r, ++p) {
        if (p == canonicalPath.end() || *p != *r)
            return false;
    }
    return p != canonicalPath.end();
}
#endif

// The suite's programs, the ones its install keeps in its bin/ folder.
constexpr std::string_view kSuitePrograms[] = {"quiven-utility", "quiven-status", "vorcast-service"};

}  // namespace

const char* code(NotifyError error)
{
    switch (error) {
    case NotifyError::noSessionBus: return "NOTIFY_NO_SESSION_BUS";
    case NotifyError::unsupportedValue: return "NOTIFY_UNSUPPORTED_VALUE";
    case NotifyError::notOnMainThread: return "NOTIFY_NOT_ON_MAIN_THREAD";
    }
    return "";
}

std::string localizedDescription(NotifyError error)
{
    switch (error) {
    case NotifyError::noSessionBus: return "There is no session bus to carry the notification.";
    case NotifyError::unsupportedValue: return "The notification's user info holds a value that cannot be sent.";
    case NotifyError::notOnMainThread: return "Notifications are observed on the main thread of a Qt application.";
    }
    return {};
}

std::filesystem::path installRoot()
{
    // A variable that is set but empty counts as unset.
    if (const char* root = std::getenv("QUIVEN_INSTALL_ROOT"); root && *root)
        return root;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    // /opt/q/bin/quiven-status gives /opt/q.
    return self.parent_path().parent_path();
}

bool isTrustedSender(std::optional<uint32_t> uid, const std::string& executable)
{
    if (!uid || *uid != ::getuid() || executable.empty())
        return false;
    std::error_code ec;
    const auto program = std::filesystem::canonical(executable, ec);
    if (ec)
        return false;
    // Only the suite's own programs in the install's bin/ folder: an install root such as /usr holds
    // every other program of the system as well.
    if (const auto root = installRoot(); !root.empty()) {
        // Both sides are canonical, so a bin/ reached through a symbolic link still compares
        // equal. The parent must be bin/ itself: a program in a subfolder of it fails, as does one
        // with a suite name elsewhere.
        const auto bin = std::filesystem::canonical(root / "bin", ec);
        const std::string name = program.filename().string();
        if (!ec && program.parent_path() == bin &&
            std::find(std::begin(kSuitePrograms), std::end(kSuitePrograms), name) != std::end(kSuitePrograms))
            return true;
    }
#ifdef QUIVEN_TEST_HOOKS
    // A build's test programs, in a folder of the root the tests name; the release package has
    // no such setting.
    if (const char* tests = std::getenv("QUIVEN_TRUSTED_TEST_PROGRAMS"); tests && *tests) {
        const std::filesystem::path folder(tests);
        const auto root = installRoot();
        // An absolute folder would replace the root in root / folder, and ".." could climb out of
        // it, so both are refused.
        if (!root.empty() && folder.is_relative() && std::find(folder.begin(), folder.end(), "..") == folder.end())
            return isUnder(program, root / folder);
    }
#endif
    return false;
}

std::expected<void, NotifyError> post(const QString& name, const QVariantMap& userInfo)
{
    // All values are checked before the bus is touched, so one bad value stops the whole
    // notification.
    for (const QVariant& value : userInfo) {
        if (!isBasicValue(value))
            return std::unexpected(NotifyError::unsupportedValue);
    }
    if (!QCoreApplication::instance())
        return std::unexpected(NotifyError::noSessionBus);
    QDBusConnection connection = bus();
    if (!connection.isConnected())
        return std::unexpected(NotifyError::noSessionBus);
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << name << userInfo;
    // Success means the signal was queued for sending, not that an observer got it.
    if (!connection.send(signal))
        return std::unexpected(NotifyError::noSessionBus);
    return {};
}

Receiver::Receiver(QString name, std::function<void(const Notification&)> handler)
    : name_(std::move(name)), handler_(std::move(handler))
{
}

Receiver::~Receiver() { stop(); }

void Receiver::stop()
{
    // Clearing the handler ends the loop in deliverReady() even when stop() is called from inside
    // the handler. Calling stop() again is harmless: connected_ guards the disconnect, whose
    // arguments must equal those given in start().
    handler_ = nullptr;
    arrivals_.clear();
    if (connected_)
        bus().disconnect(QString(), kPath, kInterface, kMember, {name_}, kSignature, this,
                                                 SLOT(onPosted(QDBusMessage)));
    connected_ = false;
}

bool Receiver::start()
{
    // The empty service name accepts any sender, and {name_} has the bus match the first argument.
    // SLOT() is resolved by text at run time, so renaming onPosted without changing it here
    // compiles but makes connect() fail.
    connected_ = bus().connect(QString(), kPath, kInterface, kMember, {name_}, kSignature, this,
                                                       SLOT(onPosted(QDBusMessage)));
    return connected_;
}

void Receiver::onPosted(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (message.signature() != kSignature || arguments.size() != 2 || arguments[0].toString() != name_)
        return;
    auto arrival = std::make_shared<Arrival>();
    arrival->notification.name = name_;
    arrival->notification.userInfo = basicValues(qdbus_cast<QVariantMap>(arguments[1]));
    // Queued before the credentials are asked for, so the order is fixed by arrival and not by the
    // answers. The callback below shares ownership, so the arrival outlives a stop() that clears
    // the queue.
    arrivals_.push_back(arrival);

    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionCredentials"));
    ask << message.service();
    // Being a child of this receiver, the watcher is deleted with it, and the callback cannot run
    // on a destroyed object.
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, arrival](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *call;
        Sender& sender = arrival->notification.sender;
        // On an error the sender stays unknown and untrusted, but the arrival is still marked
        // ready; otherwise it would hold up those behind it.
        if (!reply.isError()) {
            const QVariantMap credentials = reply.value();
            if (auto uid = credentials.value(QStringLiteral("UnixUserID")); uid.metaType().id() == QMetaType::UInt)
                sender.uid = uid.toUInt();
            if (auto pid = credentials.value(QStringLiteral("ProcessID")); pid.metaType().id() == QMetaType::UInt)
                sender.executable = executableOf(pid.toUInt());
        }
        sender.trusted = isTrustedSender(sender.uid, sender.executable);
        arrival->ready = true;
        deliverReady();
    });
}

void Receiver::deliverReady()
{
    // If A and B arrive and B's answer comes first, A at the front is not ready and nothing goes
    // out; A's answer then delivers both. handler_ is tested each round because a call may have
    // stopped the receiver.
    while (handler_ && !arrivals_.empty() && arrivals_.front()->ready) {
        const std::shared_ptr<Arrival> next = arrivals_.front();
        // Removed before the call, so a handler that runs a nested event loop does not get the
        // same notification twice.
        arrivals_.pop_front();
        // A copy: the handler may end its own observation.
        const auto handler = handler_;
        handler(next->notification);
    }
}

Observation::Observation(std::unique_ptr<Receiver> receiver) : receiver_(std::move(receiver)) {}
Observation::Observation(Observation&&) noexcept = default;
Observation& Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // Takes over the old receiver, whose destructor stops it at the end of this block, after
        // the new one is in place.
        Observation gone(std::move(*this));
        receiver_ = std::move(other.receiver_);
    }
    return *this;
}
Observation::~Observation()
{
    // The receiver may be in the middle of a call of the handler that ends this observation:
    // it stops now and goes once the event loop is back.
    if (receiver_) {
        receiver_->stop();
        // release() gives up ownership first; otherwise the unique_ptr would delete the receiver
        // at once as well.
        receiver_.release()->deleteLater();
    }
}

std::expected<Observation, NotifyError> observe(const QString& name, std::function<void(const Notification&)> handler)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The receiver belongs to the thread that creates it, and its slot runs there.
    if (!app || QThread::currentThread() != app->thread())
        return std::unexpected(NotifyError::notOnMainThread);
    if (!bus().isConnected())
        return std::unexpected(NotifyError::noSessionBus);
    auto receiver = std::make_unique<Receiver>(name, std::move(handler));
    if (!receiver->start())
        return std::unexpected(NotifyError::noSessionBus);
    return Observation(std::move(receiver));
}

}  // namespace platform::notify
