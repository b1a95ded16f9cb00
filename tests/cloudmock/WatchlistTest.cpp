// The watch-list channels through a bare QWebSocket: an update sent on …/watchlist/update reaches
// the watchers of …/watchlist/watch, anything but one event of that device closes the update
// channel with 1003, refused upgrades are real HTTP answers, and the figures count open channels.
#include "CloudTest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>

#include <memory>

using nlohmann::json;

namespace {

// The limit in milliseconds of each single wait, not of a whole test.
constexpr int kWaitMs = 5000;

// The used figure tells one update from another: a test that sends a second update passes 7 in
// place of 42.
json event(const std::string& fguid, int used = 42)
{
    return {{"evt_data",
             {{"evt_type", "DCSM_GENERAL_METADATA"},
              {"metadata", {{"pool_stats", {{"used", used}}}}},
              {"metadata_key_attrs", {{"flattenable_dict", true}}}}},
            {"device_id", fguid},
            {"ts", "2026-12-17T07:00:00.000Z"},
            {"evt_sub", "qcsn_" + fguid}};
}

// One client channel: the messages it got and how it was closed.
class Channel {
public:
    // Returns once the channel is open, closed or out of time, so a refused upgrade shows as
    // open() being false. The handlers are connected before ws_.open(), so that no early signal is
    // lost.
    Channel(const std::string& url, const std::string& token)
    {
        QNetworkRequest request(QUrl(QString::fromStdString(url)));
        request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
        QObject::connect(&ws_, &QWebSocket::textMessageReceived, [this](const QString& m) {
            messages.push_back(m.toStdString());
            loop_.quit();
        });
        QObject::connect(&ws_, &QWebSocket::connected, &loop_, &QEventLoop::quit);
        QObject::connect(&ws_, &QWebSocket::disconnected, [this] {
            closed = true;
            loop_.quit();
        });
        ws_.open(request);
        waitFor([this] { return ws_.state() == QAbstractSocket::ConnectedState || closed; });
    }
    bool open() const { return ws_.state() == QAbstractSocket::ConnectedState; }
    void send(const std::string& text) { ws_.sendTextMessage(QString::fromStdString(text)); }
    void close() { ws_.close(); }
    int closeCode() const { return ws_.closeCode(); }
    // n is the total since the channel was made, not the number still to come.
    bool waitMessages(size_t n) { return waitFor([&] { return messages.size() >= n; }); }
    bool waitClosed() { return waitFor([this] { return closed; }); }

    std::vector<std::string> messages;
    bool closed = false;

private:
    // Each signal only ends one round of the loop; the condition is then tested again, and the
    // loop goes back to waiting until it holds or the timer has fired. Events are handled for the
    // whole thread, so other channels also receive their messages during this wait.
    bool waitFor(const std::function<bool()>& done)
    {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop_, &QEventLoop::quit);
        guard.start(kWaitMs);
        while (!done() && guard.isActive())
            loop_.exec();
        return done();
    }

    QEventLoop loop_;  // before the socket, whose destruction still signals it
    QWebSocket ws_;
};

class Watchlist : public CloudTest {
protected:
    void adjust(sim::cloud::ServiceOptions& o) override
    {
        // Unlike kDevice, the second device belongs to another organisation, so bob is refused its
        // channels.
        o.scenario["devices"] = {{{"fguid", kDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}},
                                 {{"fguid", kOtherDevice}, {"publicKey", kAnyPoint}, {"org_id", kOther}}};
    }
    void SetUp() override
    {
        CloudTest::SetUp();
        bob = accessToken("bob@acme.test");
    }
    std::string path(const std::string& fguid, const std::string& side) const
    {
        // The organisation asked for is kAcme even when the device belongs to another.
        return "/devices/v2/device/" + fguid + "/watchlist/" + side + "?org_id=" + kAcme;
    }
    std::string ws(const std::string& fguid, const std::string& side) const
    {
        return "ws" + mock->apiBase().substr(4) + path(fguid, side).substr(1);
    }
    json metrics()
    {
        return http.api("GET", api("devices/v2/device/" + std::string(kDevice) + "/watchlist/metrics"), bob).json;
    }
    // The figures once they reach the wanted count of watchers (the service sees a close a
    // moment after the client does).
    json metricsWhen(int watchers)
    {
        QElapsedTimer t;
        t.start();
        json m = metrics();
        // Asks again until the count fits or the time is up. Either way the last figures are
        // returned, so a count that never fits fails in the caller's check.
        while (m["watchers"] != watchers && t.elapsed() < kWaitMs)
            m = metrics();
        return m;
    }

    std::string bob;
};

TEST_F(Watchlist, AnUpdateReachesEveryWatcherAfterTheGreeting)
{
    Channel watcher(ws(kDevice, "watch"), bob);
    // The greeting is two messages, "HELO " with the client's id and then "ACCEPT"; the first
    // update is therefore the third message.
    ASSERT_TRUE(watcher.waitMessages(2));
    ASSERT_EQ(watcher.messages[0].rfind("HELO ", 0), 0u) << watcher.messages[0];
    const std::string clientId = watcher.messages[0].substr(5);
    EXPECT_EQ(clientId.size(), 36u);
    EXPECT_EQ(watcher.messages[1], "ACCEPT");
    EXPECT_EQ(metrics(), (json{{"watchers", 1}, {"updaters", 0}}));

    Channel updater(ws(kDevice, "update"), bob);
    ASSERT_TRUE(updater.open());
    const std::string update = event(kDevice).dump();
    updater.send(update);
    // Closed straight after sending: the update still has to arrive.
    updater.close();
    ASSERT_TRUE(watcher.waitMessages(3));
    EXPECT_EQ(watcher.messages[2], "EVT " + update);
    // The updater has already closed but still counts. Once the clock has moved 61 seconds it no
    // longer does.
    EXPECT_EQ(metrics(), (json{{"watchers", 1}, {"updaters", 1}}));
    advanceClock(61);
    EXPECT_EQ(metrics()["updaters"], 0);

    // A watcher only listens: what it sends is answered with an error frame.
    watcher.send("hello");
    ASSERT_TRUE(watcher.waitMessages(4));
    EXPECT_EQ(watcher.messages[3].rfind("ERR {", 0), 0u) << watcher.messages[3];

    // Taken off the list, the watcher gets no more events; closed, it no longer counts.
    EXPECT_EQ(http.api("DELETE", api("devices/v2/device/" + std::string(kDevice) + "/watchlist/unwatch/" + clientId), bob).json,
              json(true));
    Channel second(ws(kDevice, "watch"), bob);
    ASSERT_TRUE(second.waitMessages(2));
    Channel again(ws(kDevice, "update"), bob);
    again.send(event(kDevice, 7).dump());
    // The second watcher's copy proves that the update went out, which gives meaning to the first
    // watcher still having four messages.
    ASSERT_TRUE(second.waitMessages(3));
    EXPECT_EQ(second.messages[2], "EVT " + event(kDevice, 7).dump());
    EXPECT_EQ(watcher.messages.size(), 4u);
    second.close();
    EXPECT_EQ(metricsWhen(0)["watchers"], 0);
}

TEST_F(Watchlist, AMessageThatIsNotOneEventOfTheDeviceClosesWith1003)
{
    Channel watcher(ws(kDevice, "watch"), bob);
    ASSERT_TRUE(watcher.waitMessages(2));
    json noTimestamp = event(kDevice);
    noTimestamp.erase("ts");
    // Each bad message ends its channel, so each text gets a new updater. An array holding one
    // good event is refused too: the message has to be the event itself.
    for (const std::string& text : {std::string("not json"), event(kOtherDevice).dump(), json::array({event(kDevice)}).dump(),
                                    noTimestamp.dump(), json{{"device_id", kDevice}}.dump()}) {
        Channel updater(ws(kDevice, "update"), bob);
        ASSERT_TRUE(updater.open());
        updater.send(text);
        ASSERT_TRUE(updater.waitClosed()) << text;
        EXPECT_EQ(updater.closeCode(), 1003) << text;
    }
    // Still just the greeting, so none of the refused messages was passed on.
    EXPECT_EQ(watcher.messages.size(), 2u);
}

TEST_F(Watchlist, RefusedUpgradesAreRealHttpAnswers)
{
    const uint16_t port = mock->ports().api;
    // upgradeStatus() gives the HTTP status, which a Channel cannot show: there a refusal is only
    // a socket that did not open.
    EXPECT_EQ(upgradeStatus(port, path(kDevice, "watch"), ""), 401);
    EXPECT_EQ(upgradeStatus(port, path(kDevice, "update"), "not-a-token"), 401);
    EXPECT_EQ(upgradeStatus(port, path(kOtherDevice, "watch"), bob), 403);
    EXPECT_EQ(upgradeStatus(port, "/devices/v2/device/unknown/watchlist/update", bob), 400);
    // The good case, 101 for switching protocols, shows that the refusals above do not come from
    // the way the helper asks.
    EXPECT_EQ(upgradeStatus(port, path(kDevice, "update"), bob), 101);
    Channel refused(ws(kDevice, "watch"), accessToken("carol@other.test"));
    EXPECT_FALSE(refused.open());
}

TEST_F(Watchlist, SwitchesCloseChannelsAndSendJsonFrames)
{
    // The switch names the watch route alone, so the updater below still sends its event as plain
    // JSON while the watcher gets each frame as an array.
    control({{"op", "inject"}, {"route", "GET /devices/v2/device/*/watchlist/watch"}, {"kind", "ws-json"}});
    Channel watcher(ws(kDevice, "watch"), bob);
    ASSERT_TRUE(watcher.waitMessages(2));
    EXPECT_EQ(json::parse(watcher.messages[0])[0], "HELO");
    EXPECT_EQ(watcher.messages[1], R"(["ACCEPT"])");
    Channel updater(ws(kDevice, "update"), bob);
    updater.send(event(kDevice).dump());
    ASSERT_TRUE(watcher.waitMessages(3));
    EXPECT_EQ(json::parse(watcher.messages[2]), (json{"EVT", event(kDevice)}));

    control({{"op", "inject"}, {"route", "/devices/v2/device/*/watchlist/update"}, {"kind", "ws-close"}, {"code", 1011}});
    Channel closed(ws(kDevice, "update"), bob);
    // The close may come after the upgrade has succeeded, so the test waits for it instead of
    // checking open().
    ASSERT_TRUE(closed.waitClosed());
    EXPECT_EQ(closed.closeCode(), 1011);
}

}  // namespace
