/*
 * Relays device events from updater sockets to the sockets watching the same device. The gate
 * calls check before an upgrade and acceptWatcher or acceptUpdater after it; each text message of
 * an updater then goes through update, which validates it, records the updater and sends it on. A
 * watcher is held twice: in watching_ by socket and in the shared ctx_.state.watchers by client
 * id. The second entry can disappear while the socket stays open, so update asks isWatching before
 * it sends.
 */
#include "sim/cloud/WatchlistService.h"
#include "platform/jsondepth/JsonDepth.h"

#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceService.h"
#include "sim/cloud/State.h"
#include "sim/cloud/Switches.h"
#include "sim/cloud/TokenService.h"
#include "sim/cloud/WebSocketGate.h"

#include "telemetryevents/DCSMVorcastEvent.h"

#include <QWebSocket>

#include <algorithm>

namespace sim::cloud {

namespace {

// Split at the slashes, the parts before the fguid are "devices", "v2" and "device", which is why
// pathDevice reads index 3.
const std::string kWatchPath = "/devices/v2/device/{fguid}/watchlist/watch";
const std::string kUpdatePath = "/devices/v2/device/{fguid}/watchlist/update";

// The fguid segment of a watch-list path.
std::string pathDevice(const Request& r) { return r.segments.size() > 3 ? r.segments[3] : std::string(); }

// True when the text is one general-metadata event of the device: what a watcher can decode.
bool isEventOf(const std::string& text, const std::string& fguid)
{
    const auto doc = platform::jsondepth::parseJson<quiven::json::Value>(text);
    if (!doc)
        return false;
    // Valid JSON is not enough: it must decode as an event, and the device named inside must be
    // the one in the path, so an updater cannot post events for another device.
    auto event = quiven::DCSMVorcastEvent::decode(quiven::json::Node{*doc, "$"});
    return event && (*event)->deviceID == fguid;
}

}  // namespace

// The handlers capture this, so the service must live as long as the gate can call them.
void WatchlistService::install(WebSocketGate& gate)
{
    auto check = [this](const Request& r) { return this->check(r); };
    gate.add(kWatchPath, check, [this](QWebSocket* ws, const Request& r) { acceptWatcher(ws, r); });
    gate.add(kUpdatePath, check, [this](QWebSocket* ws, const Request& r) { acceptUpdater(ws, r); });
}

// Returns the reply that refuses the upgrade, or nullopt to let it go on. The Call is put together
// by hand because DeviceService::target takes one; the caller is filled in first, as the access
// rules depend on who asks.
std::optional<Reply> WatchlistService::check(const Request& request) const
{
    Call call{request, {{"fguid", pathDevice(request)}}, std::nullopt};
    auto who = ctx_.tokens.caller(request);
    if (!who) {
        Reply denied = Reply::detail(401, who.error());
        denied.headers.push_back({"WWW-Authenticate", "Bearer"});
        return denied;
    }
    call.caller = std::move(*who);
    auto device = devices_.target(call, true);
    if (!device)
        return device.error();
    return std::nullopt;
}

// Must run before the channel is copied into watching_ or used to send, since it sets the frame
// form. Both switches are looked up, so a channel can take ws-json and still be closed by
// ws-close.
bool WatchlistService::applySwitches(QWebSocket* ws, const Request& request, Channel& channel)
{
    if (auto s = switches_.take("GET", request.path(), {"ws-json"}))
        channel.json = true;
    // A switch without a code closes with 1000, the normal closure.
    if (auto s = switches_.take("GET", request.path(), {"ws-close"})) {
        // Closed once the handshake's own processing has finished with the socket.
        const auto code = static_cast<QWebSocketProtocol::CloseCode>(s->code ? s->code : 1000);
        // With ws as the context object, the queued call is dropped if the socket is deleted
        // first.
        QMetaObject::invokeMethod(ws, [ws, code] { ws->close(code); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void WatchlistService::acceptWatcher(QWebSocket* ws, const Request& request)
{
    // Each connection gets its own id, so one client that opens two watch channels counts as two
    // watchers.
    Channel channel{pathDevice(request), State::newId(), false};
    // Connected before the switches are applied, so a socket that ws-close ends is released too.
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    if (applySwitches(ws, request, channel))
        return;
    watching_[ws] = channel;
    ctx_.state.watchers.push_back({channel.fguid, channel.clientId, false, ctx_.clock.now()});
    // Removes both records of the watcher. The socket is still alive here because deleteLater
    // waits for the event loop, and an entry already taken off the shared list is simply not
    // found.
    QObject::connect(ws, &QWebSocket::disconnected, ws, [this, ws] {
        auto it = watching_.find(ws);
        if (it == watching_.end())
            return;
        const std::string id = it->second.clientId;
        // The updater test matters because an updater's clientId holds a subject, not a channel
        // id.
        std::erase_if(ctx_.state.watchers, [&](const Watcher& w) { return !w.updater && w.clientId == id; });
        watching_.erase(it);
    });
    // A watch channel only receives: whatever its client sends is answered with an error frame.
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, ws](const QString&) {
        send(ws, watching_[ws], "ERR", Reply::error(400, "AccessDeniedError").body);
    });
    send(ws, channel, "HELO", channel.clientId);
    send(ws, channel, "ACCEPT", "");
    // Sends one frame of s->bytes characters with no status word in front; each "x" is one byte in
    // UTF-8.
    if (auto s = switches_.take("GET", request.path(), {"ws-large"}))
        ws->sendTextMessage(QString(qsizetype(s->bytes), QLatin1Char('x')));
}

void WatchlistService::acceptUpdater(QWebSocket* ws, const Request& request)
{
    // An updater gets no client id and is never put in watching_; this channel exists only for
    // applySwitches.
    Channel channel{pathDevice(request), "", false};
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    // The gate passes on only the request, so the caller is worked out again to get its subject.
    // The token can have expired since check ran, and then the channel closes with a policy
    // violation.
    auto who = ctx_.tokens.caller(request);
    if (!who) {
        QMetaObject::invokeMethod(ws, [ws] { ws->close(QWebSocketProtocol::CloseCodePolicyViolated); }, Qt::QueuedConnection);
        return;
    }
    if (applySwitches(ws, request, channel))
        return;
    const std::string fguid = channel.fguid, sub = who->sub;
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws,
                     [this, ws, fguid, sub](const QString& m) { update(ws, fguid, sub, m.toStdString()); });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, ws,
                     [ws](const QByteArray&) { ws->close(static_cast<QWebSocketProtocol::CloseCode>(kUnsupportedData)); });
}

void WatchlistService::update(QWebSocket* ws, const std::string& fguid, const std::string& sub, const std::string& message)
{
    // One bad message ends the whole channel, and nothing of it is recorded or relayed.
    if (!isEventOf(message, fguid)) {
        ws->close(static_cast<QWebSocketProtocol::CloseCode>(kUnsupportedData));
        return;
    }
    // An updater is the signed-in caller, so one that reconnects for every update counts once.
    const int64_t now = ctx_.clock.now();
    // The entry is keyed by device and subject together: a user who updates two devices has two
    // entries, each with its own lastSeen.
    auto& list = ctx_.state.watchers;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Watcher& w) { return w.updater && w.fguid == fguid && w.clientId == sub; });
    if (it == list.end())
        list.push_back({fguid, sub, true, now});
    else
        it->lastSeen = now;
    // Watchers get the text as it was received, not a re-encoded event.
    for (auto& [watcher, channel] : watching_)
        if (channel.fguid == fguid && isWatching(channel.clientId))
            send(watcher, channel, "EVT", message);
}

bool WatchlistService::isWatching(const std::string& clientId) const
{
    // DELETE …/watchlist/unwatch/{clientId} takes a watcher off the list; its channel gets no more events.
    return std::any_of(ctx_.state.watchers.begin(), ctx_.state.watchers.end(),
                       [&](const Watcher& w) { return !w.updater && w.clientId == clientId; });
}

// Builds one frame in the channel's form. The plain form is "EVT {...}" and the JSON form
// ["EVT",{...}]; an empty payload leaves just the status, "ACCEPT" or ["ACCEPT"].
void WatchlistService::send(QWebSocket* ws, const Channel& channel, const char* status, const std::string& payload)
{
    std::string frame;
    if (channel.json) {
        nlohmann::json f = nlohmann::json::array({status});
        // The client id of HELO is kept as a string without parsing, since an id of digits alone
        // would turn into a number. Other payloads are embedded as JSON, or as a string when they
        // do not parse.
        if (!payload.empty())
            f.push_back(std::string(status) == "HELO"
                            ? nlohmann::json(payload)
                            : platform::jsondepth::parseJson(payload).value_or(nlohmann::json(payload)));
        frame = f.dump();
    } else {
        frame = payload.empty() ? std::string(status) : std::string(status) + " " + payload;
    }
    ws->sendTextMessage(QString::fromStdString(frame));
}

}  // namespace sim::cloud
