// The mock cloud service in process: started on a thread of its own with a Qt event loop, so a
// test (or the daemon's main) may block while it serves. Everything that touches the service
// goes through run(), which executes on that thread.
#pragma once

#include "sim/cloud/ServiceOptions.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QObject;
class QThread;

namespace sim::cloud {

class Service;

class CloudMock {
public:
    struct Ports {
        uint16_t auth = 0, api = 0, storage = 0;
    };

    static std::expected<std::unique_ptr<CloudMock>, std::string> start(ServiceOptions options);
    ~CloudMock();

    const Ports& ports() const { return ports_; }
    // "http://127.0.0.1:<port>/" (https with tls) of the sign-in, API and storage listeners.
    const std::string& authBase() const { return authBase_; }
    const std::string& apiBase() const { return apiBase_; }
    const std::string& storageBase() const { return storageBase_; }
    // A control command (the daemon's commands, as JSON {op, ...}); {"error"} when it fails.
    nlohmann::json control(const nlohmann::json& request);
    // Runs fn on the service's thread and waits for it: routes and WebSocket routes of other
    // parts, a look at the state.
    void run(const std::function<void(Service&)>& fn);

    // Until the command `stop` (or requestStop).
    void waitForStop();
    void requestStop();

private:
    CloudMock() = default;

    std::unique_ptr<QThread> thread_;
    QObject* anchor_ = nullptr;  // lives on the thread; calls are queued to it
    Service* service_ = nullptr;
    Ports ports_;
    std::string authBase_, apiBase_, storageBase_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
};

}  // namespace sim::cloud
