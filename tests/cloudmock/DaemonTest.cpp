// The daemon beside `quiven-sim serve` over TLS, fed from `quiven-sim state`: a device signs in with a token
// the stand-in signed over its socket, a user signs in, registers the device and stores a secret,
// the device sends an event and uploads a file, a watch channel opens, bad bodies are refused while
// serving goes on, and no password, token, secret, part URL signature or uploaded content shows in
// the daemon's output or in its request log.
#include "Http.h"
#include "SimDevices.h"
#include "support/Daemon.h"
#include "support/MockEnvironments.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QTemporaryDir>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;

using quiven::test::Daemon;
using quiven::test::run;

namespace {

constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
constexpr const char* kPassword = "Daem0n-secret!";

}  // namespace

// One long session against both daemons. The steps build on each other, and most of them also
// produce a value that must not show in the output or the log, which is checked at the end.
TEST(CloudDaemon, ServesBesideTheStandInAndKeepsSecretsOutOfItsOutput)
{
    QTemporaryDir dir;
    // The sockets and logs live in the temporary folder, so the run does not meet a daemon already
    // serving elsewhere. The variables are set before anything is started, because child processes
    // take their environment at their start.
    const std::string d = dir.path().toStdString(), mockExe = QUIVEN_CLOUD_MOCK_EXE;
    ::setenv("QUIVEN_SIM_SOCKET", (d + "/run/sim.sock").c_str(), 1);
    ::setenv("QUIVEN_CLOUD_SOCKET", (d + "/run/cloud.sock").c_str(), 1);
    ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
    Daemon simd;
    simd.start({QUIVEN_SIM_EXE, "serve", "--root", d + "/root"});
    ASSERT_NE(simd.first.find("listening on"), std::string::npos) << simd.first;
    std::string simState = run(std::string(QUIVEN_SIM_EXE) + " state");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the cloud daemon is told to read it.
    std::ofstream(d + "/sim-state.json") << simState;

    Daemon cloud;
    // Port 0 lets the system choose free ports; the daemon reports the chosen ones in its first
    // output, which is parsed next.
    cloud.start({mockExe, "serve", "--tls", "--auth-port", "0", "--api-port", "0", "--devices-from", d + "/sim-state.json"});
    // With exceptions turned off, bad text gives a discarded value that is no object, so the
    // assertion fails with the output shown instead of the parse throwing.
    auto ports = json::parse(cloud.first, nullptr, false);
    ASSERT_TRUE(ports.is_object()) << cloud.first;
    EXPECT_EQ(ports["socket"], d + "/run/cloud.sock");
    EXPECT_EQ(ports["ca"], d + "/run/cloud-ca.pem");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the whole list of authorities, so the client accepts the service's certificate
    // only through the daemon's own CA file. A missing file gives an empty list, which the next
    // line catches.
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ports["ca"].get<std::string>())));
    ASSERT_FALSE(tls.caCertificates().isEmpty());
    const std::string auth = "https://127.0.0.1:" + std::to_string(ports["auth_port"].get<int>()) + "/";
    const std::string api = "https://127.0.0.1:" + std::to_string(ports["api_port"].get<int>()) + "/";

    SimDevices devices(d + "/run/sim.sock", json::parse(simState));
    std::string fguid = devices.fguid();
    auto mockState = json::parse(run(mockExe + " state"));
    ASSERT_EQ(mockState["devices"].size(), 2u);
    // 130 hex digits are 65 bytes: one format byte and two 32-byte coordinates, an uncompressed
    // P-256 point like kAnyPoint in CloudTest.h.
    EXPECT_EQ(mockState["devices"][0]["publicKey"].get<std::string>().size(), 130u);

    Http http(tls);
    // Device and user sign in through the same endpoint; only the items that prove who they are
    // differ.
    auto signIn = [&](const std::vector<std::pair<std::string, std::string>>& who) {
        std::vector<std::pair<std::string, std::string>> items = {
            {"scope", "openid renewable_grant"}, {"response_type", "id_token token"}, {"client_id", kClient}};
        items.insert(items.end(), who.begin(), who.end());
        return http.get(auth + "v1/oidc/authorize?" + query(items));
    };
    std::string deviceToken = devices.idToken(fguid);
    ASSERT_FALSE(deviceToken.empty());
    auto device = signIn({{"device_id_token", deviceToken}});
    ASSERT_EQ(device.status, 200) << device.body;

    // The command goes through a shell-style line, so the password is quoted. Its answer names the
    // organisation the user belongs to, which the registration needs.
    auto added = json::parse(run(mockExe + " user add --email ops@daemon.test --password '" + kPassword + "'"));
    std::string org = added["org_id"];
    auto user = signIn({{"qca_username", "ops@daemon.test"}, {"qca_password", kPassword}});
    ASSERT_EQ(user.status, 200) << user.body;
    std::string access = user.json["access_token"], refresh = user.json["refresh_token"];
    // The renewed tokens are kept as well, since they too are searched for in the log and the
    // output.
    auto renewed = http.send("POST", auth + "v1/oidc/token",
                             std::string("grant_type=refresh_token&client_id=") + kClient + "&refresh_token=" + refresh,
                             {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(renewed.status, 200);
    // The user's access token authorises the call, while the body carries a token signed by the
    // device itself.
    auto registered = http.api("POST", api + "devices/v2/device/" + fguid + "?org_id=" + org, access,
                               {{"device_id_auth_token", devices.idToken(fguid)}});
    ASSERT_EQ(registered.status, 200) << registered.body;
    std::string code = registered.json["admin_recovery_code"];
    ASSERT_EQ(http.api("PUT", api + "devices/v2/device/" + fguid + "/secrets/NOTE", access,
                       {{"secret_bytes", "c2WcsbH9UV1xzIHrJca4QES="}})
                  .status,
              200);
    json enrol = {{"password", "En-r0l-pass!"},
                  {"consents", {{"services_agreement", true}, {"optional_consents", json::array()}}},
                  {"org_name", "N"}, {"full_name", json::object()}};
    ASSERT_EQ(http.api("POST", api + "account/v2/qca/org/enroll/new@daemon.test", "", enrol).status, 200);
    // The activation token is available only from the mail the enrolment caused, so the enrolment
    // must come first.
    std::string activation = json::parse(run(mockExe + " mail --to new@daemon.test"))["mails"][0]["data"]["token"];
    // The path names organisation "x" and the activation is refused. The token has still travelled
    // in a request path, which makes it one of the values the log must hide.
    ASSERT_EQ(http.api("PUT", api + "account/v2/qca/org/x/user/activate/" + activation, "",
                       {{"client_id", kClient}, {"password", "En-r0l-pass!"}, {"consents", enrol["consents"]}})
                  .status,
              403);

    // Telemetry, an upload and a watch-list channel: tokens in headers, part URLs with their
    // signatures, and what was uploaded.
    const std::string dev = api + "devices/v2/device/" + fguid;
    json event = {{"evt_data", {{"evt_type", "DCSM_GENERAL_METADATA"}, {"metadata", {{"x", 1}}}, {"metadata_key_attrs", json::object()}}},
                  {"device_id", fguid}, {"ts", "2026-12-17T07:00:00.000Z"}, {"evt_sub", "qcsn_" + fguid}};
    std::string deviceAccess = device.json["access_token"];
    EXPECT_EQ(http.api("POST", dev + "/events", deviceAccess, {{"events", json::array({event})}}).json["accepted_evts"].size(), 1u);
    const std::string content = R"({"diagnostics": "upl0aded-content-of-the-device"})";
    auto upload = http.api("POST", dev + "/events/blob/upload", deviceAccess,
                           {{"blob_id", "diag.json"}, {"ts", "2026-12-17T07:00:00.000Z"}, {"size", content.size()},
                            {"content_type", "application/json"}});
    ASSERT_EQ(upload.status, 200) << upload.body;
    const std::string partUrl = upload.json["upload_part_urls"][0];
    // The signature is what follows "signature=", which is 10 characters long, up to the end of
    // the URL.
    const std::string partSignature = partUrl.substr(partUrl.find("signature=") + 10);
    // The content goes up as a single part to the first URL. The ETag of this reply has to be
    // given back when the upload is completed.
    auto part = http.send("PUT", partUrl, content, {{"Content-Type", "application/json"}});
    ASSERT_EQ(part.status, 200);
    EXPECT_EQ(http.api("POST", dev + "/events/blob/upload/" + upload.json["upload_id"].get<std::string>() + "/complete",
                       deviceAccess, {{"blob_id", "diag.json"}, {"ts", "2026-12-17T07:00:00.000Z"}, {"etags", {part.header("ETag")}}})
                  .status,
              200);
    // 101 is the HTTP status for switching protocols: the WebSocket upgrade was accepted.
    EXPECT_EQ(upgradeStatus(ports["api_port"].get<uint16_t>(), "/devices/v2/device/" + fguid + "/watchlist/watch?org_id=" + org, access,
                            tls),
              101);

    // Bad bodies are refused and serving goes on.
    EXPECT_EQ(http.send("POST", api + "account/v2/qca/org/enroll/x@daemon.test", "{", {{"Content-Type", "application/json"}}).status, 422);
    // 2 << 20 is 2097152 bytes, so this body is refused for its size (413), whereas the short
    // broken one above is refused for its content (422).
    EXPECT_EQ(http.send("POST", api + "account/v2/qca/org/enroll/x@daemon.test", std::string(2 << 20, ' '),
                        {{"Content-Type", "application/json"}}).status,
              413);
    EXPECT_EQ(http.get(auth + "v1/oidc/verification_keys").status, 200);

    // Fetched before the stop command, because the running daemon answers it.
    std::string log = run(mockExe + " log");
    // Shows that the log did record something it had to mask, so the searches below do not pass
    // merely because the log is empty.
    EXPECT_NE(log.find("<redacted>"), std::string::npos);
    EXPECT_EQ(json::parse(run(mockExe + " stop"))["stopping"], true);
    // Waits for the end before the rest of the output and the errors are searched.
    EXPECT_EQ(cloud.finish(), 0) << cloud.errors;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(d + "/run/cloud.sock")));
    const std::string secrets[] = {kPassword, "En-r0l-pass!", access, refresh, renewed.json["refresh_token"],
                                   renewed.json["access_token"], device.json["access_token"], deviceToken,
                                   "c2WcsbH9UV1xzIHrJca4QES=", code, activation, partSignature,
                                   "upl0aded-content-of-the-device"};
    for (const auto& s : secrets) {
        // At most the first 24 characters are searched for, so a long token that was cut short in
        // a message is still found; a 12-character password is searched for whole. An empty value
        // would be found at position 0 and fail the test, so a value that was never obtained
        // cannot pass unnoticed.
        std::string piece = s.substr(0, std::min<size_t>(s.size(), 24));
        EXPECT_EQ(log.find(piece), std::string::npos) << "log shows " << piece;
        EXPECT_EQ((cloud.first + cloud.rest + cloud.errors).find(piece), std::string::npos) << "output shows " << piece;
    }
    run(std::string(QUIVEN_SIM_EXE) + " stop");
    EXPECT_EQ(simd.finish(), 0);
}

// The folders a test makes for the environment table and its service go when its process ends.
TEST(MockEnvironments, ATestsTemporaryFoldersGoWhenItsProcessEnds)
{
    // The child process makes the folder and sends its name to the parent through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const std::string folder = quiven::test::temporaryFolder("qv-mock-environments");
        std::ofstream(folder + "/environments.json") << "{}";
        (void)!::write(report[1], folder.data(), folder.size());
        ::close(report[1]);
        // std::exit runs the exit handlers and the destructors of static objects, which _exit
        // would skip. It also keeps the child from returning into the test runner and going on
        // with the parent's tests.
        std::exit(0);
    }
    ::close(report[1]);
    std::string folder;
    char buffer[512];
    // read returns 0 only once every writing end is closed. That is why the parent closes its own
    // copy first; otherwise this loop would never end.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        folder.append(buffer, size_t(n));
    ::close(report[0]);
    int status = 0;
    // The name arrives while the child is still running, so the folder may be looked for only
    // after the child has ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // An empty name would make the last check pass without testing anything.
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

// The mock's control socket: a shared sticky folder keeps its mode; one that others may write
// without the sticky bit is refused, and the daemon ends with the reason.
TEST(CloudDaemon, KeepsASharedSocketFolderAsItIsAndRefusesAnOpenOne)
{
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    ::setenv("QUIVEN_LOG_DIR", (d + "/log").c_str(), 1);
    // 01777 is write access for everybody plus the sticky bit, 0777 the same without it.
    for (const auto& [name, mode, serves] : {std::tuple{"shared", 01777, true}, std::tuple{"open", 0777, false}}) {
        SCOPED_TRACE(name);
        const std::string folder = d + "/" + name;
        // The mode is set by a separate chmod, as the umask may take bits away when a folder is
        // created.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), mode_t(mode));
        ::setenv("QUIVEN_CLOUD_SOCKET", (folder + "/cloud.sock").c_str(), 1);
        Daemon cloud;
        cloud.start({QUIVEN_CLOUD_MOCK_EXE, "serve", "--auth-port", "0", "--api-port", "0"});
        if (serves) {
            EXPECT_TRUE(json::parse(cloud.first, nullptr, false).is_object()) << cloud.first;
        } else {
            EXPECT_FALSE(json::parse(cloud.first, nullptr, false).is_object()) << cloud.first;
            // The reason is read from the error output, so the daemon has to end first.
            cloud.finish();
            EXPECT_NE(cloud.errors.find("can be written by other users"), std::string::npos) << cloud.errors;
        }
        // Checked in both cases: neither serving nor refusing may change the folder's mode, sticky
        // bit included.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms(mode));
    }
    ::unsetenv("QUIVEN_CLOUD_SOCKET");
}
