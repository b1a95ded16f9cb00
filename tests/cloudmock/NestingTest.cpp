// Documents nested a hundred thousand levels deep, where the daemons read them from a file or a
// peer: the stand-in's saved state and scenario, the mock cloud's scenario, its control requests
// and a request body. Each is refused with its reason; nothing overflows a stack, and a daemon that
// was serving goes on serving.
#include "Http.h"
#include "support/Daemon.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using nlohmann::json;

using quiven::test::Daemon;
using quiven::test::run;

namespace {

const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');
const std::string kTooDeep = "nested deeper than 512 levels";

// One line to the mock's control socket and the line it answers.
std::string control(const std::string& socket, const std::string& line)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = line + "\n";
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            reply += c;
    }
    ::close(fd);
    return reply;
}

}  // namespace

TEST(Nesting, TheStandInRefusesADeepSavedStateAndScenario)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    ::setenv("QUIVEN_SIM_SOCKET", (d + "/sim.sock").c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
    std::filesystem::create_directories(d + "/root");
    // 60,000 levels inside a state that is otherwise the stand-in's own.
    std::ofstream(d + "/root/state.json") << R"({"devices": )" + std::string(60000, '[') + std::string(60000, ']') + "}";
    std::ofstream(d + "/deep.json") << kDeep;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {"saved state", {"--root", d + "/root"}, "the saved state " + d + "/root/state.json is " + kTooDeep},
        {"scenario", {"--root", d + "/fresh", "--scenario", d + "/deep.json"}, "scenario is " + kTooDeep + ": " + d + "/deep.json"},
    };
    for (const Case& c : cases) {
        Daemon sim;
        std::vector<std::string> argv = {QUIVEN_SIM_EXE, "serve"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        sim.start(argv);
        EXPECT_EQ(sim.finish(), 1) << c.name << ": " << sim.errors;  // an exit with its reason, no signal
        EXPECT_NE(sim.errors.find("quiven-sim: " + c.reason), std::string::npos) << c.name << ": " << sim.errors;
        EXPECT_FALSE(std::filesystem::exists(d + "/sim.sock")) << c.name;
    }
}

TEST(Nesting, TheMockCloudRefusesADeepScenarioControlRequestAndBody)
{
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString(), socket = d + "/cloud.sock";
    ::setenv("QUIVEN_CLOUD_SOCKET", socket.c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
    std::ofstream(d + "/deep.json") << kDeep;
    {
        Daemon refused;
        refused.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--scenario", d + "/deep.json"});
        EXPECT_NE(refused.finish(), 0) << refused.errors;
        EXPECT_NE(refused.errors.find(d + "/deep.json is " + kTooDeep), std::string::npos) << refused.errors;
    }

    Daemon cloud;
    cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0"});
    const json ports = json::parse(cloud.first, nullptr, false);
    ASSERT_TRUE(ports.is_object()) << cloud.first;
    // A control request of a hundred thousand levels, bare and as a switch's member.
    for (const std::string& request : {kDeep, R"({"cmd": "inject", "route": "GET /x", "kind": "status", "body": )" + kDeep + "}"}) {
        const json reply = json::parse(control(socket, request), nullptr, false);
        EXPECT_EQ(reply, json({{"error", "the request is " + kTooDeep}})) << reply.dump();
    }
    // A request body as deep: refused as the body of a bad request, and the mock serves on.
    Http http;
    const std::string api = "http://127.0.0.1:" + std::to_string(ports["api_port"].get<int>()) + "/";
    auto posted = http.send("POST", api + "account/v2/qca/org/enroll/dave@new.test", kDeep,
                            {{"Content-Type", "application/json"}});
    EXPECT_EQ(posted.status, 422) << posted.body;
    EXPECT_NE(posted.body.find(kTooDeep), std::string::npos) << posted.body;
    const json state = json::parse(run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " state"), nullptr, false);
    EXPECT_TRUE(state.is_object()) << "the mock still answers its control socket";
}
