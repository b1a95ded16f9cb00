/*
 * Checks how the table of cloud environments is parsed, loaded from disk and chosen for the
 * process. The parse tests start from one valid table and change a single entry, so that an error
 * can be traced to that change by its path and message. The load tests go through real files in a
 * temporary folder. The process tests depend on QUIVEN_CLOUD_ENVIRONMENTS: one sets it in child
 * processes, the other needs it to be unset.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "platform/defaults/TempFolder.h"
#include "cloud/core/CloudBundle.h"
#include "cloud/core/CloudEnvironments.h"
#include "cloud/core/NetworkConfiguration.h"

using namespace quiven;

namespace {

// A valid table, as the tests change it.
json::Value validTable()
{
    auto entry = [](const std::string& api, const std::string& auth, const std::string& id) {
        return json::Value{{"baseURL", api}, {"authURL", auth + "v1/oidc/"}, {"authUtilURL", auth + "v1/util/"},
                           {"clientId", id}};
    };
    // Beta and official share a client id, and development and internal have their own, which is
    // the same pattern the bundled table is checked for. Only development uses plain http, and
    // only on the local address.
    return json::Value{
        {"development", entry("http://127.0.0.1:8444/", "http://127.0.0.1:8000/", "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f")},
        {"beta", entry("https://api.beta.example/", "https://auth.beta.example/", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")},
        {"official", entry("https://api.example/", "https://auth.example/", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")},
        {"internal", entry("https://api.int.example/", "https://auth.int.example/", "ffffffff-0000-4000-8000-000000000000")},
    };
}

// Writes the file into the folder and returns its path.
std::string written(const TempFolder& folder, const std::string& name, const std::string& text)
{
    const std::string file = folder.path() + "/" + name;
    TempFolder::writeFile(file, text);
    return file;
}

// Takes a JSON pointer such as "/beta/clientId", not the "$.beta.clientId" form in which errors
// report a path. A pointer to an absent key, such as "/caFile", adds the key, and a pointer to an
// environment replaces its whole entry.
json::Value changed(const std::string& pointer, const json::Value& value)
{
    json::Value table = validTable();
    table[json::Value::json_pointer(pointer)] = value;
    return table;
}

// Without a key the whole environment goes, as in without("internal"); with one, only that key of
// its entry goes, as in without("beta", "authUtilURL").
json::Value without(const std::string& environment, const std::string& key = "")
{
    json::Value table = validTable();
    if (key.empty())
        table.erase(environment);
    else
        table[environment].erase(key);
    return table;
}

}  // namespace

TEST(CloudEnvironments, TheBundledTable)
{
    auto table = CloudEnvironments::load(cloudBundlePath() + "/environments.json");
    ASSERT_TRUE(table) << table.error();
    const CloudEnvironment& development = (*table)[NetworkEnvironment::development];
    EXPECT_EQ(development, (CloudEnvironment{"http://127.0.0.1:8444/", "http://127.0.0.1:8000/v1/oidc/",
                                             "http://127.0.0.1:8000/v1/util/", "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f"}));
    // Beta and official must share one client id, so the set below leaves beta out and expects
    // three distinct ids for the four environments.
    EXPECT_EQ((*table)[NetworkEnvironment::beta].clientId, (*table)[NetworkEnvironment::official].clientId);
    const std::set<std::string> ids = {development.clientId, (*table)[NetworkEnvironment::official].clientId,
                                       (*table)[NetworkEnvironment::internal].clientId};
    EXPECT_EQ(ids.size(), 3u);
    // The hosts of the maker's servers are build configuration; this tree ships placeholders.
    const std::regex placeholder(R"(https://[a-z.]+\.invalid/(v1/(oidc|util)/)?)");
    // Development is left out because its plain http addresses don't fit the pattern; they are
    // compared exactly above.
    for (auto environment : {NetworkEnvironment::beta, NetworkEnvironment::official, NetworkEnvironment::internal}) {
        const CloudEnvironment& e = (*table)[environment];
        // regex_match needs the whole address to fit, so a port, a digit in the host or a longer
        // path would fail.
        for (const std::string& address : {e.baseURL, e.authURL, e.authUtilURL})
            EXPECT_TRUE(std::regex_match(address, placeholder)) << address;
        // The pattern allows either suffix, or none, on each address, so this line ties each auth
        // address to its own suffix.
        EXPECT_TRUE(e.authURL.ends_with("/v1/oidc/") && e.authUtilURL.ends_with("/v1/util/"));
    }
    EXPECT_FALSE(table->caFile());
}

TEST(CloudEnvironments, AcceptsTheLocalMachineOverPlainHttp)
{
    // Covers the IPv4 and IPv6 loopback addresses, the host name in both letter cases, an address
    // without a port, and https on the local machine.
    for (const char* address : {"http://127.0.0.1:8444/", "http://[::1]:8444/", "http://localhost:8444/",
                                "http://LOCALHOST/api/", "https://127.0.0.1:8443/"}) {
        auto table = CloudEnvironments::parse(changed("/development/baseURL", address).dump(), "/");
        ASSERT_TRUE(table) << address << ": " << table.error().describe();
        // The address is kept as it was written, so "LOCALHOST" isn't turned into lower case.
        EXPECT_EQ((*table)[NetworkEnvironment::development].baseURL, address);
    }
}

TEST(CloudEnvironments, RefusesABrokenEntryNamingIt)
{
    // The path is compared whole, but the message only has to occur somewhere in the reported
    // text, so a row can give just the telling part.
    struct Row {
        json::Value table;
        std::string path;
        std::string message;
    };
    const Row rows[] = {
        {changed("/development/baseURL", "http://127.0.0.1:8444"), "$.development.baseURL", "must end in \"/\""},
        {changed("/beta/authURL", "https://auth.beta.example/v1/oidc"), "$.beta.authURL", "must end in \"/\""},
        {changed("/beta/clientId", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"), "$.beta.clientId", "8-4-4-4-12"},
        {changed("/official/clientId", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"), "$.official.clientId", "8-4-4-4-12"},
        {changed("/official/clientId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4"), "$.official.clientId", "8-4-4-4-12"},
        {changed("/internal/clientId", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"), "$.internal.clientId", "8-4-4-4-12"},
        {changed("/internal/clientId", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4g"), "$.internal.clientId", "8-4-4-4-12"},
        {changed("/official/baseURL", "http://api.example/"), "$.official.baseURL", "plain http"},
        {changed("/development/authURL", "http://192.168.1.2:8000/v1/oidc/"), "$.development.authURL", "plain http"},
        {changed("/development/authUtilURL", "http://127.0.0.2:8000/v1/util/"), "$.development.authUtilURL",
         "plain http"},
        {changed("/beta/baseURL", "ftp://api.beta.example/"), "$.beta.baseURL", "not an absolute http or https"},
        {changed("/beta/baseURL", "/relative/"), "$.beta.baseURL", "not an absolute http or https"},
        {changed("/beta/baseURL", "https://api.beta.example/?a=/"), "$.beta.baseURL", "not an absolute http or https"},
        {changed("/development/clientId", 5), "$.development.clientId", "expected text"},
        {changed("/beta", "https://api.beta.example/"), "$.beta", "expected an object"},
        {without("internal"), "$.internal", "required key is missing"},
        {without("beta", "authUtilURL"), "$.beta.authUtilURL", "required key is missing"},
        {changed("/caFile", "missing-ca.pem"), "$.caFile", "no such file"},
        {changed("/caFile", ""), "$.caFile", "no such file"},
        {changed("/caFile", 1), "$.caFile", "expected text"},
    };
    for (const auto& row : rows) {
        // The folder passed here doesn't hold "missing-ca.pem", so the relative caFile row ends in
        // "no such file".
        auto table = CloudEnvironments::parse(row.table.dump(), "/nonexistent");
        // Stops the test at the first table that is accepted, as the lines below read an error
        // that would not be there.
        ASSERT_FALSE(table) << row.table.dump();
        EXPECT_EQ(table.error().path, row.path) << table.error().describe();
        EXPECT_NE(table.error().message.find(row.message), std::string::npos) << table.error().describe();
    }
}

TEST(CloudEnvironments, LoadsACertificateFileBesideTheTable)
{
    TempFolder folder;
    const std::string ca = written(folder, "mock-ca.pem", "certificate");
    // The table gives the bare file name, while caFile() must return the full path beside the
    // table, whatever the working directory is.
    const std::string file = written(folder, "environments.json", changed("/caFile", "mock-ca.pem").dump());
    auto table = CloudEnvironments::load(file);
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(table->caFile(), ca);
    EXPECT_EQ((*table)[NetworkEnvironment::internal].baseURL, "https://api.int.example/");

    // An absolute caFile is taken as it stands, which the unrelated folder passed here brings out.
    auto absolute = CloudEnvironments::parse(changed("/caFile", ca).dump(), "/nonexistent");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->caFile(), ca);
}

TEST(CloudEnvironments, ALoadErrorNamesTheFile)
{
    TempFolder folder;
    const std::string missing = folder.path() + "/none.json";
    EXPECT_EQ(CloudEnvironments::load(missing).error(), missing + ": no such file");
    // A path that exists but is a folder gives the same error as a path that doesn't exist.
    EXPECT_EQ(CloudEnvironments::load(folder.path()).error(), folder.path() + ": no such file");
    // The text breaks off before the value, so there is no entry to name and the error's path is
    // the root, "$".
    const std::string garbled = written(folder, "garbled.json", "{\"development\": ");
    EXPECT_EQ(CloudEnvironments::load(garbled).error(), garbled + ": $: not valid JSON");
    const std::string broken = written(folder, "broken.json", changed("/beta/clientId", "x").dump());
    // Pins the whole message in its order: the file, the path of the entry, the broken rule and
    // the offending value, here "x".
    EXPECT_EQ(CloudEnvironments::load(broken).error(),
              broken + ": $.beta.clientId: not 8-4-4-4-12 lower-case hexadecimal digits: x");
}

// In a child process each, as the table is read once per process: the program runs on with the
// bundle's table, and the problem names the file and the entry.
TEST(CloudEnvironments, ABrokenReplacementGivesWayToTheBundledTable)
{
    // Each child runs this test again from its start up to its own row, so the folder, the
    // replacement file and the bundled table are made anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    // The expected text is regular expression source, so the dollar signs and dots of the entry's
    // path are escaped. An empty pointer marks the row whose replacement file doesn't exist.
    struct Row {
        std::string pointer;
        std::string value;
        std::string expected;
    };
    const Row rows[] = {
        {"/internal/authURL", "https://auth.int.example/v1/oidc", R"(\$\.internal\.authURL: address must end in "/")"},
        {"/development/clientId", "5D3C9A7E-2B41-4F8A-9C6E-1A2B3C4D5E6F", R"(\$\.development\.clientId: not 8-4-4-4-12)"},
        {"/beta/authURL", "http://auth.beta.example/v1/oidc/", R"(\$\.beta\.authURL: plain http goes only to the local)"},
        {"", "", "no such file"},
    };
    // Loaded by its own path, so that the child's answer can be compared with the bundled file
    // itself. None of the replacements holds the same internal auth address, so a match can't come
    // from them.
    const auto bundled = CloudEnvironments::load(cloudBundlePath() + "/environments.json");
    ASSERT_TRUE(bundled);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        // The row with the empty pointer writes nothing and points at a file that isn't there; an
        // empty JSON pointer would otherwise address the whole document.
        const std::string file = row.pointer.empty()
                                     ? folder.path() + "/absent.json"
                                     : written(folder, "environments.json", changed(row.pointer, row.value).dump());
        // The variable has to be set before the shared configuration is first used, or the table
        // would already have been read without the replacement. The child exits with 0 only if the
        // internal auth address is the bundled one and the recorded problem is marked builtIn,
        // with a reason that starts with the replacement's path. The empty output pattern accepts
        // whatever the child prints.
        EXPECT_EXIT(
            {
                ::setenv("QUIVEN_CLOUD_ENVIRONMENTS", file.c_str(), 1);
                NetworkConfiguration::shared().setEnvironment(NetworkEnvironment::internal);
                const bool answered = NetworkConfiguration::shared().getAuthURL() ==
                                      (*bundled)[NetworkEnvironment::internal].authURL;
                const auto& problem = CloudEnvironments::processProblem();
                const bool named = problem && problem->builtIn &&
                                   std::regex_search(problem->reason, std::regex("^" + file + ": " + row.expected));
                std::exit(answered && named ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(CloudEnvironments, TheBundledTableReadWithoutAReplacementIsNoProblem)
{
    // The test needs an environment without a replacement. If the variable is set for the whole
    // run, it stops here, as the lines below would then be judging another table.
    ASSERT_EQ(std::getenv("QUIVEN_CLOUD_ENVIRONMENTS"), nullptr);
    EXPECT_FALSE(CloudEnvironments::processProblem());
    EXPECT_FALSE(CloudEnvironments::process().empty());
}
