// quiven-cloud-mock: the mock cloud service daemon and its control commands.
//   quiven-cloud-mock serve [--auth-port N] [--api-port N] [--storage-port N] [--tls]
//                           [--scenario FILE] [--devices-from SIMSTATE] [--clients ID,ID] [--socket PATH]
//                           [--state-dir DIR]
//   quiven-cloud-mock state | log [--since N] [--route R] | mail [--to EMAIL] | stop
//   quiven-cloud-mock device add --fguid F --public-key HEX [--serial S] [--model M]
//   quiven-cloud-mock device set --fguid F [--recovery-code none|TEXT] [--customer-registration DATE|none]
//                                [--telemetry true|false|absent]
//   quiven-cloud-mock project set-cover --id P --uri TEXT
//   quiven-cloud-mock user add --email E --password P [--org O] [--admin true|false] [--activated true|false]
//   quiven-cloud-mock activate --email E
//   quiven-cloud-mock inject --route "METHOD /path" --kind K [--count N] [--status N] [--error-class C]
//                            [--ms N] [--body T] [--content-type T] [--location URL] [--code N] | inject clear
//   quiven-cloud-mock release | tokens [--access-lifetime S] [--rotate-refresh true|false]
//   quiven-cloud-mock tls --certificate good|other-ca|expired|wrong-host
//   quiven-cloud-mock clock [--advance S | --set T]
//   quiven-cloud-mock org add-key|rotate-key --org O [--use U] [--kty T] [--crv C]
//   quiven-cloud-mock org expire-key --org O [--kid K] [--at S] [--form plain|fraction|date] [--clear true]
//   quiven-cloud-mock org spoil-key --org O [--kid K] [--how other|off-curve]
//   quiven-cloud-mock org drop-keys --org O [--drop true|false]
//   quiven-cloud-mock kelvora revoke|expire --id KV
//   quiven-cloud-mock grant revoke --sub S
//   quiven-cloud-mock watch --device F [--client ID] [--updater true] [--remove true]
#include "sim/cloud/CloudMock.h"
#include "platform/jsondepth/JsonDepth.h"
#include "sim/cloud/ControlServer.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

// Prints the command summary to stderr and returns 2, which serve() and main() pass on as the exit
// status. A malformed command line thus differs from a failure while running, which gives 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: quiven-cloud-mock serve [--auth-port N] [--api-port N] [--storage-port N] [--tls]\n"
                 "                               [--scenario FILE] [--devices-from SIMSTATE] [--clients ID,ID] [--socket PATH]\n"
                 "                               [--state-dir DIR]\n"
                 "       quiven-cloud-mock state | log [--since N] [--route R] | mail [--to EMAIL] | stop\n"
                 "       quiven-cloud-mock device add --fguid F --public-key HEX [--serial S] [--model M]\n"
                 "       quiven-cloud-mock device set --fguid F [--recovery-code none|TEXT]\n"
                 "                                    [--customer-registration DATE|none]\n"
                 "                                    [--telemetry true|false|absent]\n"
                 "       quiven-cloud-mock project set-cover --id P --uri TEXT\n"
                 "       quiven-cloud-mock user add --email E --password P [--org O] [--admin B] [--activated B]\n"
                 "       quiven-cloud-mock activate --email E\n"
                 "       quiven-cloud-mock inject --route \"METHOD /path\" --kind K [--count N] [--status N]\n"
                 "                                [--error-class C] [--ms N] [--body T] [--content-type T]\n"
                 "                                [--location URL] [--code N] | inject clear\n"
                 "       quiven-cloud-mock release | tokens [--access-lifetime S] [--rotate-refresh B]\n"
                 "       quiven-cloud-mock tls --certificate good|other-ca|expired|wrong-host\n"
                 "       quiven-cloud-mock clock [--advance S | --set T]\n"
                 "       quiven-cloud-mock org add-key|rotate-key --org O [--use U] [--kty T] [--crv C]\n"
                 "       quiven-cloud-mock org expire-key --org O [--kid K] [--at S] [--form plain|fraction|date] [--clear B]\n"
                 "       quiven-cloud-mock org spoil-key --org O [--kid K] [--how other|off-curve]\n"
                 "       quiven-cloud-mock org drop-keys --org O [--drop B]\n"
                 "       quiven-cloud-mock kelvora revoke|expire --id KV\n"
                 "       quiven-cloud-mock grant revoke --sub S\n"
                 "       quiven-cloud-mock watch --device F [--client ID] [--updater B] [--remove B]\n");
    return 2;
}

// Returns the parsed document, or nullopt with error set to a text that already contains the path,
// so the caller only adds the program name.
std::optional<json> readJson(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    auto j = platform::jsondepth::parseJson(in);
    // Looked at before the parse result, because a file that could not be opened also fails to
    // parse. Such a stream has its fail bit set but not its eof bit. Reaching the end while
    // parsing sets eof and is no read error, so an empty file is reported as a parse failure
    // instead.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    if (!j) {
        // Nesting that exceeds the parser's limit is reported in the parser's own words, since
        // such a file may still be valid JSON.
        error = path + " is " + (j.error().kind == platform::jsondepth::ParseError::Kind::tooDeep ? j.error().message : "not JSON");
        return std::nullopt;
    }
    return std::move(*j);
}

// Runs the daemon in the foreground: options are turned into ServiceOptions, the mock is started,
// one ready line is printed, and the call then blocks until a stop. Returns 0 after a stop, 1 when
// an input file or the start fails, 2 for a port that is not a number. The map is taken by value
// because operator[] needs a mutable one.
int serve(std::map<std::string, std::string> opts)
{
    // Blocked before any thread is started, so that later threads inherit the mask. A thread with
    // these signals unblocked could receive one and the default action would end the process at
    // once, bypassing the sigwait() below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    sim::cloud::ServiceOptions so;
    std::string error;
    try {
        // stoi throws on text without a leading number and on values beyond int; both end in the
        // usage text.
        so.authPort = static_cast<uint16_t>(std::stoi(opts.count("auth-port") ? opts["auth-port"] : "8000"));
        so.apiPort = static_cast<uint16_t>(std::stoi(opts.count("api-port") ? opts["api-port"] : "8444"));
        so.storagePort = static_cast<uint16_t>(std::stoi(opts.count("storage-port") ? opts["storage-port"] : "0"));
    } catch (const std::exception&) {
        return usage();
    }
    if (opts.count("scenario")) {
        auto s = readJson(opts["scenario"], error);
        if (!s) {
            std::fprintf(stderr, "quiven-cloud-mock: %s\n", error.c_str());
            return 1;
        }
        so.scenario = *s;
    }
    if (opts.count("devices-from")) {
        // Assigned straight to the optional in the options, so without --devices-from it keeps its
        // default.
        so.simState = readJson(opts["devices-from"], error);
        if (!so.simState) {
            std::fprintf(stderr, "quiven-cloud-mock: %s\n", error.c_str());
            return 1;
        }
    }
    if (opts.count("clients")) {
        std::string list = opts["clients"];
        // Splits at commas and drops empty pieces: "a,,b" gives "a" and "b". The <= permits one
        // more round after a trailing comma: for "a," start becomes 2, the size, where substr
        // still validly returns an empty string and the loop ends.
        for (size_t start = 0; start <= list.size();) {
            size_t comma = list.find(',', start);
            std::string id = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!id.empty())
                so.clients.push_back(id);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    so.controlSocket = opts.count("socket") ? opts["socket"] : sim::cloud::defaultControlSocket();
    if (opts.count("state-dir"))
        so.stateDir = opts["state-dir"];
    so.tls = opts.count("tls") != 0;
    // The CA file sits in the control socket's directory, so --socket moves both. Its path is
    // announced only with --tls.
    so.caFile = (std::filesystem::path(so.controlSocket).parent_path() / "cloud-ca.pem").string();
    so.redactLog = true;

    // QCoreApplication keeps references to argc and argv, so both must outlive it; as locals
    // declared ahead of app they do. It sees only a program name, none of the daemon's options.
    int argc = 1;
    char name[] = "quiven-cloud-mock";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto mock = sim::cloud::CloudMock::start(so);
    if (!mock) {
        std::fprintf(stderr, "quiven-cloud-mock: %s\n", mock.error().c_str());
        return 1;
    }
    // The ports are read back from the started mock rather than from the options, because a
    // requested 0, the storage default, names no port a client could connect to.
    json ready = {{"auth_port", (*mock)->ports().auth}, {"api_port", (*mock)->ports().api},
                  {"storage_port", (*mock)->ports().storage}, {"socket", so.controlSocket}};
    if (so.tls)
        ready["ca"] = so.caFile;
    std::printf("%s\n", ready.dump().c_str());
    // Stdout is fully buffered when it is a pipe. Without the flush, a parent process waiting for
    // this line would get nothing while the daemon blocks below.
    std::fflush(stdout);
    // Turns SIGINT or SIGTERM into a stop request from an ordinary thread, where code is not held
    // to the few calls a signal handler may make. The pointer is borrowed; mock keeps ownership.
    std::thread stopper([set, raw = mock->get()] {
        int sig = 0;
        sigwait(&set, &sig);
        raw->requestStop();
    });
    // Detached because a stop may come without a signal; the thread would then still sit in
    // sigwait() and a join would never return.
    stopper.detach();
    (*mock)->waitForStop();
    // Destroys the service while app still exists.
    mock->reset();
    return 0;
}

// Sends one request as a line of JSON to the daemon, prints the answer and turns it into an exit
// status: 1 for a connection failure, an unreadable answer or an answer with an "error" member,
// otherwise 0.
int command(const json& request)
{
    std::string path = sim::cloud::defaultControlSocket();
    sockaddr_un addr{};
    // The terminating zero must fit as well, hence >=: on Linux, with a 108-byte sun_path, the
    // longest path is 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "quiven-cloud-mock: socket path too long\n");
        return 1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "quiven-cloud-mock: no daemon on %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return 1;
    }
    // dump() without an indent stays on one line and escapes line breaks inside strings, so the
    // added newline is the only one and marks the end of the request.
    std::string line = request.dump() + "\n";
    // A stream socket may take only part of the data, so writing resumes after the bytes already
    // sent.
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::write(fd, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            ::close(fd);
            return 1;
        }
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buf[4096];
    ssize_t n;
    // The answer may arrive in several pieces. Reading ends at the first newline, at end of stream
    // or on an error; whatever has been collected then goes to the parser, which judges a
    // truncated answer.
    while (reply.find('\n') == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0)
        reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    auto parsed = platform::jsondepth::parseJson(reply);
    if (!parsed) {
        std::fprintf(stderr, "quiven-cloud-mock: unreadable answer\n");
        return 1;
    }
    const json& body = *parsed;
    // The replace handler substitutes invalid UTF-8 in the answer; the default one would throw.
    std::cout << body.dump(2, ' ', false, json::error_handler_t::replace) << std::endl;
    return body.contains("error") ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    int first = 2;
    // These commands take their second word into the operation name: "device add" becomes
    // "device.add", and its options start at argv[3].
    static const std::set<std::string> twoWords = {"device", "user", "org", "kelvora", "grant", "project"};
    if (twoWords.count(cmd)) {
        if (argc < 3)
            return usage();
        cmd += std::string(".") + argv[2];
        first = 3;
    }
    // Handled ahead of the option loop, which would reject "clear" for lacking the leading dashes.
    if (cmd == "inject" && argc > 2 && std::string(argv[2]) == "clear")
        return command({{"op", "inject"}, {"clear", true}});
    std::map<std::string, std::string> opts;
    // Options are read as name and value pairs. A repeated option keeps its last value.
    for (int i = first; i < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--tls" && cmd == "serve") {  // the one option without a value
            opts["tls"] = "1";
            // Offsets the loop's step of two, so only --tls itself is consumed: from i = 2, i
            // becomes 1 and then 3, the next option.
            --i;
            continue;
        }
        if (k.rfind("--", 0) != 0 || i + 1 >= argc)
            return usage();
        opts[k.substr(2)] = argv[i + 1];
    }
    if (cmd == "serve")
        return serve(opts);
    static const std::set<std::string> known = {"state", "log", "mail", "stop", "device.add", "device.set", "user.add",
                                                "activate", "inject", "release", "tokens", "tls", "clock", "org.add-key",
                                                "org.rotate-key", "org.expire-key", "org.spoil-key", "org.drop-keys",
                                                "kelvora.revoke", "kelvora.expire", "grant.revoke", "watch",
                                                "project.set-cover"};
    // Only the operation is checked here; option names are passed on in the request.
    if (!known.count(cmd))
        return usage();
    json req = {{"op", cmd}};
    // Both sets hold the names as typed, with hyphens, since they are looked up with k and not
    // with the rewritten key. An option in neither set is sent as a string.
    static const std::set<std::string> numbers = {"since", "count", "status", "ms", "code", "advance", "set", "at",
                                                  "access-lifetime"};
    static const std::set<std::string> flags = {"admin", "activated", "updater", "remove", "drop", "clear",
                                                "rotate-refresh"};
    for (auto& [k, v] : opts) {
        // Request keys use underscores, so access-lifetime becomes access_lifetime; public-key is
        // the exception and is sent as publicKey.
        std::string key = k == "public-key" ? "publicKey" : k;
        std::replace(key.begin(), key.end(), '-', '_');
        try {
            // "all" is sent as -1, and has to be caught before the numeric branch, where stoll
            // would throw on it.
            if (k == "count" && v == "all")
                req[key] = -1;
            else if (numbers.count(k))
                req[key] = std::stoll(v);
            else if (flags.count(k))
                req[key] = v == "true";
            else
                req[key] = v;
        } catch (const std::exception&) {
            return usage();
        }
    }
    return command(req);
}
