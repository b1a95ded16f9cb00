// The WebSocket side of a device's watch list. A client that sends updates opens
// …/watchlist/update and sends each one as a text message holding one general-metadata telemetry
// event of that device; the service relays it to every client that watches the device on
// …/watchlist/watch, which is greeted with "HELO <clientId>" and "ACCEPT" and then receives
// "EVT <event>" frames (or "ERR <error>"). Both upgrades need the access rules of the device's
// record; the open watch channels are the "watchers" of the watch-list figures.
#pragma once

#include "sim/cloud/Context.h"
#include "sim/cloud/Reply.h"
#include "sim/cloud/Request.h"

#include <map>
#include <optional>
#include <string>

class QWebSocket;

namespace sim::cloud {

class DeviceService;
class Switches;
class WebSocketGate;

class WatchlistService {
public:
    static constexpr int kUnsupportedData = 1003;  // the close code for a message that is no event

    WatchlistService(Context& ctx, DeviceService& devices, Switches& switches)
        : ctx_(ctx), devices_(devices), switches_(switches) {}
    void install(WebSocketGate& gate);

private:
    struct Channel {
        std::string fguid, clientId;
        bool json = false;  // frames in their JSON form (the ws-json switch)
    };
    std::optional<Reply> check(const Request& request) const;
    // The switches of an accepted channel: true when ws-close closed it.
    bool applySwitches(QWebSocket* ws, const Request& request, Channel& channel);
    void acceptWatcher(QWebSocket* ws, const Request& request);
    void acceptUpdater(QWebSocket* ws, const Request& request);
    void update(QWebSocket* ws, const std::string& fguid, const std::string& sub, const std::string& message);
    bool isWatching(const std::string& clientId) const;
    void send(QWebSocket* ws, const Channel& channel, const char* status, const std::string& payload);

    Context& ctx_;
    DeviceService& devices_;
    Switches& switches_;
    std::map<QWebSocket*, Channel> watching_;
};

}  // namespace sim::cloud
