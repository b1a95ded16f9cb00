// Opening a channel: its address and token, the refusals and failures of the handshake with
// their errors and log lines.
#include "WebSocketTest.h"

#include <QTcpServer>

#include "cloud/api/DevicesWatchlistWebSocket.h"
#include "cloud/core/NetworkConfiguration.h"
#include "cloud/websocket/HandshakeRefusal.h"
#include "cloud/websocket/QuivenWebSocketClient.h"

using Json = nlohmann::json;
using namespace quiven;

namespace {

// A channel to a chosen place, for the failures no service answer can show.
class FixedEndpoint : public WebSocketEndpoint {
public:
    // Host and port are free to choose while scheme and path stay fixed, so a test can aim an
    // opening at a dead port or at no host at all.
    FixedEndpoint(std::string host, int port) : host_(std::move(host)), port_(port) {}
    std::string scheme() const override { return "ws"; }
    std::string host() const override { return host_; }
    std::optional<int> port() const override { return port_; }
    std::string path() const override { return "/devices/v2/device/x/watchlist/watch"; }
    std::optional<Fields> header() const override { return std::nullopt; }
    std::optional<Fields> queryParameters() const override { return std::nullopt; }

private:
    std::string host_;
    int port_;
};

// Both the request URL and the texts of errors and log lines are compared with this string. The
// ids go in unescaped, so it holds only for ids that need no percent-encoding, as kAcme with its
// hex digits and hyphens.
std::string watchAddress(const char* scheme, const sim::cloud::CloudMock& mock, const std::string& fguid)
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(mock.ports().api) + "/devices/v2/device/" + fguid +
           "/watchlist/watch?org_id=" + kAcme;
}

// Reads error() only when no channel was opened, as a result that holds a value has no error to
// read.
std::string failureOf(const QuivenWebSocketService::Opened& opened)
{
    return opened ? "opened" : describe(opened.error());
}

class WebSocketOpening : public WebSocketTest {
protected:
    // The environment is a shared setting that outlives the test. A test that stops at an ASSERT
    // while beta is set would otherwise send the next one to the TLS service, so development is
    // put back here, even after a failure.
    void TearDown() override
    {
        NetworkConfiguration::shared().setEnvironment(NetworkEnvironment::development);
        WebSocketTest::TearDown();
    }
    // The upgrade requests of the watch-list channels the service logged since the last look.
    std::vector<Json> upgrades(sim::cloud::CloudMock& mock)
    {
        // Built on logged(), which moves its mark on each call: a second look returns only newer
        // entries. A test that counts openings therefore makes them all first and looks once.
        std::vector<Json> out;
        for (auto& e : logged(mock))
            if (e["method"] == "GET" && e["target"].get<std::string>().find("/watchlist/") != std::string::npos)
                out.push_back(e);
        return out;
    }
};

}  // namespace

TEST_F(WebSocketOpening, WssReachesTheServiceOverTlsAndWsThePlainOneOnTheirPorts)
{
    const std::string tlsToken = tlsUserToken();
    NetworkConfiguration::shared().setEnvironment(NetworkEnvironment::beta);
    {
        const auto request = QuivenWebSocketClient::openingRequest(DevicesWatchlistWebSocket::watchUpdates(fguid(), kAcme));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->url().toString().toStdString(), watchAddress("wss", *tls, fguid()));
        QuivenWebSocketClient client;
        client.updateAccessToken(tlsToken);
        auto opened = await(client.watchWatchlistUpdates(fguid(), kAcme));
        ASSERT_TRUE(opened) << failureOf(opened);
        EXPECT_TRUE(await(opened->receiveWatchlistChannelFrame()));  // HELO over TLS
        opened->close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
        const auto seen = upgrades(*tls);
        // Exactly one entry shows that the opening took a single handshake, with no second try
        // behind it; 101 is the HTTP status for switching protocols.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["status"], 101);
    }
    const std::string token = userToken();  // stores development again
    EXPECT_EQ(QuivenWebSocketClient::openingRequest(DevicesWatchlistWebSocket::watchUpdates(fguid(), kAcme))
                  ->url()
                  .toString()
                  .toStdString(),
              watchAddress("ws", *plain, fguid()));
    QuivenWebSocketClient client;
    client.updateAccessToken(token);
    auto opened = await(client.watchWatchlistUpdates(fguid(), kAcme));
    ASSERT_TRUE(opened) << failureOf(opened);
    EXPECT_EQ(upgrades(*plain).size(), 1u);
}

TEST_F(WebSocketOpening, TheDeviceTokenServesTheNextOpeningOnlyAndNoTokenSendsNoField)
{
    // Both tokens are fetched up front but withheld from the client, so the first opening goes out
    // with none and meets the 401.
    const std::string device = deviceToken(), user = userToken();
    QuivenWebSocketClient client;
    auto refused = await(client.watchWatchlistUpdates(fguid(), kAcme));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<CloudAPIError>(refused.error()).kind(), CloudAPIError::Case::unauthorized);
    client.updateAccessToken(user);
    // With both tokens set, the device's wins for one opening and is then spent: the second
    // request carries the device token, the third falls back to the user's, without another update
    // call between them.
    client.updateDeviceToken(device);
    EXPECT_TRUE(await(client.watchWatchlistUpdates(fguid(), std::nullopt)));  // the device's own channel
    EXPECT_TRUE(await(client.watchWatchlistUpdates(fguid(), kAcme)));

    const auto seen = upgrades(*plain);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
    EXPECT_EQ(seen[0]["status"], 401);
    // A missing header reads as an empty string here and fails the comparison instead of throwing.
    // Comparing whole tokens works because the mocks are started with redactLog off.
    EXPECT_EQ(seen[1]["headers"].value("authorization", ""), "Bearer " + device);
    EXPECT_EQ(seen[2]["headers"].value("authorization", ""), "Bearer " + user);
    EXPECT_EQ(seen[1]["status"], 101);
    EXPECT_EQ(seen[2]["status"], 101);
}

TEST_F(WebSocketOpening, RefusedHandshakesGiveTheirErrorsAndTextsAfterOneLogLine)
{
    const std::string token = userToken();
    const std::string address = watchAddress("ws", *plain, fguid());
    // A row with refusal 0 leaves the client without a token and plants nothing, so the service
    // refuses by itself. The other rows sign in properly, so that only the planted status can be
    // the cause.
    struct Case {
        const char* name;
        int status;
        int refusal;  // 0: no token, the route's own 401
        CloudAPIError expected;
    };
    const Case cases[] = {
        {"401", 401, 0,
         CloudAPIError::unauthorized("Unauthorized 401 from " + address + ". Possible expired or invalid token.")},
        {"503", 503, 503, CloudAPIError::noResponse("HTTP 503 Server error during websocket connect to " + address)},
        {"404", 404, 404, CloudAPIError::unknownAPIError("HTTP 404 during websocket connect to " + address)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuivenWebSocketClient client;
        if (c.refusal) {
            client.updateAccessToken(token);
            // A planted reply serves the next matching request, so it is set anew in each round,
            // right before the opening it is meant for.
            inject({{"route", "GET /devices/v2/device/*/watchlist/watch"}, {"kind", "ws-refuse"}, {"status", c.refusal}});
        }
        // The capture runs through the whole test and keeps the lines of earlier rows, so each row
        // counts from where the last one ended.
        const size_t linesBefore = logLines().size();
        auto opened = await(client.watchWatchlistUpdates(fguid(), kAcme));
        ASSERT_FALSE(opened);
        const auto* error = std::get_if<CloudAPIError>(&opened.error());
        ASSERT_TRUE(error) << describe(opened.error());
        EXPECT_EQ(*error, c.expected);
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), linesBefore + 1);
        // rfind with position 0 can match only at the very start, which makes this a prefix test;
        // the rest of the line varies.
        EXPECT_EQ(lines.back().rfind("Websocket error after ", 0), 0u) << lines.back();
        // Qt's own text, where alone the status is told.
        EXPECT_NE(lines.back().find("http status code: " + std::to_string(c.status)), std::string::npos) << lines.back();
        // The access token travels in the request header and must not turn up in the log.
        EXPECT_EQ(lines.back().find(token), std::string::npos);
    }
}

TEST_F(WebSocketOpening, QtsTextOfARefusedHandshakeCarriesTheStatus)
{
    // The form QWebSocket of Qt 6.4 reports a refusal in; the refusal tests above pin that it holds.
    EXPECT_EQ(HandshakeRefusal::status("QWebSocketPrivate::processHandshake: Unhandled http status code: 503 "
                                       "(Service Unavailable)."),
              503);
    EXPECT_EQ(HandshakeRefusal::status("Connection refused"), std::nullopt);
    // Four digits are no status: 5031 must give nothing rather than be cut to 503.
    EXPECT_EQ(HandshakeRefusal::status("Unhandled http status code: 5031 (x)."), std::nullopt);
}

TEST_F(WebSocketOpening, AFailureWithoutAnyReplyIsUrlErrorUnknownAndAnEndpointWithoutAddressBadUrl)
{
    int closedPort = 0;
    {
        // The system picks a free port for this server, and the end of the block closes it again.
        // Nothing listens there afterwards, so the connection fails before any HTTP reply could
        // exist.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    QuivenWebSocketClient client;
    // The temporary endpoint lives until the whole expression ends, and await runs the task to its
    // end within it.
    auto opened = await(client.connect(FixedEndpoint("127.0.0.1", closedPort)));
    ASSERT_FALSE(opened);
    EXPECT_EQ(std::get<URLError>(opened.error()).code, URLError::Code::unknown);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0].rfind("Websocket error after ", 0), 0u);

    // At debug level even the start of an opening is logged. The count staying at 1 below thus
    // shows that the empty host is turned down before that line is written.
    client.setMinimumLevel(QuivenWebSocketClient::LogLevel::debug);
    auto nowhere = await(client.connect(FixedEndpoint("", 1)));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(std::get<URLError>(nowhere.error()).code, URLError::Code::badURL);
    EXPECT_EQ(logLines().size(), 1u);  // nothing logged, nothing sent
}

TEST_F(WebSocketOpening, ReleaseLogsNoSuccessAndDebugLogsTheOpeningAndTheSuccess)
{
    QuivenWebSocketClient client;
    client.updateAccessToken(userToken());
    ASSERT_TRUE(await(client.watchWatchlistUpdates(fguid(), kAcme)));
    // The capture began in SetUp, so this also covers the sign-in made for the token.
    EXPECT_TRUE(logLines().empty());

    client.setMinimumLevel(QuivenWebSocketClient::LogLevel::debug);
    ASSERT_TRUE(await(client.watchWatchlistUpdates(fguid(), kAcme)));
    const auto lines = logLines();
    // The first opening left no line, so both belong to the second one, made by the same client
    // after the level changed.
    ASSERT_EQ(lines.size(), 2u);
    const std::string address = watchAddress("ws", *plain, fguid());
    EXPECT_EQ(lines[0], "Opening websocket to " + address);
    // The time taken differs from run to run, so the text before it and the text after it are
    // checked separately.
    EXPECT_EQ(lines[1].rfind("Websocket connected to " + address + " in ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("s (protocol: none)"), std::string::npos) << lines[1];
}
