// How a run of the mock cloud service is set up (`serve` options, or a test's choice).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

struct ServiceOptions {
    uint16_t authPort = 0, apiPort = 0, storagePort = 0;  // 0: a free port
    bool tls = false;
    std::string caFile;                       // with tls: where the CA certificate goes
    nlohmann::json scenario = nlohmann::json::object();
    std::optional<nlohmann::json> simState;   // a `quiven-sim state` answer: its devices
    std::vector<std::string> clients;         // OAuth clients; empty: the scenario's, else the development one
    bool redactLog = true;                    // the daemon always redacts
    std::string controlSocket;                // empty: no control socket (in process)
    int64_t maxBody = 1 << 20;                // sign-in and API
    int64_t maxStorageBody = 64 << 20;        // upload parts
    int64_t uploadPartSize = 5 << 20;         // the size of every upload part but the last
    int64_t accessTokenLifetime = 3600;       // seconds; negative: access tokens issued already expired
    std::string stateDir;                     // where the signing keys and refresh grants are kept; empty: nowhere
};

}  // namespace sim::cloud
