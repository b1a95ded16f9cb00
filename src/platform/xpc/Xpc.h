// Stand-in for the platform's XPC connections: a listener on a Unix socket named after its
// service, and connections that carry messages to an exported object by selector.
//
// Where a service listens: $XDG_RUNTIME_DIR/quiven/xpc/<name>, else
// <temporary folder>/quiven-<uid>/xpc/<name> (folders it makes 0700, socket 0600), or the socket a service
// manager handed over as file descriptor 3 (LISTEN_FDS, LISTEN_PID).
//
// Both ends check each other: the peer must run under our own user id and its executable must lie
// under the install root (the rule of platform::notify). A message is a selector and its
// arguments (JSON; bytes as JSON binary), one frame of at most 64 MiB. The service acknowledges a
// message once its method has returned; a client keeps the messages not yet acknowledged and
// sends them again after it reconnects, a bounded number of times, then hands them to the error
// handler. Only a window of messages is sent ahead of their acknowledgements. Senders never wait: sending only queues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace platform::xpc {

// The platform's error record as it travels: a domain, a code and a text.
struct Error {
    std::string domain;
    int code = 0;
    std::string localizedDescription;

    nlohmann::json toJSON() const;
    // A malformed record gives an error of our own domain saying so.
    static Error fromJSON(const nlohmann::json& value);
    bool operator==(const Error&) const = default;
};

// Our own errors, domain "XPCConnection".
enum class ErrorCode : int {
    connectionInvalid = 4097,      // no service listens on the name, or the connection was closed
    connectionInterrupted = 4099,  // the service went away with messages in flight
    peerRefused = 4100,            // the other end failed the trust rule
    messageTooLarge = 4101,        // a frame above the limit
};
Error makeError(ErrorCode code);

constexpr size_t kMaxFrame = 64u * 1024u * 1024u;

// The folder of the services' sockets, and the socket of one service; none when the name holds
// a '/' or is empty, or the path would not fit a socket address.
std::string socketFolder();
std::optional<std::string> socketPath(const std::string& serviceName);

// For tests that cannot make a folder another user's: the owner that the folder checks of the
// listener and of a connection see, given the folder and its real owner (an empty function
// gives the real owner again). A listener and a connection refuse a folder, or the one above
// it, that is not this user's. Built only with the test hooks (QUIVEN_TEST_HOOKS, beside the
// Debug menu): in the release package the owner is always the file system's.
void setFolderOwnerForTests(std::function<uint32_t(const std::string& folder, uint32_t owner)> owner);

// Who is at the other end of a connection.
struct Peer {
    uint32_t uid = 0;
    int32_t pid = 0;
    std::string executable;  // "" when it could not be read
};
// Our trust rule for a peer (same user, executable under the install root).
bool isTrusted(const Peer& peer);
// The greeting a service sends first on a connection it accepted: one byte with its credentials,
// which the kernel vouches for, so that the client can judge the service as the service judges
// it. False when it could not be sent.
bool sendGreeting(int fd);

// Receives a method's reply: the arguments of the reply block.
using ReplyBlock = std::function<void(const nlohmann::json& arguments)>;

// A protocol: the selectors it exports, each with whether its last argument is a reply block.
class Interface {
public:
    Interface& add(const std::string& selector, bool takesReplyBlock);
    bool has(const std::string& selector) const { return selectors_.contains(selector); }
    bool takesReplyBlock(const std::string& selector) const;

private:
    std::map<std::string, bool> selectors_;
};

// An exported object: one method per selector. The method gets the arguments and, when the
// message carries a reply block, a function that sends its reply (callable once, from any
// thread, also after the method returned); otherwise an empty function.
class ExportedObject {
public:
    using Method = std::function<void(const nlohmann::json& arguments, ReplyBlock reply)>;
    ExportedObject& on(const std::string& selector, Method method);
    const Method* method(const std::string& selector) const;

private:
    std::map<std::string, Method> methods_;
};

class Connection;

// What a client calls on a connection's remote object; the error handler hears of a message that
// could not be delivered (once per message).
class Proxy {
public:
    using ErrorHandler = std::function<void(const Error&)>;
    // Queues the message and returns; `reply` runs when the service answers it.
    void send(const std::string& selector, nlohmann::json arguments = nlohmann::json::array(),
              ReplyBlock reply = nullptr) const;

private:
    friend class Connection;
    Proxy(std::shared_ptr<Connection> connection, ErrorHandler handler)
        : connection_(std::move(connection)), handler_(std::move(handler))
    {
    }
    std::shared_ptr<Connection> connection_;
    ErrorHandler handler_;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    struct Options {
        // How often a message not yet acknowledged is sent again after a reconnect.
        int maxResends = 5;
        // How many messages may wait for their acknowledgement at once: a service that ends
        // takes only these with it, which it was about to handle, not a whole backlog that
        // would use up its resends on every restart.
        size_t maxInFlight = 16;
    };
    // A client connection to a service; nothing happens before resume().
    static std::shared_ptr<Connection> toMachService(const std::string& serviceName);
    static std::shared_ptr<Connection> toMachService(const std::string& serviceName, Options options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& serviceName() const { return serviceName_; }
    void setRemoteObjectInterface(Interface interface);
    // A proxy of the remote object whose error handler logs or counts the failures.
    Proxy remoteObjectProxy(Proxy::ErrorHandler errorHandler);
    void resume();
    // Closes the connection; queued messages go to their error handlers.
    void invalidate();
    // How many of this client's messages the service has acknowledged so far (a message sent
    // again after a reconnect counts once), so a caller can act after a given acknowledgement.
    uint64_t acknowledged() const;

    // Service side: the peer, and what it may call.
    const Peer& peer() const { return peer_; }
    void setExportedInterface(Interface interface);
    void setExportedObject(ExportedObject object);

    struct Impl;

private:
    friend class Listener;
    friend class Proxy;
    Connection(std::string serviceName, Options options);
    void enqueue(const std::string& selector, nlohmann::json arguments, ReplyBlock reply,
                 Proxy::ErrorHandler handler);

    const std::string serviceName_;
    Peer peer_;
    std::unique_ptr<Impl> impl_;
};

class Listener;

class ListenerDelegate {
public:
    virtual ~ListenerDelegate() = default;
    // Sets what the connection exports and returns true to take it; false closes it.
    virtual bool shouldAcceptNewConnection(Listener& listener, Connection& connection) = 0;
};

class Listener {
public:
    // Listens on the service's socket, or on the socket handed over as descriptor 3. Fails with a
    // text when the socket cannot be made.
    static std::unique_ptr<Listener> machService(const std::string& serviceName, std::string* failure = nullptr);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void setDelegate(std::shared_ptr<ListenerDelegate> delegate);
    // Starts taking connections.
    void resume();
    // Stops taking connections and closes the open ones.
    void invalidate();
    bool handedOver() const { return handedOver_; }
    const std::string& path() const { return path_; }

    struct Served;  // one accepted connection and its thread

private:
    Listener(int fd, std::string path, bool handedOver);
    void acceptLoop();

    int fd_;
    int wake_[2] = {-1, -1};
    std::string path_;
    bool handedOver_;
    std::shared_ptr<ListenerDelegate> delegate_;
    std::mutex mutex_;
    std::unique_ptr<struct ListenerThreads> threads_;
};

}  // namespace platform::xpc
