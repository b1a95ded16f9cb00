// The telemetry agent as a program: `quiven-sim serve`, `quiven-cloud-mock serve` with bob of Acme
// and devices of Acme, bob signed in on the development environment by the applications' account manager, and
// `vorcast-service` started with its socket handed over as descriptor 3, as the service manager
// starts it. A client of our tree submits an event and asks for a pass: the mock holds the event
// and the agent's store is empty. A SIGTERM ends the agent with its last line and status 0. Where
// a user service manager answers, the same runs through its units.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/KeychainAccountStorage.h"
#include "account/UserAccount.h"
#include "account/UserAccountManager.h"
#include "cloudmock/Http.h"
#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/xpc/Xpc.h"
#include "support/AgentSocket.h"
#include "support/AwaitTask.h"
#include "support/Daemon.h"
#include "support/MockEnvironments.h"
#include "support/ParentDeath.h"
#include "support/ProgramsTeam.h"
#include "support/ShellQuoted.h"
#include "support/WaitUntil.h"
#include "telemetryevents/VorcastEventSamples.h"
#include "telemetryevents/VorcastTasks.h"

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

    void start(const std::string& exe, int socket, const std::string& cloud = "development",
               const std::vector<std::string>& options = {})
    {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        {
            std::lock_guard lock(mutex);
            errors.clear();
        }
        // Everything the child needs is made before the fork: it only moves descriptors and
        // execs. The shell gives the agent its own pid as LISTEN_PID, as the service manager does.
        // Without a socket (-1) the agent makes its own.
        const char* script = socket >= 0 ? "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\"";
        std::vector<std::string> argv = {"/bin/sh", "-c", script, exe, "-cloud", cloud};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            quiven::test::dieWithParent(parent);
            ::dup2(pipeFds[1], 2);
            ::dup2(pipeFds[1], 1);
            if (socket == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (socket >= 0)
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
        return exitStatus();
    }
    // Waits for the agent to end by itself; its exit status, -1 when a signal ended it.
    int exitStatus()
    {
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
    return quiven::test::waitUntil(condition, bound, 20ms);
}

// The session's runtime folder, read before the fixture gives each test its own: the user
// service manager is reached through it.
const std::string kSessionRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";

// A command of the user service manager ("systemctl --user ...", "systemd-run --user ...") with
// its output and exit status.
std::pair<int, std::string> userManager(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(("XDG_RUNTIME_DIR=" + quiven::test::shellQuoted(kSessionRuntime) + " " + command + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, "cannot run " + command};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class VorcastRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The agent's service is named from the programs' prefix; this process looks for it.
        quiven::test::takeProgramsTeamIDPrefix();
        d = quiven::test::temporaryFolder("qv-vorcast");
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
        auth = "http://127.0.0.1:" + std::to_string(ports["auth_port"].get<int>()) + "/";

        // Bob signs in as he would in an application: the account manager stores his account and
        // its key where the agent looks for them.
        static std::once_flag mainExecutor;
        std::call_once(mainExecutor, [] { platform::dispatch::installQtMainExecutor(); });
        manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
        auto signedIn = quiven::test::awaitTask(manager->signIn("bob@acme.test", kPassword));
        ASSERT_TRUE(signedIn.has_value()) << "bob could not sign in";
        account = *signedIn;
        const auto& consents = account.user.consents.optionalConsents;
        ASSERT_NE(std::find(consents.begin(), consents.end(), quiven::OptionalConsents::telemetry), consents.end());
        ASSERT_EQ(quiven::Preferences::loggedInUser(quiven::NetworkEnvironment::development), account.sub());

        // The socket the service manager would hold, handed to each start of the agent.
        socket = quiven::test::listenOnAgentSocket();
        ASSERT_GE(socket, 0);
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
        ASSERT_TRUE(waitUntil([&] { return agent.said(refreshedLine()); }))
            << agent.output();
    }
    // Asks for passes until the store is empty: a pass that comes before the agent has taken
    // its token in is skipped.
    bool passUntilEmpty(quiven::VorcastTaskInterface& tasks) const
    {
        // A pass is asked for, and its outcome looked at a step later.
        return quiven::test::waitUntil([&] {
            if (storedCount() == 0)
                return true;
            tasks.processEventsNow();
            return false;
        }, 90s, 200ms);
    }
    // Submits one event through the link, which the agent must not refuse; true once it is stored.
    bool submitOne(quiven::VorcastTaskInterface& tasks, const std::string& encoded) const
    {
        tasks.submitEvent(encoded, [](const platform::xpc::Error& e) {
            ADD_FAILURE() << "refused: " << e.localizedDescription;
        });
        return waitUntil([&] { return storedCount() == 1; });
    }
    std::string refreshedLine() const { return "VorcastService: Refreshed Cloud access token. (" + account.userId() + ")"; }
    size_t storedCount() const
    {
        const fs::path store = fs::path(d) / "support/com.quiven.VorcastService/event_store";
        std::error_code ec;
        size_t n = 0;
        for (auto it = fs::directory_iterator(store, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            n += it->path().extension() == ".evt";
        return n;
    }
    static json mock(const std::string& command)
    {
        return json::parse(quiven::test::run(std::string(QUIVEN_CLOUD_MOCK_EXE) + " " + command), nullptr, false);
    }
    static json mockState() { return mock("state"); }
    // How many requests of the route ("/path/{name}", as the mock logs it) it has answered or holds.
    static size_t logged(const std::string& route)
    {
        const json log = mock("log --route '" + route + "'");
        return log.is_object() && log.contains("entries") ? log["entries"].size() : 0;
    }
    static int duplicates(const json& state)
    {
        int n = 0;
        if (state.contains("duplicates"))
            for (const auto& [device, count] : state["duplicates"].items())
                n += count.get<int>();
        return n;
    }
    static std::string event(const std::string& device, int second)
    {
        using namespace quiven::vorcast_samples;
        char ts[64];
        std::snprintf(ts, sizeof ts, "\"2026-12-17T%02d:%02d:%02d.000Z\"", second / 3600, second / 60 % 60, second % 60);
        std::string e = withKey(kGeneralMetadataEvent, "device_id", std::string("\"") + device + "\"");
        return withKey(e, "ts", ts);
    }

    std::string d, auth;
    quiven::test::Daemon cloud;
    std::shared_ptr<quiven::UserAccountManager> manager;
    quiven::UserAccount account;
    int socket = -1;
};

TEST_F(VorcastRoad, AnEventGoesUpThroughTheAgentAndATermEndsItCleanly)
{
    // The event is of a device of the stand-in, which the cloud knows as one of bob's organisation.
    ::setenv("QUIVEN_SIM_SOCKET", (d + "/run/sim.sock").c_str(), 1);
    quiven::test::Daemon simd;
    simd.start({QUIVEN_SIM_EXE, "serve", "--root", d + "/sim"});
    ASSERT_NE(simd.first.find("listening on"), std::string::npos) << simd.first;
    const json simState = json::parse(quiven::test::run(std::string(QUIVEN_SIM_EXE) + " state"), nullptr, false);
    ASSERT_TRUE(simState.is_object() && simState.contains("devices") && !simState["devices"].empty()) << simState.dump();
    const json device = simState["devices"][0];
    const std::string fguid = device.value("fguid", "");
    const json added = mock("device add --fguid " + quiven::test::shellQuoted(fguid) + " --public-key " +
                            quiven::test::shellQuoted(device.value("publicKey", "")) + " --org-id " + kAcme);
    ASSERT_EQ(added.value("fguid", ""), fguid) << added.dump();

    Agent agent;
    startAgent(agent);
    auto proxy = quiven::VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(submitOne(**proxy, event(fguid, 7 * 3600))) << agent.output();
    (*proxy)->processEventsNow();
    ASSERT_TRUE(waitUntil([&] { return storedCount() == 0; })) << agent.output();
    const json state = mockState();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("events", 0), 1) << state.dump();
    // Taken in under bob's token: the upload's one request was a signed-in one the cloud accepted.
    const json uploads = mock("log --route '/devices/v2/device/{fguid}/events'");
    ASSERT_EQ(uploads.value("entries", json::array()).size(), 1u) << uploads.dump();
    const json upload = uploads["entries"][0];
    EXPECT_EQ(upload.value("status", 0), 200) << upload.dump();
    EXPECT_EQ(upload.value("target", ""), "/devices/v2/device/" + fguid + "/events") << upload.dump();
    EXPECT_TRUE(upload["headers"].value("authorization", "").starts_with("Bearer ")) << upload.dump();
    ASSERT_TRUE(agent.said("VorcastService: Creating XPC listener.")) << agent.output();

    EXPECT_EQ(agent.stop(SIGTERM), 0);
    EXPECT_TRUE(agent.said("VorcastService: Shutting down.")) << agent.output();
}

// The same road with the agent as a unit of the user service manager: a socket unit on the
// agent's socket starts the service on the first connection, and a stop ends it with status 0.
// Skipped where no user service manager answers (as in CI).
TEST_F(VorcastRoad, TheSameThroughTheUserServiceManager)
{
    if (kSessionRuntime.empty())
        GTEST_SKIP() << "No user service manager: XDG_RUNTIME_DIR is not set.";
    if (const auto [status, out] = userManager("systemctl --user show-environment"); status != 0)
        GTEST_SKIP() << "No user service manager answers (systemctl --user show-environment): "
                     << out.substr(0, out.find('\n'));
    // The service manager makes the socket now.
    const auto path = platform::xpc::socketPath(quiven::VorcastTasks::machServiceName());
    ASSERT_TRUE(path);
    ::close(socket);
    socket = -1;
    fs::remove(*path);
    const std::string unit = "quiven-vorcast-road-" + std::to_string(::getpid());
    std::string run = "systemd-run --user --unit=" + unit + " --socket-property=ListenStream=" + quiven::test::shellQuoted(*path) +
                      " --socket-property=SocketMode=0600";
    // The agent runs in the manager's environment: it gets the settings of this run.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("QUIVEN_") || entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("HOME="))
            run += " --setenv=" + quiven::test::shellQuoted(entry);
    }
    run += " " + quiven::test::shellQuoted(VORCAST_SERVICE_EXE) + " -cloud development";
    const auto started = userManager(run);
    ASSERT_EQ(started.first, 0) << started.second;
    struct Units {
        std::string name;
        ~Units()
        {
            userManager("systemctl --user stop " + name + ".socket " + name + ".service");
            userManager("systemctl --user reset-failed " + name + ".socket " + name + ".service");
        }
    } units{unit};
    auto status = [&] { return userManager("systemctl --user status --no-pager " + unit + ".service").second; };

    auto proxy = quiven::VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    ASSERT_TRUE(submitOne(**proxy, event(kDevice, 8 * 3600))) << status();
    ASSERT_TRUE(passUntilEmpty(**proxy)) << status();
    EXPECT_EQ(mockState().value("events", 0), 1);

    // The socket unit keeps the stopped service loaded, so its last status can be read.
    const auto stopped = userManager("systemctl --user stop " + unit + ".service");
    ASSERT_EQ(stopped.first, 0) << stopped.second;
    const auto shown = userManager("systemctl --user show -p ActiveState -p ExecMainStatus " + unit + ".service");
    EXPECT_NE(shown.second.find("ActiveState=inactive"), std::string::npos) << shown.second;
    EXPECT_NE(shown.second.find("ExecMainStatus=0"), std::string::npos) << shown.second;
}

// An Info without a usable "EventQueueMaxRunInterval" ends the start with status 1 after its
// lines, before the agent makes its socket.
TEST_F(VorcastRoad, WithoutAMaxRunIntervalTheAgentEndsWithStatusOneAndNoSocket)
{
    const auto path = platform::xpc::socketPath(quiven::VorcastTasks::machServiceName());
    ASSERT_TRUE(path);
    ::close(socket);
    socket = -1;
    fs::remove(*path);
    const fs::path bin = fs::path(d) / "bin";
    fs::create_directories(bin);
    fs::copy_file(VORCAST_SERVICE_EXE, bin / "vorcast-service");
    struct Case {
        const char* name;
        json info;
    };
    const std::vector<Case> cases = {
        {"missing", {{"com.quiven.version", "road-1"}, {"EventQueueWakeupInterval", 3600}}},
        {"text", {{"com.quiven.version", "road-1"}, {"EventQueueWakeupInterval", 3600}, {"EventQueueMaxRunInterval", "300"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(bin / "vorcast-service.info.json") << c.info.dump();
        Agent agent;
        agent.start((bin / "vorcast-service").string(), -1);
        EXPECT_EQ(agent.exitStatus(), 1) << agent.output();
        EXPECT_TRUE(agent.said("VorcastService: Starting Up. Build version road-1")) << agent.output();
        EXPECT_TRUE(agent.said("VorcastService: EventQueueMaxRunInterval missing from Info.plist. Quitting."))
            << agent.output();
        EXPECT_FALSE(fs::exists(*path));
    }
}

// "-cloud beta" reads the beta environment's keys only: bob signed in on development is nobody
// there (the error line, and a pass is skipped), until the beta key and keychain hold him too.
TEST_F(VorcastRoad, TheCloudOptionChoosesTheKeysTheAgentReads)
{
    {
        Agent agent;
        agent.start(VORCAST_SERVICE_EXE, socket, "beta");
        ASSERT_TRUE(waitUntil([&] { return agent.said("VorcastService: Error refreshing access token: "); }))
            << agent.output();
        EXPECT_FALSE(agent.said("VorcastService: Refreshed Cloud access token.")) << agent.output();
        // Without a signed-in user a pass is skipped: the event stays, nothing goes up.
        auto proxy = quiven::VorcastTasks::global().taskHandler();
        ASSERT_TRUE(proxy);
        ASSERT_TRUE(submitOne(**proxy, event(kDevice, 9 * 3600))) << agent.output();
        (*proxy)->processEventsNow();
        ASSERT_TRUE(waitUntil([&] {
            return agent.said("Event queue's quiven Cloud access token is not ready. Skipping Vorcast processing.");
        })) << agent.output();
        EXPECT_FALSE(agent.said("Event queue processing started.")) << agent.output();
        EXPECT_EQ(storedCount(), 1u);
        EXPECT_EQ(logged("/devices/v2/device/{fguid}/events"), 0u);
        EXPECT_EQ(agent.stop(SIGTERM), 0);
    }
    ASSERT_TRUE(quiven::KeychainAccountStorage(quiven::NetworkEnvironment::beta).save(account));
    quiven::Preferences::setLoggedInUser(account.sub(), quiven::NetworkEnvironment::beta);
    Agent agent;
    agent.start(VORCAST_SERVICE_EXE, socket, "beta");
    ASSERT_TRUE(waitUntil([&] { return agent.said(refreshedLine()); }))
        << agent.output();
    EXPECT_EQ(agent.stop(SIGTERM), 0);
}

// The refresh token rotates (the mock's default): the agent's two token requests and an
// application's account manager, all at once with an expired access token, make one refresh
// between them, and nobody is signed out. The agent's refresh is held by the mock while the
// second request and the manager come, so all three are known to overlap.
TEST_F(VorcastRoad, TwoRequestsAndAManagerAtOnceMakeOneRefresh)
{
    constexpr const char* kTokens = "/v1/oidc/token";
    ASSERT_TRUE(mock("tokens --rotate-refresh true").value("rotate_refresh", false));
    // Bob's tokens of a sign-in whose access token has already run out.
    ASSERT_TRUE(mock("tokens --access-lifetime -60").is_object());
    Http http;
    const auto tokens = http.get(auth + "v1/oidc/authorize?" +
                                 query({{"scope", "openid renewable_grant"},
                                        {"response_type", "id_token token"},
                                        {"client_id", quiven::test::kMockClientId},
                                        {"qca_username", "bob@acme.test"},
                                        {"qca_password", kPassword}}));
    ASSERT_EQ(tokens.status, 200) << tokens.body;
    ASSERT_TRUE(mock("tokens --access-lifetime 3600").is_object());
    manager.reset();
    quiven::UserAccount expired(account.user, quiven::OauthToken{tokens.json.value("refresh_token", ""),
                                                                  tokens.json.value("access_token", "")});
    ASSERT_FALSE(expired.hasValidAccessToken());
    ASSERT_TRUE(quiven::KeychainAccountStorage(quiven::NetworkEnvironment::development).save(expired));

    ASSERT_TRUE(mock("inject --route 'POST /v1/oidc/token' --kind hold --count 1").is_object());
    const size_t before = logged(kTokens);
    Agent agent;
    agent.start(VORCAST_SERVICE_EXE, socket);
    // The agent's first request is at the mock, its refresh lock held ...
    ASSERT_TRUE(waitUntil([&] { return logged(kTokens) == before + 1; })) << agent.output();
    // ... its second request waits for the next round ...
    auto proxy = quiven::VorcastTasks::global().taskHandler();
    ASSERT_TRUE(proxy);
    (*proxy)->processEventsNow();
    ASSERT_TRUE(waitUntil([&] { return agent.said("access token is not ready"); })) << agent.output();
    // ... and an application's manager starts with the expired account.
    manager = quiven::UserAccountManager::create({.env = quiven::NetworkEnvironment::development});
    auto managed = manager->authorizedAccount();
    ASSERT_EQ(mock("release").value("released", size_t(0)), 1u);

    const auto result = quiven::test::awaitTask(std::move(managed));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(waitUntil([&] { return agent.said(refreshedLine()); })) << agent.output();
    EXPECT_EQ(logged(kTokens), before + 1);
    EXPECT_FALSE(agent.said("Error refreshing access token")) << agent.output();
    EXPECT_TRUE(manager->isLoggedIn());
    EXPECT_EQ(quiven::Preferences::loggedInUser(quiven::NetworkEnvironment::development), account.sub());
    const auto stored = quiven::KeychainAccountStorage(quiven::NetworkEnvironment::development).storedAccount(account.sub());
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE((*stored)->hasValidAccessToken());
    EXPECT_NE((*stored)->refreshToken(), expired.refreshToken());
    EXPECT_EQ(result->refreshToken(), (*stored)->refreshToken());
    EXPECT_EQ(agent.stop(SIGTERM), 0);
}

// 500 events of two devices while the agent is killed (SIGKILL, by pid) again and again, and
// started again each time on the socket the test holds: while it takes them in (after every
// 60th acknowledgement its client has heard), while the mock holds the answer to an upload
// (released after the kill), between an answer and the removal of its files (the agent's fault
// option), and just after a pass began. The mock ends up with each event once, what it was sent
// again counted as duplicates; a file was never removed before the mock had its event; the store
// ends empty and no sender hears of a lost message.
TEST_F(VorcastRoad, KillsWhileTakingInAndUploadingLoseNothing)
{
    constexpr size_t kEvents = 500;
    constexpr const char* kUploads = "/devices/v2/device/{fguid}/events";
    // The process's one connection outlives the test: its handlers hold what they write to.
    struct Lost {
        std::mutex m;
        std::vector<std::string> failures;
    };
    auto lost = std::make_shared<Lost>();
    auto& link = quiven::VorcastTasks::global();
    auto proxy = link.taskHandler();
    ASSERT_TRUE(proxy);
    auto agent = std::make_unique<Agent>();
    startAgent(*agent);
    int rounds = 0;
    // Kills the agent and starts it again; true once the new one holds the user's token.
    auto restart = [&](const std::vector<std::string>& options = {}) {
        agent->stop(SIGKILL);
        ++rounds;
        agent = std::make_unique<Agent>();
        agent->start(VORCAST_SERVICE_EXE, socket, "development", options);
        return waitUntil([&] { return agent->said(refreshedLine()); });
    };
    // Removed files are of events the mock holds: the store is read first, as the mock only grows.
    auto removalsFollowedTheCloud = [&] {
        const size_t removed = kEvents - storedCount();
        const json state = mockState();
        EXPECT_GE(size_t(state.value("events", 0)), removed) << state.dump();
    };
    // Passes are asked for until the condition holds: a pass that comes before the agent has
    // taken its token in is skipped.
    auto passUntil = [&](const std::function<bool()>& condition) {
        return quiven::test::waitUntil([&] {
            if (condition())
                return true;
            (*proxy)->processEventsNow();
            return false;
        }, 90s, 200ms);
    };

    const uint64_t acknowledgedBefore = link.serviceConn->acknowledged();
    for (size_t i = 0; i < kEvents; ++i)
        (*proxy)->submitEvent(event(i % 2 ? kOtherDevice : kDevice, int(i)), [lost](const platform::xpc::Error& e) {
            std::lock_guard lock(lost->m);
            lost->failures.push_back(e.localizedDescription);
        });
    // While taking in: killed after the 60th, 120th, ... acknowledgement.
    for (uint64_t k = 60; k < kEvents && rounds < 20; k += 60) {
        ASSERT_TRUE(waitUntil([&] { return link.serviceConn->acknowledged() - acknowledgedBefore >= k; }))
            << link.serviceConn->acknowledged() - acknowledgedBefore << "\n" << agent->output();
        ASSERT_TRUE(restart()) << agent->output();
    }
    ASSERT_TRUE(waitUntil([&] { return link.serviceConn->acknowledged() - acknowledgedBefore == kEvents; }))
        << link.serviceConn->acknowledged() - acknowledgedBefore << "\n" << agent->output();

    // While the mock holds the answer to an upload that it has taken in.
    for (int held = 0; held < 2 && rounds < 20; ++held) {
        ASSERT_TRUE(mock("inject --route 'POST /devices/v2/device/*/events' --kind hold --count 1").is_object());
        const size_t before = logged(kUploads);
        ASSERT_TRUE(passUntil([&] { return logged(kUploads) > before; })) << agent->output();
        ASSERT_TRUE(restart()) << agent->output();
        ASSERT_EQ(mock("release").value("released", size_t(0)), 1u);
        removalsFollowedTheCloud();
    }
    // Between an answer and its removals: the agent started with the fault holds its removals back.
    for (int injected = 0; injected < 2 && rounds < 20; ++injected) {
        ASSERT_TRUE(restart({"-holdSentRemovals", "YES"})) << agent->output();
        ASSERT_TRUE(passUntil([&] { return agent->said("VorcastService: Holding back the removal of "); }))
            << agent->output();
        ASSERT_TRUE(restart()) << agent->output();
        removalsFollowedTheCloud();
    }
    // Just after a pass began.
    for (int pass = 0; pass < 3 && rounds < 20; ++pass) {
        ASSERT_TRUE(passUntil([&] { return agent->said("Event queue processing started."); })) << agent->output();
        ASSERT_TRUE(restart()) << agent->output();
        removalsFollowedTheCloud();
    }
    EXPECT_LE(rounds, 20);

    ASSERT_TRUE(passUntil([&] { return storedCount() == 0; })) << storedCount() << "\n" << agent->output();
    const json state = mockState();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state.value("events", 0), int(kEvents)) << state.dump();
    // The held answers and the held removals left events that went up again.
    EXPECT_GE(duplicates(state), 1) << state.dump();
    EXPECT_EQ(agent->stop(SIGTERM), 0);
    std::lock_guard lock(lost->m);
    EXPECT_TRUE(lost->failures.empty()) << lost->failures.size() << " lost, first: " << lost->failures.front();
}

}  // namespace
