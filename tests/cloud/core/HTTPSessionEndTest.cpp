// A session's network ends with the application object: QtNetwork's global state goes with that
// object, and a network thread still running then crashed the process that was quitting.
#include "cloud/core/HTTPSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// A listening socket on the loopback that takes connections and never answers.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // The next connection, or -1 after the wait.
    int accept(std::chrono::milliseconds wait) const
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, int(wait.count())) == 1 ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
};

// Whether the peer closes the connection within the wait (what it sent is read and dropped).
bool closedByPeer(int connection, std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    char bytes[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{connection, POLLIN, 0};
        if (::poll(&p, 1, 50) != 1)
            continue;
        const ssize_t n = ::recv(connection, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::optional<std::string> error;

    quiven::HTTPSession::DataHandler handler()
    {
        return [this](std::optional<std::string>, std::optional<quiven::HTTPResponse>,
                      std::optional<quiven::TransportError> e) {
            std::lock_guard lock(mutex);
            ++calls;
            if (e)
                error = e->localizedDescription;
            changed.notify_all();
        };
    }
    int callCount()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool waitForCall(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, wait, [&] { return calls > 0; });
    }
};

quiven::HTTPRequest get(const SilentServer& server)
{
    quiven::HTTPRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(server.port) + "/silent";
    request.method = "GET";
    return request;
}

}  // namespace

TEST(HTTPSessionAtTheApplicationsEnd, AnOpenExchangeEndsWithItsNetworkAndALaterRequestFailsAtOnce)
{
    SilentServer server;
    ASSERT_GT(server.port, 0);
    int argc = 1;
    char name[] = "quiven-session-end-test";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QCoreApplication>(argc, argv);

    auto session = quiven::HTTPSession::make(60s);
    Outcome open;
    session->dataTask(get(server), open.handler());
    const int connection = server.accept(30s);
    ASSERT_GE(connection, 0) << "the request never connected";

    app.reset();
    // The network objects went on the network thread, and the connection with them.
    EXPECT_TRUE(closedByPeer(connection, 10s));
    ::close(connection);
    EXPECT_EQ(open.callCount(), 0);

    Outcome later;
    session->dataTask(get(server), later.handler());
    ASSERT_TRUE(later.waitForCall(10s));
    EXPECT_EQ(later.error, "The application is ending.");
    EXPECT_LT(server.accept(200ms), 0) << "a request after the end reached the network";
}
