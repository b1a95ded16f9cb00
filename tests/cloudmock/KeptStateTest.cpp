// The service's state folder: a service restarted on it accepts the access tokens it issued
// before and redeems their refresh tokens by the rules it had (a spent one stays spent), where
// one without it refuses them; the folder and its files are the service's own, and a kept file
// it cannot read stops the start with a reason instead of a service with other keys.
#include "CloudTest.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class KeptState : public CloudTest {
protected:
    bool withDevices() override { return true; }
    void adjust(sim::cloud::ServiceOptions& o) override
    {
        std::string dir = (fs::temp_directory_path() / "qv-cloud-kept-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(dir.data()));
        folder = dir;
        o.stateDir = (folder / "state").string();
    }
    void TearDown() override
    {
        CloudTest::TearDown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Stops the service and starts another with the options given.
    std::expected<void, std::string> restart(const sim::cloud::ServiceOptions& o)
    {
        mock.reset();
        auto m = sim::cloud::CloudMock::start(o);
        if (!m)
            return std::unexpected(m.error());
        mock = std::move(*m);
        return {};
    }
    // The device's own record, which its own token reads.
    HttpResult ownRecord(const std::string& token)
    {
        return http.api("GET", api("devices/v2/device/" + devices->fguid()), token);
    }
    static mode_t mode(const fs::path& path)
    {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }

    fs::path folder;
};

TEST_F(KeptState, ARestartedServiceAcceptsTheTokensItIssued)
{
    const json device = authorize({{"device_id_token", devices->idToken(devices->fguid())}}).json;
    ASSERT_TRUE(device.contains("access_token")) << device.dump();
    const json spent = signIn("bob@acme.test");
    ASSERT_EQ(refresh(spent["refresh_token"]).status, 200);
    ASSERT_EQ(ownRecord(device["access_token"]).status, 200);

    ASSERT_TRUE(restart(options)) << "the service did not start again on its state folder";
    EXPECT_EQ(ownRecord(device["access_token"]).status, 200);
    const HttpResult renewed = refresh(device["refresh_token"]);
    EXPECT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(ownRecord(renewed.json.value("access_token", "")).status, 200);
    // A refresh token used before the restart is still spent.
    const HttpResult again = refresh(spent["refresh_token"]);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.errorClass(), "InvalidRefreshTokenError");
    // The grant the restarted service issued is kept too.
    ASSERT_TRUE(restart(options));
    EXPECT_EQ(refresh(renewed.json.value("refresh_token", "")).status, 200);

    // Without the folder a service has keys of its own and knows none of them.
    sim::cloud::ServiceOptions forgetful = options;
    forgetful.stateDir.clear();
    ASSERT_TRUE(restart(forgetful));
    const HttpResult refused = ownRecord(device["access_token"]);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json.value("detail", ""), "Could not validate credentials");
}

TEST_F(KeptState, TheFolderIsTheServicesOwnAndAnUnreadableFileStopsTheStart)
{
    const fs::path state = options.stateDir;
    EXPECT_EQ(mode(state), 0700u);
    EXPECT_EQ(mode(state / "keys.json"), 0600u);
    signIn("bob@acme.test");
    EXPECT_EQ(mode(state / "grants.json"), 0600u);
    mock.reset();

    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"keys that are no JSON", "keys.json", "{", "keys.json is not a JSON object"},
        {"a key that is no P-256 key", "keys.json", R"({"signin": {"kid": "signin-1", "private": "not hex"}})",
         "the kept signin key"},
        {"a grant without its subject", "grants.json",
         R"({"grants": [{"jti": "j", "client_id": "c", "expires": 1, "used": false}]})", "holds a grant of the wrong form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = state / c.file;
        std::string kept;
        {
            std::ifstream in(file);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream(file, std::ios::trunc) << c.text;
        auto started = restart(options);
        ASSERT_FALSE(started);
        EXPECT_NE(started.error().find(c.reason), std::string::npos) << started.error();
        std::ofstream(file, std::ios::trunc) << kept;
    }
    EXPECT_TRUE(restart(options));
}

}  // namespace
