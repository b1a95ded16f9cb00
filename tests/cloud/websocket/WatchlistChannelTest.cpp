// A device's watch-list channels end to end: an update sent as the status application sends it
// reaches a watcher after its greeting, in text and in JSON form; pings, typed receives, data
// messages, and a watcher taken off the list.
#include "WebSocketTest.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include "cloud/api/QuivenAPIClient.h"
#include "cloud/models/DeviceWatchlistMetricsDTO.h"
#include "cloud/websocket/QuivenWebSocketClient.h"
#include "telemetryevents/DCSMVorcastEvent.h"

using Json = nlohmann::json;
using namespace quiven;

namespace {

constexpr int kWaitMs = 10000;

// Calls differ only in the device and in used, so a test can compare the received event field by
// field. The time has a fraction, .250, to show that milliseconds survive the trip.
DCSMVorcastEvent poolStatistics(const std::string& fguid, int used)
{
    return DCSMVorcastEvent({.deviceID = fguid, .ts = *fromRfc3339("2026-12-17T07:00:00.250Z"), .eventSubject = "qcsn_" + fguid},
                            DCSMVCData(JSONValue::object({{"pool_stats", JSONValue::object({{"used", used}, {"size", 1000}})}}),
                                       DCSMVCData::MetadataKeyAttributes{true}));
}

std::string failureOf(const auto& result)
{
    return result ? "none" : describe(result.error());
}

class WatchlistChannel : public WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        token = userToken();
    }

    // A watcher past its greeting: its client id.
    std::string greet(QuivenWebSocketConnection& watcher)
    {
        // Has to be the first reader of the channel, as it takes the next two messages to be HELO
        // and ACCEPT, in that order. An empty id means that one of them didn't come or the first
        // was of another kind.
        auto helo = await(watcher.receiveWatchlistChannelFrame());
        EXPECT_TRUE(helo) << failureOf(helo);
        auto accept = await(watcher.receiveWatchlistChannelFrame());
        EXPECT_TRUE(accept) << failureOf(accept);
        if (!helo || !accept || helo->kind() != DeviceWatchlistChannelFrame::Kind::helo)
            return "";
        EXPECT_EQ(accept->kind(), DeviceWatchlistChannelFrame::Kind::accept);
        return *helo->heloText();
    }

    // Opens a watcher's channel, not yet greeted. On failure the test is marked as failed and the
    // result is empty, so callers assert it before use. The client ends here while the caller goes
    // on with the connection.
    std::optional<QuivenWebSocketConnection> watch()
    {
        QuivenWebSocketClient client;
        client.updateAccessToken(token);
        auto opened = await(client.watchWatchlistUpdates(fguid(), kAcme));
        EXPECT_TRUE(opened) << failureOf(opened);
        return opened ? std::optional(*opened) : std::nullopt;
    }

    // What the status application does for each update: open, send one event, close with 1000.
    void sendUpdate(int used)
    {
        QuivenWebSocketClient client;
        client.updateAccessToken(token);
        auto sender = await(client.sendWatchlistUpdates(fguid(), kAcme));
        ASSERT_TRUE(sender) << failureOf(sender);
        auto sent = await(sender->sendWatchlistUpdatePayload(poolStatistics(fguid(), used)));
        EXPECT_TRUE(sent) << failureOf(sent);
        sender->close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
    }

    // The service's log entry of the end of a channel whose target holds the text, once it came.
    std::optional<Json> closeLogged(const std::string& targetPart)
    {
        // Looks again and again, since the entry may come some time after the close. Entries read
        // on the way are used up for later looks.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kWaitMs) {
            for (auto& e : logged(*plain))
                if (e["method"] == "CLOSE" && e["target"].get<std::string>().find(targetPart) != std::string::npos)
                    return e;
            // Lets Qt handle waiting events, for at most 50 ms a turn; sleeping instead would hold
            // up whatever depends on this event loop.
            QEventLoop().processEvents(QEventLoop::AllEvents, 50);
        }
        return std::nullopt;
    }

    std::string token;
};

}  // namespace

TEST_F(WatchlistChannel, AnUpdateReachesTheWatcherAsEvtAfterHeloAndAcceptInEitherForm)
{
    // The text form comes first because the switch to JSON isn't taken back inside the loop.
    for (const bool jsonForm : {false, true}) {
        SCOPED_TRACE(jsonForm ? "JSON form" : "text form");
        if (jsonForm)
            inject({{"route", "GET /devices/v2/device/*/watchlist/watch"}, {"kind", "ws-json"}});
        auto watcher = watch();
        ASSERT_TRUE(watcher);
        EXPECT_EQ(greet(*watcher).size(), 36u);

        sendUpdate(42);
        auto frame = await(watcher->receiveWatchlistChannelFrame());
        ASSERT_TRUE(frame) << failureOf(frame);
        ASSERT_EQ(frame->kind(), DeviceWatchlistChannelFrame::Kind::evt);
        // Null when the decoder chose another event type, which the assertion reports before the
        // fields are read.
        const auto event = std::dynamic_pointer_cast<DCSMVorcastEvent>(*frame->event());
        ASSERT_TRUE(event);
        EXPECT_EQ(event->deviceID, fguid());
        EXPECT_EQ(event->ts, *fromRfc3339("2026-12-17T07:00:00.250Z"));
        EXPECT_EQ(event->eventData.metadata(),
                  JSONValue::object({{"pool_stats", JSONValue::object({{"used", 42}, {"size", 1000}})}}));

        // The sender's channel was opened with the signed-in token and closed with 1000, no reason.
        const auto closed = closeLogged("/watchlist/update");
        ASSERT_TRUE(closed);
        EXPECT_EQ((*closed)["status"], 1000);
        EXPECT_EQ((*closed)["body"], "");
        watcher->close(QuivenWebSocketConnection::kNormalClosure, std::nullopt);
        // Waits until the service has seen the watcher leave, so the next round starts without it.
        ASSERT_TRUE(closeLogged("/watchlist/watch"));
    }
}

TEST_F(WatchlistChannel, TheUpdateChannelOpensWithTheAccessTokenOfTheSignIn)
{
    sendUpdate(7);
    ASSERT_TRUE(closeLogged("/watchlist/update"));
    // closeLogged read the log; look again from the start of the test.
    SetUp();
    sendUpdate(8);
    std::optional<Json> upgrade;
    QElapsedTimer t;
    t.start();
    // closeLogged looks for CLOSE entries, so the upgrade gets a loop of its own. A GET answered
    // 101 (Switching Protocols) is the request that opened a channel; with several in one batch
    // the last is kept.
    while (!upgrade && t.elapsed() < kWaitMs) {
        for (auto& e : logged(*plain))
            if (e["method"] == "GET" && e["status"] == 101)
                upgrade = e;
        QEventLoop().processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(upgrade);
    EXPECT_EQ((*upgrade)["target"], "/devices/v2/device/" + fguid() + "/watchlist/update?org_id=" + kAcme);
    EXPECT_EQ((*upgrade)["headers"].value("authorization", ""), "Bearer " + token);
}

TEST_F(WatchlistChannel, ARemovedWatcherGetsNoMoreEventsWhileItsChannelAnswersPings)
{
    auto removed = watch();
    ASSERT_TRUE(removed);
    const std::string id = greet(*removed);
    auto pinged = await(removed->ping());
    EXPECT_TRUE(pinged) << failureOf(pinged);

    QuivenAPIClient api;
    api.updateAccessToken(token);
    auto gone = await(api.removeWatcher(fguid(), id, kAcme));
    ASSERT_TRUE(gone);
    EXPECT_TRUE(*gone);

    // A second watcher as a counter-check: once it has the event, the update has been handed out,
    // and silence towards the removed one means something.
    auto still = watch();
    ASSERT_TRUE(still);
    greet(*still);
    sendUpdate(43);
    auto event = await(still->receiveWatchlistChannelFrame());
    ASSERT_TRUE(event) << failureOf(event);
    EXPECT_EQ(event->kind(), DeviceWatchlistChannelFrame::Kind::evt);

    // The service answers a watcher's message with ERR; an event for it would have come first.
    ASSERT_TRUE(await(removed->send(QuivenWebSocketMessage::string("hello"))));
    auto next = await(removed->receiveWatchlistChannelFrame());
    ASSERT_TRUE(next) << failureOf(next);
    EXPECT_EQ(next->kind(), DeviceWatchlistChannelFrame::Kind::err);
    pinged = await(removed->ping());
    EXPECT_TRUE(pinged) << failureOf(pinged);

    auto metrics = await(api.retrieveMetrics(fguid(), kAcme));
    ASSERT_TRUE(metrics);
    // Two watchers joined and one was taken off, 2 - 1 = 1, although both channels are still open.
    EXPECT_EQ(metrics->watchers, 1);
}

TEST_F(WatchlistChannel, ATypedReceiveOfAMismatchedMessageIsDecodeFailedWhileTheFrameDecoderReadsIt)
{
    inject({{"route", "GET /devices/v2/device/*/watchlist/watch"}, {"kind", "ws-json"}});
    auto watcher = watch();
    ASSERT_TRUE(watcher);
    // Takes the first message, HELO, which is no metrics object. The failed decode uses the
    // message up but leaves the channel open, so the next receive gives ACCEPT.
    auto typed = await(watcher->receive(QuivenWebSocketConnection::jsonDecoder<DeviceWatchlistMetricsDTO>()));
    ASSERT_FALSE(typed);
    EXPECT_EQ(std::get<CloudAPIError>(typed.error()), CloudAPIError::decodeFailed());
    auto frame = await(watcher->receiveWatchlistChannelFrame());  // ["ACCEPT"]
    ASSERT_TRUE(frame) << failureOf(frame);
    EXPECT_EQ(frame->kind(), DeviceWatchlistChannelFrame::Kind::accept);

    auto raw = await(watcher->send(QuivenWebSocketMessage::string("hi")));
    ASSERT_TRUE(raw);
    // A receive without a decoder hands over the message as text; its first array element is the
    // tag.
    auto err = await(watcher->receive());  // ["ERR", {...}] as it came
    ASSERT_TRUE(err) << failureOf(err);
    EXPECT_EQ(err->kind, QuivenWebSocketMessage::Kind::string);
    EXPECT_EQ(Json::parse(err->content)[0], "ERR");
}

TEST_F(WatchlistChannel, DataSendsBytesThatAreNotUtf8WhereTextRefusesThem)
{
    QuivenWebSocketClient client;
    client.updateAccessToken(token);
    auto sender = await(client.sendWatchlistUpdates(fguid(), kAcme));
    ASSERT_TRUE(sender) << failureOf(sender);
    // The bytes are 22 63 61 66 E9 22. In UTF-8, E9 opens a sequence of three and needs two
    // continuation bytes, but the closing quote, 22, follows, so the text is invalid.
    const QuivenWebSocketConnection::JSONEncoder latin1 = [] {
        return QuivenWebSocketConnection::Result<std::string>("\"caf\xe9\"");
    };

    // The same encoder result fails or passes by the chosen form alone: text messages must be
    // UTF-8 under the WebSocket protocol, while data messages may hold any bytes.
    auto asText = await(sender->send(latin1, WebSocketJSONEncoding::string));
    ASSERT_FALSE(asText);
    EXPECT_EQ(std::get<CloudAPIError>(asText.error()),
              CloudAPIError::invalidBody("Failed to encode websocket JSON message as UTF-8 text."));
    auto stillOpen = await(sender->ping());  // nothing went out
    EXPECT_TRUE(stillOpen) << failureOf(stillOpen);

    auto asData = await(sender->send(latin1, WebSocketJSONEncoding::data));
    EXPECT_TRUE(asData) << failureOf(asData);
    // The service takes only text events on this channel and closes it on a data message.
    auto ended = await(sender->receive());
    ASSERT_FALSE(ended);
    const auto* channel = std::get_if<WebSocketTaskError>(&ended.error());
    ASSERT_TRUE(channel) << describe(ended.error());
    // 1003 is the protocol's code for a type of data the endpoint can't accept; it is seen here
    // and, below, in the service's log.
    EXPECT_EQ(channel->closeCode, 1003);
    const auto closed = closeLogged("/watchlist/update");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["status"], 1003);
}

TEST_F(WatchlistChannel, AMessageLargerThanTheChannelTakesClosesItWith1009)
{
    // 20 << 20 is 20,971,520 bytes, or 20 MiB, and so above the limit of 16 MiB (16,777,216). The
    // switch is set before the channel opens.
    inject({{"route", "GET /devices/v2/device/*/watchlist/watch"}, {"kind", "ws-large"}, {"bytes", 20 << 20}});
    auto watcher = watch();
    ASSERT_TRUE(watcher);
    // The greeting still arrives, so the large message is the third on the channel and the one the
    // next receive meets.
    EXPECT_FALSE(greet(*watcher).empty());
    auto large = await(watcher->receive());
    ASSERT_FALSE(large) << "a message of " << large->content.size() << " bytes was taken";
    const auto* channel = std::get_if<WebSocketTaskError>(&large.error());
    ASSERT_TRUE(channel) << describe(large.error());
    // 1009 is the protocol's code for a message too big to process. The description must name the
    // limit as well, so another limit needs a change here too.
    EXPECT_EQ(channel->closeCode, 1009);
    EXPECT_NE(channel->description.find("larger than 16 MiB"), std::string::npos) << channel->description;
}
