// A stand-in driver for tests: a Simulator on a fresh temporary root with a scenario, reached
// by the IOKit stand-in either in process or over a socket of its own. The default connection
// of this process is reset on start and on end, so each harness starts clean.
#pragma once

#include "platform/iokit/Transport.h"
#include "sim/server/SocketServer.h"

#include <memory>
#include <string>

namespace sim {

// The scenarios shipped with the sources (sim/scenarios).
std::string scenarioPath(const std::string& name = "default.json");
nlohmann::json loadScenario(const std::string& path);

class Harness {
public:
    struct Options {
        platform::iokit::TransportKind transport = platform::iokit::TransportKind::InProcess;
        std::optional<nlohmann::json> scenario;  // default: sim/scenarios/default.json
        bool recordRequests = true;              // requests()
        // With the in-process transport, also a socket ($QUIVEN_SIM_SOCKET) on which the
        // stand-in's tools (`quiven-sim disk ...` of the format and icon scripts) reach it.
        bool toolSocket = false;
        // A device a reset restarts returns by itself after its settings.restartMs; off, only
        // on returnRestarted().
        bool timedRestarts = false;
    };
    static std::unique_ptr<Harness> start(Options options);
    static std::unique_ptr<Harness> start() { return start(Options{}); }
    ~Harness();

    Simulator& sim() { return *sim_; }
    std::shared_ptr<Simulator> simPtr() { return sim_; }
    nlohmann::json control(const nlohmann::json& request) { return sim_->control(request); }
    const std::string& root() const { return root_; }
    // What the stand-in received, with the data sent (bounded).
    RequestLog& requests() { return sim_->requests(); }
    const std::string& socketPath() const { return socket_; }
    // The fguid of the first device of the given platform in the scenario.
    std::string deviceGuid(const std::string& platform);

    // A second host that the stand-in plays: connected to the device on the port, it answers
    // its hand-over events as scripted ("confirm", "decline", "kill", "ignore"; "none" ends
    // the script) and can start hand-overs. Each returns the control reply.
    nlohmann::json addScriptedHost(const std::string& fguid, const std::string& hostid, const std::string& hostname,
                                   int port, const std::string& answer);
    nlohmann::json startHandoff(const std::string& fguid, const std::string& fromHost, const std::string& toHost,
                                uint32_t nsid, const std::string& type = "push", const std::string& time = "");
    // Brings back a device that a reset restarted ("quit", "core", "halt").
    nlohmann::json returnRestarted(const std::string& fguid)
    {
        return control({{"op", "restart.return"}, {"device", fguid}});
    }
    // Moves the job clock on (progress, time limits).
    nlohmann::json tickJobs(uint64_t ms) { return control({{"op", "jobs.tick"}, {"ms", ms}}); }
    nlohmann::json jobs(const std::string& fguid) { return control({{"op", "jobs.list"}, {"device", fguid}})["jobs"]; }
    nlohmann::json handoffLog(const std::string& fguid, uint8_t lid)
    {
        return control({{"op", "jobs.log"}, {"device", fguid}, {"lid", lid}})["log"];
    }

private:
    Harness() = default;
    std::string root_;
    std::string socket_;
    std::shared_ptr<Simulator> sim_;
    std::unique_ptr<SocketServer> server_;
};

}  // namespace sim
