// The frame of the service: unknown routes, oversized and unreadable bodies (and serving goes on),
// the switches by route and count, the WebSocket front, and TLS.
#include "CloudTest.h"
#include "sim/cloud/Service.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebSocket>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

using nlohmann::json;

namespace {

using Frame = CloudTest;

// Opens a WebSocket, sends one text and returns the answer ("" when the upgrade fails).
std::string echo(const std::string& url, const std::string& token)
{
    QWebSocket ws;
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    if (!token.empty())
        request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    std::string got;
    QEventLoop loop;
    // The text can go out only once the upgrade has succeeded. The handlers are all in place
    // before open(), so no signal is missed.
    QObject::connect(&ws, &QWebSocket::connected, [&] { ws.sendTextMessage("ping"); });
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& m) {
        got = m.toStdString();
        loop.quit();
    });
    // A refused upgrade never brings a message, so the end of the connection and an error must
    // also leave the loop; got is then still empty.
    QObject::connect(&ws, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    // QWebSocket has both a getter and a signal called error, and qOverload picks the signal.
    QObject::connect(&ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, &QEventLoop::quit);
    ws.open(request);
    loop.exec();
    return got;
}

}  // namespace

TEST_F(Frame, UnknownRoutesOversizedAndUnreadableBodies)
{
    auto unknown = http.get(api("nothing/here"));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json, json({{"detail", "Not Found"}}));
    EXPECT_EQ(http.get(auth("account/v2/qca/user/x")).status, 404);  // routes belong to their listener

    // 2 << 20 is 2097152 bytes, or 2 MiB.
    std::string big(2 << 20, 'x');
    const std::string enroll = api("account/v2/qca/org/enroll/big@new.test");
    for (int round = 0; round < 2; ++round) {
        auto tooLarge = http.send("POST", enroll, big, {{"Content-Type", "application/json"}});
        EXPECT_EQ(tooLarge.status, 413) << round;
        EXPECT_EQ(tooLarge.json, json({{"detail", "Request body too large"}}));
        // Serving goes on; the second round's body travels on a connection the front passed on.
        EXPECT_EQ(http.get(auth("v1/oidc/verification_keys")).status, 200);
        EXPECT_EQ(http.get(api("static/cover/" + std::string(kProject) + ".svg")).status, 200);
    }
    // The cover's PNG forms: a small one and one whose header names 5000 x 5000.
    const auto pngSize = [](const std::string& body) {
        // Reads four bytes, highest first. The cast to uint8_t keeps a byte above 7F from turning
        // negative: 00 00 13 88 gives 4864 + 136 = 5000.
        const auto be = [&](size_t at) {
            return uint32_t(uint8_t(body[at])) << 24 | uint32_t(uint8_t(body[at + 1])) << 16 |
                   uint32_t(uint8_t(body[at + 2])) << 8 | uint32_t(uint8_t(body[at + 3]));
        };
        // In a PNG the width is at byte 16 and the height at byte 20, behind the signature and the
        // head of the first chunk, so more than 24 bytes must be there. A body that is too short
        // or is no PNG gives 0 x 0, which matches neither expected size.
        return body.size() > 24 && body.compare(1, 3, "PNG") == 0 ? std::pair(be(16), be(20)) : std::pair(0u, 0u);
    };
    auto png = http.get(api("static/cover/" + std::string(kProject) + ".png"));
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(pngSize(png.body), std::pair(128u, 128u));
    auto large = http.get(api("static/cover/" + std::string(kProject) + "-large.png"));
    EXPECT_EQ(large.status, 200);
    EXPECT_EQ(pngSize(large.body), std::pair(5000u, 5000u));
    // The image claims 25 million pixels, yet the file must stay below 1 MiB.
    EXPECT_LT(large.body.size(), size_t(1) << 20);
    EXPECT_EQ(http.get(api("static/cover/e0000000-0000-4000-8000-00000000000e.png")).status, 404);
    EXPECT_EQ(http.get(api("static/cover/" + std::string(kProject) + ".gif")).status, 404);
    // The JSON breaks off inside an array, so this is refused for its form, with 422, and not for
    // its size.
    auto unreadable = http.send("POST", enroll, "{\"password\": [", {{"Content-Type", "application/json"}});
    EXPECT_EQ(unreadable.status, 422);
    EXPECT_EQ(unreadable.json["detail"][0]["type"], "value_error.jsondecode");
    EXPECT_EQ(signIn("bob@acme.test").value("token_type", ""), "Bearer");
    auto log = control({{"op", "log"}})["entries"];
    ASSERT_FALSE(log.empty());
    // The log starts with the oldest entry: the test's first request was the unknown route on the
    // api listener, and bob signed in only at the end.
    EXPECT_EQ(log[0]["status"], 404);
    EXPECT_EQ(log[0]["listener"], "api");
}

TEST_F(Frame, SwitchesByRouteAndCount)
{
    // The token is fetched before a switch is set, so the switches meet only the requests meant
    // for them.
    std::string bob = accessToken("bob@acme.test");
    const std::string me = api("account/v2/qca/user/bob@acme.test");
    // Takes the switch by value, so "op" is added to a copy and the const cases stay unchanged.
    auto add = [&](json s) {
        s["op"] = "inject";
        auto r = control(s);
        EXPECT_FALSE(r.contains("error")) << r.dump();
    };
    struct Case {
        const char* name;
        json sw;
        std::function<void(const HttpResult&)> check;
    };
    const Case cases[] = {
        {"status", {{"route", "GET /account/v2/qca/user/*"}, {"kind", "status"}, {"status", 400}, {"error_class", "UserDNEError"}},
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 400);
             EXPECT_EQ(r.errorClass(), "UserDNEError");
         }},
        {"raw", {{"route", "/account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 503}, {"body", "down"}},
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 503);
             EXPECT_EQ(r.contentType, "text/plain");
             EXPECT_EQ(r.body, "down");
         }},
        {"created", {{"route", "GET /account/v2/qca/user/bob@acme.test"}, {"kind", "created"}},
         [](const HttpResult& r) {
             // This switch changes only the status: the body is still bob's record.
             EXPECT_EQ(r.status, 201);
             EXPECT_EQ(r.json["email"], "bob@acme.test");
         }},
        {"redirect", {{"route", "GET /account/v2/qca/user/*"}, {"kind", "redirect"}, {"location", "http://127.0.0.1:1/x"}},
         [](const HttpResult& r) {
             // The redirect can be seen because Http::send() does not follow it.
             EXPECT_EQ(r.status, 302);
             EXPECT_EQ(r.header("Location"), "http://127.0.0.1:1/x");
         }},
        {"drop", {{"route", "GET /account/v2/qca/user/*"}, {"kind", "drop"}, {"count", 2}},  // the client resends once
         [](const HttpResult& r) {
             // The count of 2 covers the request and its resend. With a count of 1 the resend
             // would reach the service and get an answer, and the status would not be 0.
             EXPECT_EQ(r.status, 0);
             EXPECT_NE(r.error, QNetworkReply::NoError);
         }},
    };
    for (const auto& c : cases) {
        add(c.sw);
        SCOPED_TRACE(c.name);
        // The first request uses the switch up, and the second must reach the real route again. A
        // switch without a count is good for one request, so the cases do not disturb each other.
        c.check(http.api("GET", me, bob));
        EXPECT_EQ(http.api("GET", me, bob).status, 200) << "a switch counts its requests";
    }
    add({{"route", "GET /account/v2/qca/user/*"}, {"kind", "hang"}});
    // Only the limit of 300 ms ends this request. No status line has come by then, so the status
    // is 0 and the error is that of a cancelled operation.
    auto hung = http.send("GET", me, {}, {{"Authorization", "Bearer " + bob}}, 300);
    EXPECT_EQ(hung.status, 0);
    EXPECT_EQ(hung.error, QNetworkReply::OperationCanceledError);
    add({{"route", "GET /account/v2/qca/user/*"}, {"kind", "delay"}, {"ms", 200}});
    QElapsedTimer t;
    // Started after the switch is set, so the time measured is that of the delayed request alone.
    t.start();
    EXPECT_EQ(http.api("GET", me, bob).status, 200);
    EXPECT_GE(t.elapsed(), 200);
    // A count of -1 does not run out after one request as the default does; the switch holds until
    // it is cleared below.
    add({{"route", "GET /account/v2/qca/user/*"}, {"kind", "status"}, {"status", 500}, {"count", -1}});
    EXPECT_EQ(http.api("GET", me, bob).status, 500);
    EXPECT_EQ(http.api("GET", me, bob).status, 500);
    control({{"op", "inject"}, {"clear", true}});
    EXPECT_EQ(http.api("GET", me, bob).status, 200);
    EXPECT_TRUE(control({{"op", "inject"}, {"route", "/x"}, {"kind", "nonsense"}}).contains("error"));
}

TEST_F(Frame, TheWebSocketFrontChecksUpgrades)
{
    // Adds a route for this test on the running service, before a client asks for it. The first
    // callback decides on the upgrade, where a reply refuses it and nullopt lets it through; the
    // second takes over the opened socket.
    mock->run([](sim::cloud::Service& s) {
        auto& tokens = s.context().tokens;
        s.listener(sim::cloud::Listener::Api)
            .gate()
            .add(
                "/ws/{name}",
                [&tokens](const sim::cloud::Request& r) -> std::optional<sim::cloud::Reply> {
                    auto who = tokens.caller(r);
                    if (!who)
                        return sim::cloud::Reply::detail(401, who.error());
                    return std::nullopt;
                },
                [](QWebSocket* ws, const sim::cloud::Request&) {
                    // With ws as the context object, the connection ends together with the socket
                    // that the lambda captures.
                    QObject::connect(ws, &QWebSocket::textMessageReceived, ws,
                                     [ws](const QString& m) { ws->sendTextMessage("echo " + m); });
                    // Deletion waits for the event loop, because the socket is still emitting this
                    // signal when the handler runs.
                    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
                });
    });
    std::string ws = "ws" + mock->apiBase().substr(4) + "ws/echo";
    std::string bob = accessToken("bob@acme.test");
    EXPECT_EQ(echo(ws, bob), "echo ping");
    EXPECT_EQ(echo(ws, ""), "");
    // The token is good this time, so the refusal can only come from the switch.
    control({{"op", "inject"}, {"route", "/ws/*"}, {"kind", "ws-refuse"}});
    EXPECT_EQ(echo(ws, bob), "");
    EXPECT_EQ(echo("ws" + mock->apiBase().substr(4) + "nowhere", bob), "");
    std::vector<int> statuses;
    const json log = control({{"op", "log"}});
    // Signing in and other requests are in the same log, so only the upgrade attempts are picked
    // out.
    for (const auto& e : log["entries"])
        if (e["method"] == "GET" && (e["target"].get<std::string>().find("/ws/") == 0 || e["target"] == "/nowhere"))
            statuses.push_back(e["status"]);  // the upgrades; the accepted channel's end is a "CLOSE" entry
    // In order: accepted, no token, refused by the switch, unknown path.
    EXPECT_EQ(statuses, (std::vector<int>{101, 401, 403, 404}));
}

TEST(FrameTls, ServesOverTlsWithItsOwnCa)
{
    QTemporaryDir dir;
    sim::cloud::ServiceOptions o;
    o.tls = true;
    o.caFile = dir.filePath("ca.pem").toStdString();
    auto mock = sim::cloud::CloudMock::start(o);
    ASSERT_TRUE(mock) << mock.error();
    // rfind() with position 0 tests for a prefix. The port is left open.
    EXPECT_EQ((*mock)->authBase().rfind("https://127.0.0.1:", 0), 0u);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the default list, so the client trusts the service's CA alone. The file is
    // read right here, so it must have been written by the time start() returns.
    tls.setCaCertificates(QSslCertificate::fromPath(dir.filePath("ca.pem")));
    Http http(tls);
    auto r = http.get((*mock)->authBase() + "v1/oidc/verification_keys");
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.json["keys"].size(), 1u);
    // Without that configuration the client has only the system's authorities, which do not know
    // this CA, and the handshake fails.
    Http untrusting;
    EXPECT_EQ(untrusting.get((*mock)->authBase() + "v1/oidc/verification_keys").error, QNetworkReply::SslHandshakeFailedError);
    // The certificate new connections are shown is the run's choice, by name.
    EXPECT_EQ((*mock)->control({{"op", "tls"}})["certificate"], "good");
    EXPECT_EQ((*mock)->control({{"op", "tls"}, {"certificate", "self-signed"}})["error"],
              "no certificate \"self-signed\": good, other-ca, expired or wrong-host");
    EXPECT_EQ((*mock)->control({{"op", "tls"}, {"certificate", "expired"}})["certificate"], "expired");
    // A new client is needed: the earlier one could reuse a connection whose handshake was done
    // with the good certificate.
    EXPECT_EQ(Http(tls).get((*mock)->authBase() + "v1/oidc/verification_keys").error, QNetworkReply::SslHandshakeFailedError);
}
