// The bytes of the sign-in client's three queries as a listener of the test's own receives them
// on loopback. The client builds each query with only ASCII letters and digits left as they are
// ("response%5Ftype", the client id's hyphens as %2D, a token's dots as %2E; the builder's own
// bytes are checked in CloudAPIEdgeCasesTest). The network access writes every address through
// QUrl, which sends the four unreserved characters "_", "-", "." and "~" plain; by the URI rules
// both spellings name the same resource, and everything else stays as built.
#include "cloud/auth/AuthAPIClient.h"
#include "cloud/core/NetworkConfiguration.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

using quiven::AuthAPIClient;
using quiven::NetworkEnvironment;

namespace {

constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
constexpr const char* kEncodedClient = "5d3c9a7e%2D2b41%2D4f8a%2D9c6e%2D1a2b3c4d5e6f";

// A plain HTTP listener on 127.0.0.1 with an event loop of its own: it keeps the head of every
// request as it came and answers each with 200 and "{}".
class HeadListener {
public:
    HeadListener()
    {
        server_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &server_,
            [this] {
                QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
                    while (QTcpSocket* socket = server_.nextPendingConnection())
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                });
                server_.listen(QHostAddress::LocalHost, 0);
                port_ = server_.serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~HeadListener()
    {
        QMetaObject::invokeMethod(&server_, [this] { server_.close(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    uint16_t port() const { return port_; }
    // Waits for the next request's head.
    std::string next()
    {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !heads_.empty(); }))
            return "no request";
        std::string head = heads_.front();
        heads_.erase(heads_.begin());
        return head;
    }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& got = buffers_[socket];
        got += socket->readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        {
            std::lock_guard lock(m_);
            heads_.push_back(got.left(end).toStdString());
            cv_.notify_all();
        }
        buffers_.erase(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QThread thread_;
    QTcpServer server_;
    uint16_t port_ = 0;
    std::map<QTcpSocket*, QByteArray> buffers_;  // on the listener's thread
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> heads_;
};

class AuthWire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        listener = new HeadListener;
        const std::string base = "http://127.0.0.1:" + std::to_string(listener->port()) + "/";
        const nlohmann::json entry = {
            {"baseURL", base}, {"authURL", base + "v1/oidc/"}, {"authUtilURL", base + "v1/util/"}, {"clientId", kClient}};
        table = (std::filesystem::temp_directory_path() / ("qv-auth-wire-" + std::to_string(::getpid()) + ".json")).string();
        std::ofstream(table) << nlohmann::json{
            {"development", entry}, {"beta", entry}, {"official", entry}, {"internal", entry}}.dump();
        ::setenv("QUIVEN_CLOUD_ENVIRONMENTS", table.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete listener;
        std::filesystem::remove(table);
    }


    static HeadListener* listener;
    static std::string table;
};

HeadListener* AuthWire::listener = nullptr;
std::string AuthWire::table;

std::string firstLine(const std::string& head)
{
    return head.substr(0, head.find("\r\n"));
}

// The request line as the network access sends the client's bytes: the unreserved characters
// plain, every other escape as built.
std::string asSent(std::string built)
{
    static const std::pair<const char*, char> unreserved[] = {{"%5F", '_'}, {"%2D", '-'}, {"%2E", '.'}, {"%7E", '~'}};
    for (const auto& [escape, plain] : unreserved)
        for (auto at = built.find(escape); at != std::string::npos; at = built.find(escape, at + 1))
            built.replace(at, 3, 1, plain);
    return built;
}

TEST_F(AuthWire, TheThreeQueriesGoOutAsBuiltButForTheUnreservedCharacters)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    auto ignore = [](auto&&...) {};

    client.authorizeDevice("eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJx-_~"
                           "In0.c2ln",
                           ignore);
    EXPECT_EQ(firstLine(listener->next()),
              asSent(std::string("GET /v1/oidc/authorize?scope=openid%20renewable%5Fgrant&response%5Ftype=id%5Ftoken%20token&"
                                 "client%5Fid=") +
                     kEncodedClient + "&device%5Fid%5Ftoken=eyJhbGciOiJFUzI1NiJ9%2EeyJzdWIiOiJx%2D%5F%7EIn0%2Ec2ln HTTP/1.1"));

    client.authorizeUser("a+b c@x.test", "p@ss w.rd~", ignore);
    EXPECT_EQ(firstLine(listener->next()),
              asSent(std::string("GET /v1/oidc/authorize?scope=openid%20renewable%5Fgrant&response%5Ftype=id%5Ftoken%20token&"
                                 "client%5Fid=") +
                     kEncodedClient + "&qca%5Fusername=a%2Bb%20c%40x%2Etest&qca%5Fpassword=p%40ss%20w%2Erd%7E HTTP/1.1"));

    client.resetPassword("alice.b@x.test", ignore);
    const std::string head = listener->next();
    EXPECT_EQ(firstLine(head),
              asSent(std::string("GET /v1/util/reset_password/alice.b@x.test?client%5Fid=") + kEncodedClient + " HTTP/1.1"));
    EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(listener->port()) + "\r\n"), std::string::npos) << head;
}

}  // namespace
