// quiven-sim: the stand-in storage driver and device daemon, and its control commands.
//   quiven-sim serve [--root DIR] [--scenario FILE] [--socket PATH] [--fuse]
//   quiven-sim state | stop
//   quiven-sim plug|unplug --device FGUID
//   quiven-sim power-cycle --device FGUID
//   quiven-sim host add --hostid ID [--hostname NAME] [--hostdrv TEXT] [--hostosv TEXT] [--device FGUID [--port N]]
//   quiven-sim attach|detach --device FGUID --nsid N [--host ID]
//   quiven-sim port-state --device FGUID --cntlid N [--state PS_LINK] [--link TEXT]
//   quiven-sim inject event|refresh|fault|fail|delay|hang|hold [--device FGUID] [--option value ...]
//   quiven-sim inject fail [--device FGUID] --open | --property NAME
//   quiven-sim inject page --device FGUID --lid N --text TEXT [--reads N] (the next N reads of that page)
//   quiven-sim inject da --op claim|unmount|mount|eject|rename --status S [--bsd NAME]
//   quiven-sim volume busy --uuid U on|off
//   quiven-sim jobs tick|list, quiven-sim handoff script|start (a second host the daemon plays)
//   quiven-sim io --device FGUID --mode rw|flush|idle (the pool's I/O on the device's clock)
//   quiven-sim inject panic [--message TEXT] (a kernel panic report of this host under the root)
//   quiven-sim cable --device FGUID [--cntlid N] [--bus NAME|auto] [--speed TEXT] [--via FGUID|none]
//                    [--receptacle2 empty|connected|auto] [--receptacle2-speed TEXT] [--loop BUS|none [--loop-host ID]]
//   quiven-sim disk format|icon (the disk tool of the format and icon scripts)
//   quiven-sim label --device FGUID --out FILE.png|FILE.pgm (the picture the device's label shows)
//   quiven-sim ble --device FGUID [--pair on|off] [--charging on|off] [--charge N] (tracker, battery)
//   quiven-sim kext dfu|check (the driver-check scripts' answer: a number, or nothing)
//   quiven-sim firmware boot --device FGUID --slot 0|1 (restarts into the recovery or running firmware)
//   quiven-sim inject job --device FGUID --name backup-dfu|restore-dfu --stat S | --lost
#include "platform/iokit/IOKit.h"
#include "platform/jsondepth/JsonDepth.h"
#include "platform/iokit/Transport.h"
#include "platform/iokit/Wire.h"
#include "sim/model/Hex.h"
#include "sim/server/Harness.h"
#include "sim/server/SocketServer.h"
#include "sim/tool/ControlClient.h"

#include <QtGui/QImage>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace iok = platform::iokit;
namespace wire = iok::wire;
using nlohmann::json;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: quiven-sim serve [--root DIR] [--scenario FILE] [--socket PATH] [--fuse]\n"
                 "       quiven-sim state | stop\n"
                 "       quiven-sim plug|unplug --device FGUID\n"
                 "       quiven-sim power-cycle --device FGUID\n"
                 "       quiven-sim host add --hostid ID [--hostname NAME] [--hostdrv TEXT] [--hostosv TEXT] [--device FGUID [--port N]]\n"
                 "       quiven-sim attach|detach --device FGUID --nsid N [--host ID]\n"
                 "       quiven-sim port-state --device FGUID --cntlid N [--state NAME] [--link TEXT]\n"
                 "       quiven-sim inject TYPE [--device FGUID] [--opcode N] [--selector N] [--status N]\n"
                 "                         [--open] [--property NAME]\n"
                 "                         [--ms N] [--code N] [--lid N] [--cntlid N] [--fault JSON] [--nsid N]\n"
                 "                         [--arg N] [--message TYPE]\n"
                 "       quiven-sim inject page --device FGUID --lid N --text TEXT [--reads N]\n"
                 "       quiven-sim inject da --op claim|unmount|mount|eject|rename --status S [--bsd NAME]\n"
                 "       quiven-sim volume busy --uuid U on|off\n"
                 "       quiven-sim jobs tick --ms N | jobs list --device FGUID | jobs log --device FGUID --lid N\n"
                 "       quiven-sim io --device FGUID --mode rw|flush|idle\n"
                 "       quiven-sim handoff script --device FGUID --host ID --answer confirm|decline|kill|ignore|none\n"
                 "       quiven-sim handoff start --device FGUID --host ID --to ID --nsid N [--type T] [--time 90s]\n"
                 "       quiven-sim inject panic [--message TEXT]\n"
                 "       quiven-sim cable --device FGUID [--cntlid N] [--bus NAME|auto] [--speed TEXT] [--via FGUID|none]\n"
                 "                        [--receptacle2 empty|connected|auto] [--receptacle2-speed TEXT]\n"
                 "                        [--loop BUS|none [--loop-host ID]]\n"
                 "       quiven-sim disk format --bsd diskN --type apfsi|apfsx|exfat --name NAME\n"
                 "       quiven-sim disk icon --volume NAME --icon FILE\n"
                 "       quiven-sim label --device FGUID --out FILE.png|FILE.pgm\n"
                 "       quiven-sim ble --device FGUID [--pair on|off] [--charging on|off] [--charge N]\n"
                 "       quiven-sim kext dfu|check\n"
                 "       quiven-sim firmware boot --device FGUID --slot 0|1\n"
                 "       quiven-sim inject job --device FGUID --name backup-dfu|restore-dfu --stat S | --lost\n");
    return 2;
}

std::string defaultRoot()
{
    if (const char* r = std::getenv("QUIVEN_SIM_ROOT"); r && *r)
        return r;
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s)
        return std::string(s) + "/quiven/sim";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.local/state/quiven/sim";
}

int serve(std::map<std::string, std::string> opts)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    sim::Simulator::Options so;
    so.root = opts.count("root") ? opts["root"] : defaultRoot();
    try {
        so.scenario = sim::loadScenario(opts.count("scenario") ? opts["scenario"] : sim::scenarioPath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quiven-sim: %s\n", e.what());
        return 1;
    }
    so.selfHostId = iok::defaultHostId();
    so.selfHostName = iok::defaultHostName();
    so.fuseVolumes = opts.count("fuse") != 0;
    so.jobTickMs = 250;
    so.timedRestarts = true;
    auto s = sim::Simulator::create(so);
    if (!s) {
        std::fprintf(stderr, "quiven-sim: %s\n", s.error().c_str());
        return 1;
    }
    std::string path = opts.count("socket") ? opts["socket"] : wire::defaultSocketPath();
    auto server = sim::SocketServer::listen(*s, path);
    if (!server) {
        std::fprintf(stderr, "quiven-sim: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("quiven-sim: listening on %s (state in %s)\n", path.c_str(), so.root.c_str());
    std::fflush(stdout);
    std::thread signals([set, sim = *s] {
        int sig = 0;
        sigwait(&set, &sig);
        sim->requestStop();
    });
    signals.detach();
    (*s)->waitForStop();
    (*server)->stop();
    (*s)->unmountVolumes();
    return 0;
}

int command(const json& request)
{
    auto body = sim::tool::controlRequest(request);
    if (!body) {
        std::fprintf(stderr, "quiven-sim: %s\n", body.error().c_str());
        return 1;
    }
    // The disk tool's callers are scripts: a refusal's reason goes where they show errors.
    if (body->contains("error") && request.value("op", "").rfind("disk.", 0) == 0) {
        std::fprintf(stderr, "quiven-sim: %s\n", body->value("message", "refused").c_str());
        return 1;
    }
    std::cout << body->dump(2) << std::endl;
    return body->contains("error") ? 1 : 0;
}

// The daemon's answer; none, with the reason on standard error, when it cannot be reached or
// refuses.
std::optional<json> accepted(const json& request)
{
    auto body = sim::tool::controlRequest(request);
    if (!body) {
        std::fprintf(stderr, "quiven-sim: %s\n", body.error().c_str());
        return std::nullopt;
    }
    if (body->contains("error")) {
        std::fprintf(stderr, "quiven-sim: %s\n", body->value("message", "refused").c_str());
        return std::nullopt;
    }
    return *body;
}

// The driver-check scripts' answer alone on standard output (their callers read the number);
// nothing when the scenario gives none.
int kextScript(const std::string& op)
{
    auto body = accepted({{"op", op}});
    if (!body)
        return 1;
    const json answer = body->value("answer", json());
    if (answer.is_number_integer())
        std::printf("%lld\n", static_cast<long long>(answer.get<int64_t>()));
    return 0;
}

// The label's picture into the file: ".pgm" as the device gave it, anything else through QImage
// (by the file's suffix, PNG for ".png").
int label(const json& request, const std::string& out)
{
    auto body = accepted(request);
    if (!body)
        return 1;
    const std::vector<uint8_t> pgm = sim::hexBytes(body->value("pgm", ""));
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, ".pgm") == 0) {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(pgm.data()), std::streamsize(pgm.size()));
        if (!file.flush()) {
            std::fprintf(stderr, "quiven-sim: cannot write %s\n", out.c_str());
            return 1;
        }
        return 0;
    }
    QImage image;
    if (!image.loadFromData(pgm.data(), int(pgm.size()), "PGM")) {
        std::fprintf(stderr, "quiven-sim: the device's picture is no PGM image\n");
        return 1;
    }
    if (!image.save(QString::fromStdString(out))) {
        std::fprintf(stderr, "quiven-sim: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    int first = 2;
    if (cmd == "host") {
        if (argc < 3 || std::string(argv[2]) != "add")
            return usage();
        cmd = "host.add";
        first = 3;
    }
    if (cmd == "kext") {
        if (argc != 3 || (std::string(argv[2]) != "dfu" && std::string(argv[2]) != "check"))
            return usage();
        return kextScript(std::string("kext.") + argv[2]);
    }
    if (cmd == "firmware") {
        if (argc < 3 || std::string(argv[2]) != "boot")
            return usage();
        cmd = "firmware.boot";
        first = 3;
    }
    if (cmd == "jobs" || cmd == "handoff" || cmd == "volume" || cmd == "disk") {
        if (argc < 3)
            return usage();
        cmd += std::string(".") + argv[2];
        first = 3;
    }
    std::string type;
    if (cmd == "inject") {
        if (argc < 3)
            return usage();
        type = argv[2];
        first = 3;
    }
    std::map<std::string, std::string> opts;
    std::optional<bool> busy;  // volume busy: the closing on or off
    for (int i = first; i < argc; i += 2) {
        std::string k = argv[i];
        if (cmd == "volume.busy" && (k == "on" || k == "off") && i + 1 == argc) {
            busy = k == "on";
            break;
        }
        if ((k == "--fuse" && cmd == "serve") || ((k == "--open" || k == "--lost") && cmd == "inject") ||
            (k == "--phone-pair" && cmd == "ble")) {  // options without a value
            opts[k.substr(2)] = "1";
            --i;
            continue;
        }
        if (k.rfind("--", 0) != 0 || i + 1 >= argc)
            return usage();
        opts[k.substr(2)] = argv[i + 1];
    }
    if (cmd == "serve")
        return serve(opts);
    if (cmd == "port-state")
        cmd = "port.state";
    if (cmd == "power-cycle")
        cmd = "power.cycle";
    if (cmd == "label") {
        if (!opts.count("device") || !opts.count("out") || opts.size() != 2)
            return usage();
        return label({{"op", "label"}, {"device", opts["device"]}}, opts["out"]);
    }
    if (cmd == "ble") {
        json req = {{"op", "ble"}};
        for (auto& [k, v] : opts) {
            if (k == "device") {
                req[k] = v;
            } else if (k == "phone-pair") {
                req["phonePair"] = true;  // a phone pairs with the discoverable tracker
            } else if ((k == "pair" || k == "charging") && (v == "on" || v == "off")) {
                req[k] = v == "on";
            } else if (k == "charge" && !v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos) {
                req[k] = std::stoll(v);  // the daemon checks the range
            } else {
                return usage();
            }
        }
        if (!req.contains("device"))
            return usage();
        return command(req);
    }
    static const std::set<std::string> known = {"state", "stop", "plug", "unplug", "power.cycle", "host.add", "attach",
                                                "detach", "port.state", "inject", "connect", "disconnect",
                                                "jobs.tick", "jobs.list", "jobs.log", "handoff.script", "handoff.start",
                                                "release", "volume.busy", "cable", "disk.format", "disk.icon", "firmware.boot",
                                                "io"};
    if (!known.count(cmd))
        return usage();
    json req = {{"op", cmd}};
    if (!type.empty())
        req["type"] = type;
    if (cmd == "volume.busy") {
        if (!busy)
            return usage();
        req["busy"] = *busy;
    }
    // "op" names the control command; the operation a DiskArbitration refusal waits for goes apart.
    if (type == "da" && opts.count("op")) {
        opts["operation"] = opts["op"];
        opts.erase("op");
    }
    static const std::set<std::string> numeric = {"port", "nsid", "cntlid", "ms", "lid", "reads", "slot", "stat"};
    for (auto& [k, v] : opts) {
        if (k == "fault") {
            auto fault = platform::jsondepth::parseJson(v);
            if (!fault) {
                std::fprintf(stderr, "quiven-sim: --fault is %s\n",
                             fault.error().kind == platform::jsondepth::ParseError::Kind::tooDeep
                                 ? fault.error().message.c_str() : "not JSON");
                return 2;
            }
            req[k] = std::move(*fault);
        } else if (k == "open" || k == "lost") {
            req[k] = true;
        } else if (numeric.count(k) && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos) {
            req[k] = std::stoull(v);  // the daemon reads these as numbers
        } else {
            req[k] = v;
        }
    }
    return command(req);
}
