// The telemetry agent as a program: `quiven-cloud-mock serve` with bob of Acme and a device of
// Acme, bob signed in on the development environment, and `vorcast-service` started with its
// socket handed over as descriptor 3, as the service manager starts it. A client of our tree
// submits an event and asks for a pass: the mock holds the event and the agent's store is empty.
// A SIGTERM ends the agent with its last line and status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/KeychainAccountStorage.h"
#include "account/UserAccount.h"
#include "cloudmock/Http.h"
#include "foundation/preferences/Preferences.h"
#include "platform/xpc/Xpc.h"
#include "support/Daemon.h"
#include "support/MockEnvironments.h"
#include "telemetry/client/VorcastEventSamples.h"
#include "telemetry/client/VorcastTasks.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAcme = "a0000000-0000-4000-8000-00000000000a";
constexpr const char* kDevice = "d0000000-0000-4000-8000-0000000000d1";
constexpr const char* kOtherDevice = "d0000000-0000-4000-8000-0000000000d2";
constexpr const char* kPassword = "Corr3ct-horse!";
constexpr const char* kAnyPoint =
    "046B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
    "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";

// The agent with its socket as descriptor 3 and its output on pipes read by threads of their own.
struct Agent {
    pid_t pid = -1;
    int err = -1;
    std::string errors;
    std::thread reader;
    std::mutex mutex;

    void start(const std::string& exe, int socket, const std::string& cloud = "development")
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        {
            std::lock_guard lock(mutex);
            errors.clear();
        }
        // Everything the child needs is made before the fork: it only moves descriptors and
        // execs. The shell gives the agent its own pid as LISTEN_PID, as the service manager does.
        std::vector<std::string> argv = {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" -cloud \"$1\"", exe, cloud};
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 2);
            ::dup2(pipeFds[1], 1);
            if (socket == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(socket, 3);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        err = pipeFds[0];
        reader = std::thread([this] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(err, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex);
                errors.append(buffer, size_t(n));
            }
        });
    }
    bool said(const std::string& text)
    {
        std::lock_guard lock(mutex);
        return errors.find(text) != std::string::npos;
    }
    std::string output()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    int stop(int signal)
    {
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        if (reader.joinable())
            reader.join();
        ::close(err);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Agent()
    {
        if (pid > 0)
            stop(SIGKILL);
    }
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(90))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return condition();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class VorcastRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        d = quiven::test::temporaryFolder("quiven-vorcast-road");
        for (const char* sub : {"run", "log", "keychain", "defaults", "support", "runtime"})
            fs::create_directories(fs::path(d) / sub);
        ::setenv("QUIVEN_CLOUD_SOCKET", (d + "/run/cloud.sock").c_str(), 1);
        ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
        ::setenv("QUIVEN_KEYCHAIN_DIR", (d + "/keychain").c_str(), 1);
        ::setenv("QUIVEN_DEFAULTS_DIR", (d + "/defaults").c_str(), 1);
        ::setenv("QUIVEN_APP_SUPPORT_DIR", (d + "/support").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (d + "/runtime").c_str(), 1);
        ::setenv("QUIVEN_LOG_STDERR", "1", 1);

        const json scenario = {
            {"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
            {"users",
             {{{"email", "bob@acme.test"},
               {"password", kPassword},
               {"org_id", kAcme},
               {"consents", {{"services_agreement", true}, {"optional_consents", {"device_telemetry"}}}}}}},
            {"devices",
             {{{"fguid", kDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}},
              {{"fguid", kOtherDevice}, {"publicKey", kAnyPoint}, {"org_id", kAcme}}}}};
        std::ofstream(d + "/scenario.json") << scenario.dump();
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0", "--scenario", d + "/scenario.json"});
        ASSERT_TRUE(quiven::test::pointEnvironmentsAtDaemon(cloud.first, d + "/environments.json", quiven::test::kMockClientId))
            << cloud.first;
        const json ports = json::parse(cloud.first);
        const std::string auth = "http://127.0.0.1:" + std::to_string(ports["auth_port"].get<int>()) + "/";

        // Bob signs in; his account and its key are where the agent looks for them.
        Http http;
        const auto signedIn = http.get(auth + "v1/oidc/authorize?" +
                                       query({{"scope", "openid renewable_grant"},
                                              {"response_type", "id_token token"},
                                              {"client_id", quiven::test::kMockClientId},
                                              {"qca_username", "bob@acme.test"},
                                              {"qca_password", kPassword}}));
        ASSERT_EQ(signedIn.status, 200) << signedIn.body;
        bob.email = "bob@acme.test";
        bob.orgId = kAcme;
        bob.userId = "b0b00000-0000-4000-8000-000000000b0b";
        bob.consents = {true, {quiven::OptionalConsents::telemetry}};
        account = quiven::UserAccount(bob, quiven::OauthToken{signedIn.json.value("refresh_token", ""),
                                                              signedIn.json.value("access_token", "")});
        ASSERT_TRUE(quiven::KeychainAccountStorage(quiven::NetworkEnvironment::development).save(account));
        quiven::Preferences::setLoggedInUser(account.sub(), quiven::NetworkEnvironment::development);

        // The socket the service manager would hold, handed to each start of the agent.
        const auto path = platform::xpc::socketPath(quiven::VorcastTasks::machServiceName());
        ASSERT_TRUE(path);
        fs::create_directories(fs::path(*path).parent_path());
        fs::permissions(fs::path(*path).parent_path(), fs::perms::owner_all);
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path->c_str());
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(socket, 64), 0);
    }
    void TearDown() override
    {
        if (socket >= 0)
            ::close(socket);
        std::error_code ec;
        fs::remove_all(d, ec);
    }
    // Starts the agent and waits until it holds the user's token.
    void startAgent(Agent& agent)
    {
        agent.start(VORCAST_SERVICE_EXE, socket);
        ASSERT_TRUE(waitUntil([&] { return agent.said("VorcastService: Refreshed Cloud access token. (" + bob.userId + ")"); }))
            << agent.output();
    }
    size_t storedCount() const
    {
        const fs::path store = fs::path(d) / "support/com.quiven.VorcastService/event_store";
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(store, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            n += it->path().extension() == ".evt";
        return n;
    }
    static json mockState()
    {
        return json::parse(quiven::test::run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " state"), nullptr, false);
    }
    static std::string event(const char* device, int second)
    {
        using namespace quiven::vorcast_samples;
        char ts[64];
        std::snprintf(ts, sizeof ts, "\"2026-12-17T%02d:%02d:%02d.000Z\"", second / 3600, second / 60 % 60, second % 60);
        std::string e = withKey(kGeneralMetadataEvent, "device_id", std::string("\"") + device + "\"");
        return withKey(e, "ts", ts);
    }

    std::string d;
    quiven::test::Daemon cloud;
    quiven::UserDTO bob;
    quiven::UserAccount account;
    int socket = -1;
};

TEST_F(VorcastRoad, AnEventGoesUpThroughTheAgentAndATermEndsItCleanly)
{
    Agent agent;
    startAgent(agent);
    auto proxy = quiven::VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    (*proxy)->submitEvent(event(kDevice, 7 * 3600), [](const platform::xpc::Error& e) {
        ADD_FAILURE() << "refused: " << e.localizedDescription;
    });
    ASSERT_TRUE(waitUntil([&] { return storedCount() == 1; })) << agent.output();
    (*proxy)->processEventsNow();
    ASSERT_TRUE(waitUntil([&] { return storedCount() == 0; })) << agent.output();
    const json state = mockState();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("events", 0), 1) << state.dump();
    ASSERT_TRUE(agent.said("VorcastService: Creating XPC listener.")) << agent.output();

    EXPECT_EQ(agent.stop(SIGTERM), 0);
    EXPECT_TRUE(agent.said("VorcastService: Shutting down.")) << agent.output();
}

// "-cloud beta" reads the beta environment's keys only: bob signed in on development is nobody
// there, until the beta key and keychain hold him too.
TEST_F(VorcastRoad, TheCloudOptionChoosesTheKeysTheAgentReads)
{
    {
        Agent agent;
        agent.start(VORCAST_SERVICE_EXE, socket, "beta");
        ASSERT_TRUE(waitUntil([&] { return agent.said("VorcastService: Error refreshing access token: "); }))
            << agent.output();
        EXPECT_FALSE(agent.said("VorcastService: Refreshed Cloud access token.")) << agent.output();
        EXPECT_EQ(agent.stop(SIGTERM), 0);
    }
    ASSERT_TRUE(quiven::KeychainAccountStorage(quiven::NetworkEnvironment::beta).save(account));
    quiven::Preferences::setLoggedInUser(account.sub(), quiven::NetworkEnvironment::beta);
    Agent agent;
    agent.start(VORCAST_SERVICE_EXE, socket, "beta");
    ASSERT_TRUE(waitUntil([&] { return agent.said("VorcastService: Refreshed Cloud access token. (" + bob.userId + ")"); }))
        << agent.output();
    EXPECT_EQ(agent.stop(SIGTERM), 0);
}

// 500 events of two devices while the agent is killed (SIGKILL) again and again, while it takes
// them in and while it uploads them, and started again each time: the mock ends up with each
// event once and the store empty. No sender hears of a lost message.
TEST_F(VorcastRoad, KillsWhileTakingInAndUploadingLoseNothing)
{
    // The process's one connection outlives the test: its handlers hold what they write to.
    struct Lost {
        std::mutex m;
        std::vector<std::string> failures;
    };
    auto lost = std::make_shared<Lost>();
    auto proxy = quiven::VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    auto agent = std::make_unique<Agent>();
    startAgent(*agent);
    for (int i = 0; i < 500; ++i)
        (*proxy)->submitEvent(event(i % 2 ? kOtherDevice : kDevice, i), [lost](const platform::xpc::Error& e) {
            std::lock_guard lock(lost->m);
            lost->failures.push_back(e.localizedDescription);
        });
    int rounds = 0;
    // While taking in: killed each time the store has grown by another 60 events.
    for (size_t k = 60; k < 500 && rounds < 20; k += 60, ++rounds) {
        ASSERT_TRUE(waitUntil([&] { return storedCount() >= k; })) << storedCount() << "\n" << agent->output();
        EXPECT_EQ(agent->stop(SIGKILL), -1);
        agent = std::make_unique<Agent>();
        startAgent(*agent);
    }
    ASSERT_TRUE(waitUntil([&] { return storedCount() == 500; })) << storedCount() << "\n" << agent->output();
    // While uploading: killed once a pass has begun, three times.
    for (int pass = 0; pass < 3 && rounds < 20; ++pass, ++rounds) {
        (*proxy)->processEventsNow();
        ASSERT_TRUE(waitUntil([&] { return agent->said("Event queue processing started."); })) << agent->output();
        agent->stop(SIGKILL);
        agent = std::make_unique<Agent>();
        startAgent(*agent);
    }
    ASSERT_TRUE(waitUntil([&] {
        if (storedCount() == 0)
            return true;
        (*proxy)->processEventsNow();
        std::this_thread::sleep_for(200ms);
        return storedCount() == 0;
    }, 120s)) << storedCount() << "\n" << agent->output();
    const json state = mockState();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("events", 0), 500) << state.dump();
    EXPECT_EQ(agent->stop(SIGTERM), 0);
    std::lock_guard lock(lost->m);
    EXPECT_TRUE(lost->failures.empty()) << lost->failures.size() << " lost, first: " << lost->failures.front();
}

}  // namespace
