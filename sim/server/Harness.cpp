/*
 * Builds a complete simulator for a test and takes it down again. start makes a temporary folder,
 * creates the Simulator in it, then opens a socket, installs an in-process factory, or both, and
 * finally selects the transport. The transport choice, the factory and the environment variables
 * belong to the whole process, so two harnesses alive at once would share them. The remaining
 * methods turn their arguments into control requests or read the simulator's state.
 */
#include "sim/server/Harness.h"
#include "platform/jsondepth/JsonDepth.h"

#include "platform/files/Files.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/InProcessTransport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef QUIVEN_SIM_SCENARIO_DIR
#define QUIVEN_SIM_SCENARIO_DIR "sim/scenarios"
#endif

namespace sim {

namespace fs = std::filesystem;
namespace iok = platform::iokit;

std::string scenarioPath(const std::string& name) { return std::string(QUIVEN_SIM_SCENARIO_DIR) + "/" + name; }

nlohmann::json loadScenario(const std::string& path)
{
    std::ifstream in(path);
    auto j = platform::jsondepth::parseJson(in);
    if (!j && j.error().kind == platform::jsondepth::ParseError::Kind::tooDeep)
        throw std::runtime_error("scenario is " + j.error().message + ": " + path);
    if (!j)
        throw std::runtime_error("scenario does not parse: " + path);
    return std::move(*j);
}

std::unique_ptr<Harness> Harness::start(Options options)
{
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<Harness> h(new Harness());
    auto folder = platform::files::makePrivateFolder(fs::temp_directory_path(), "quiven-sim-test-");
    if (!folder)
        throw std::runtime_error("mkdtemp failed");
    // Stored before the steps that can throw: if one does, the unique_ptr runs the destructor,
    // which removes this folder.
    h->root_ = folder->string();
    Simulator::Options so;
    so.root = h->root_ + "/root";
    so.scenario = options.scenario ? *options.scenario : loadScenario(scenarioPath());
    so.selfHostId = iok::defaultHostId();
    so.selfHostName = iok::defaultHostName();
    so.recordRequests = options.recordRequests;
    so.timedRestarts = options.timedRestarts;
    auto sim = Simulator::create(so);
    if (!sim)
        throw std::runtime_error(sim.error());
    h->sim_ = *sim;
    // Drops a connection left from earlier use, so the next one is opened with the transport
    // chosen below.
    iok::IOResetDefaultConnection();
    // A tool socket is opened even when the test itself talks in process. The variables tell child
    // processes where to find the simulator and its root.
    if (options.transport == iok::TransportKind::Socket || options.toolSocket) {
        h->socket_ = h->root_ + "/run/sim.sock";
        auto server = SocketServer::listen(h->sim_, h->socket_);
        if (!server)
            throw std::runtime_error(server.error());
        h->server_ = std::move(*server);
        ::setenv("QUIVEN_SIM_SOCKET", h->socket_.c_str(), 1);
        ::setenv("QUIVEN_SIM_ROOT", so.root.c_str(), 1);
    }
    if (options.transport != iok::TransportKind::Socket) {
        // The factory stays installed after the harness ends. A weak pointer keeps it from holding
        // the simulator alive, and later calls then get no transport.
        std::weak_ptr<Simulator> weak = h->sim_;
        iok::setInProcessFactory([weak]() -> std::unique_ptr<iok::Transport> {
            auto s = weak.lock();
            return s ? makeInProcessTransport(s) : nullptr;
        });
        ::setenv("QUIVEN_SIM_ROOT", so.root.c_str(), 1);
    }
    iok::setTransportKind(options.transport);
    return h;
}

Harness::~Harness()
{
    // The order matters: the client connection goes first while the simulator still exists, then
    // the server that uses it, then the harness's own reference, and last the files below root_.
    iok::IOResetDefaultConnection();
    if (server_)
        server_->stop();
    server_.reset();
    sim_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

nlohmann::json Harness::addScriptedHost(const std::string& fguid, const std::string& hostid,
                                       const std::string& hostname, int port, const std::string& answer)
{
    // The host must exist before it can be given a script, so a failed host.add is returned at
    // once and the script is not sent.
    auto r = control({{"op", "host.add"}, {"hostid", hostid}, {"hostname", hostname}, {"device", fguid}, {"port", port}});
    if (r.contains("error"))
        return r;
    return control({{"op", "handoff.script"}, {"device", fguid}, {"host", hostid}, {"answer", answer}});
}

nlohmann::json Harness::startHandoff(const std::string& fguid, const std::string& fromHost, const std::string& toHost,
                                     uint32_t nsid, const std::string& type, const std::string& time)
{
    nlohmann::json req = {{"op", "handoff.start"}, {"device", fguid}, {"host", fromHost}, {"to", toHost},
                          {"nsid", nsid}, {"type", type}};
    // Without a time the key is left out altogether, which differs from sending an empty text.
    if (!time.empty())
        req["time"] = time;
    return control(req);
}

std::string Harness::deviceGuid(const std::string& platform)
{
    auto state = sim_->state();
    for (const auto& d : state["devices"])
        if (d["platform"] == platform)
            return d["fguid"];
    return {};
}

}  // namespace sim
