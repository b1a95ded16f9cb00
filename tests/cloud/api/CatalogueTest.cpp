// What each case of the catalogue sends, read from its properties; where the wire matters (an
// encoded path, a body that cannot be written), through the client to the mock.
#include "ApiTest.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/api/Account.h"
#include "cloud/api/Devices.h"
#include "cloud/api/DevicesSecrets.h"
#include "cloud/api/DevicesWatchlist.h"
#include "cloud/api/DevicesWatchlistWebSocket.h"
#include "cloud/api/Projects.h"
#include "cloud/api/QuivenAPIClient.h"

using namespace quiven;
using Fields = Endpoint::Fields;

namespace {

// One row of the table: how to make an endpoint and what its properties must return. In query and
// body, nullopt means "absent" and differs from an empty value.
struct CatalogueCase {
    const char* name;
    // A factory returning the base type lets rows of different endpoint classes share one table.
    std::function<std::unique_ptr<Endpoint>()> make;
    RequestMethod method;
    std::string path;
    std::optional<Fields> query;
    std::optional<std::string> body;  // the JSON text
    // Defaults to absent, so only rows with a canned reply need to name one.
    std::optional<std::string> mockName = std::nullopt;
};

// Turns a maker that returns an endpoint by value into one that returns it on the heap as an
// Endpoint. T has to be written out at the call, since it cannot be deduced from a lambda.
template <class T>
std::function<std::unique_ptr<Endpoint>()> made(std::function<T()> make)
{
    return [make] { return std::make_unique<T>(make()); };
}

// Used both as the argument of the enroll row and as the source of its expected body, so the two
// cannot drift apart.
const OrgEnrollRequestDTO kEnrolment{kPassword, ConsentsDTO{true, {}}, std::nullopt, "Newco",
                                     ContactNameDTO{"Dave", "Day"}, "en", ContactNameDTO{"Dave", ""}, std::nullopt, "555"};

// The enroll row compares against the project's own encoder: it shows that the record becomes the
// body, not how the JSON is spelled. The rows with literal JSON pin the spelling.
std::string encoded(const auto& record)
{
    return json::encode(record);
}

}  // namespace

TEST(CatalogueTest, EachCaseNamesItsMethodPathQueryBodyAndCannedReply)
{
    const std::optional<std::string> none;
    const std::vector<CatalogueCase> cases = {
        {"enroll", made<Account>([] { return Account::enroll("e@x.test", kEnrolment); }), RequestMethod::post,
         "/account/v2/qca/org/enroll/e%40x.test", std::nullopt, encoded(kEnrolment)},
        {"retrieveUser", made<Account>([] { return Account::retrieveUser("e"); }), RequestMethod::get,
         "/account/v2/qca/user/e", std::nullopt, none},
        {"retrieveDevice without org", made<Devices>([] { return Devices::retrieveDevice("f", std::nullopt); }),
         RequestMethod::get, "/devices/v2/device/f", std::nullopt, none},
        {"retrieveDevice with an empty org", made<Devices>([] { return Devices::retrieveDevice("f", ""); }),
         RequestMethod::get, "/devices/v2/device/f", Fields{{"org_id", ""}}, none},
        {"listAllDevices", made<Devices>([] { return Devices::listAllDevices("o"); }), RequestMethod::get,
         "/devices/v2/devices", Fields{{"org_id", "o"}}, none},
        {"unregisterDevice", made<Devices>([] { return Devices::unregisterDevice("f", "o"); }), RequestMethod::delete_,
         "/devices/v2/device/f", Fields{{"org_id", "o"}}, none},
        {"deleteSecret", made<DevicesSecrets>([] { return DevicesSecrets::deleteSecret("f", "K", std::nullopt); }),
         RequestMethod::delete_, "/devices/v2/device/f/secrets/K", std::nullopt, none},
        {"removeWatcher", made<DevicesWatchlist>([] { return DevicesWatchlist::removeWatcher("f", "c", "o"); }),
         RequestMethod::delete_, "/devices/v2/device/f/watchlist/unwatch/c", Fields{{"org_id", "o"}}, none},
        {"listProjects", made<Projects>([] { return Projects::listProjects("o"); }), RequestMethod::get,
         "/projects/v1/projects", Fields{{"org_id", "o"}}, none, "mockProjects"},
        {"generateKelvora",
         made<Projects>([] { return Projects::generateKelvora("p", std::nullopt, KelvoraRequestDTO{"n", "h"}); }),
         RequestMethod::post, "/projects/v1/project/p/auth/kelvora", std::nullopt,
         R"({"kv_name":"n","passkey_pubh":"h"})", "mockKelvora"},
        {"listKelvoras", made<Projects>([] { return Projects::listKelvoras("p", false, true, std::nullopt); }),
         RequestMethod::get, "/projects/v1/project/p/auth/kelvoras",
         Fields{{"filter_revoked_status", "false"}, {"filter_caller_kelvoras_only", "true"}}, none},
        {"listMetadataBundles", made<Projects>([] { return Projects::listMetadataBundles("p", true, "o"); }),
         RequestMethod::get, "/projects/v1/project/p/metadata/bundles",
         Fields{{"exclude_reserved", "true"}, {"org_id", "o"}}, none},
        {"listDevices sends the org", made<Projects>([] { return Projects::listDevices("p", "o"); }),
         RequestMethod::get, "/projects/v1/project/p/devices", Fields{{"org_id", "o"}}, none},
        {"addDevices, none", made<Projects>([] { return Projects::addDevices("p", {}, std::nullopt); }),
         RequestMethod::post, "/projects/v1/project/p/devices", std::nullopt, R"({"add_devices":[]})"},
        {"removeDevices", made<Projects>([] { return Projects::removeDevices("p", {"b", "a"}, std::nullopt); }),
         RequestMethod::post, "/projects/v1/project/p/devices", std::nullopt, R"({"remove_devices":["b","a"]})"},
    };
    for (const auto& c : cases) {
        const auto endpoint = c.make();
        EXPECT_EQ(endpoint->method(), c.method) << c.name;
        EXPECT_EQ(endpoint->path(), c.path) << c.name;
        EXPECT_EQ(endpoint->queryParameters(), c.query) << c.name;
        const auto body = endpoint->bodyData();
        // The outer result says whether the body could be written and must be checked before it is
        // opened; the inner optional says whether there is a body at all.
        ASSERT_TRUE(body) << c.name;
        EXPECT_EQ(*body, c.body) << c.name;
        // The header follows from the body: a row with a body expects exactly the JSON content
        // type, and a row without one expects no header fields at all, not an empty set.
        EXPECT_EQ(endpoint->header(), c.body ? std::optional<Fields>(Fields{{"Content-Type", "application/json"}})
                                             : std::nullopt)
            << c.name;
        EXPECT_EQ(endpoint->mockDataName(), c.mockName) << c.name;
    }
}

// Needs the development environment that the test program stores before the run, whose base is the
// mock's plain http address. Descriptions and schemes are derived from that base, so a change of
// the stored environment changes these texts.
TEST(CatalogueTest, DescriptionsAndChannelsFollowTheStoredBase)
{
    const std::string host = "127.0.0.1";
    const auto secret = DevicesSecrets::deleteSecret("f", "K", std::nullopt);
    // The text names scheme, host, path and method, but neither the port nor the query.
    EXPECT_EQ(secret.description(), "Scheme: http Host: " + host + " Path: /devices/v2/device/f/secrets/K Method: DELETE");
    const auto watch = DevicesWatchlistWebSocket::watchUpdates("f", "o");
    EXPECT_EQ(watch.scheme(), "ws");  // the mock's base is plain http
    // A channel's description ends after the path: it has no method part, and the organisation
    // shows only in the query parameters.
    EXPECT_EQ(watch.description(), "Scheme: ws Host: " + host + " Path: /devices/v2/device/f/watchlist/watch");
    EXPECT_EQ(watch.queryParameters(), (Fields{{"org_id", "o"}}));
    EXPECT_EQ(watch.header(), std::nullopt);
    const auto send = DevicesWatchlistWebSocket::sendUpdates("f", std::nullopt);
    EXPECT_EQ(send.path(), "/devices/v2/device/f/watchlist/update");
    EXPECT_EQ(send.queryParameters(), std::nullopt);
}

using CatalogueWireTest = ApiTest;

// Each text holds a character that would change the address if sent raw: "/" starts a new segment,
// "?" the query and "#" the fragment. The log's target shows that the escapes also survive the
// building of the URL and are not decoded on the way out.
TEST_F(CatalogueWireTest, TextsInAPathStayOneSegment)
{
    QuivenAPIClient client;
    // The result is ignored, as only the outgoing request matters. Each call is followed by its
    // own check because expectSent accepts exactly one new request.
    await(client.retrieveUser("a/b?c@x.test"));
    expectSent("GET", "/account/v2/qca/user/a%2Fb%3Fc%40x.test");
    // With its slash escaped, ".." is plain text inside a segment and cannot climb a level in the
    // path.
    await(client.retrieveSecret("../f", "K#1", std::nullopt));
    expectSent("GET", "/devices/v2/device/..%2Ff/secrets/K%231");
}

// JSON text has to be UTF-8, and neither "\xff\xfe" nor the lone lead byte "\xc3" is. The failure
// comes back as the call's error value before a request is made.
TEST_F(CatalogueWireTest, ABodyThatCannotBeWrittenFailsTheCallAndSendsNothing)
{
    QuivenAPIClient client;
    const auto stored = await(client.storeSecret("f", "K", std::nullopt, DeviceStoreSecretRequest{"\xff\xfe"}));
    ASSERT_FALSE(stored);
    const auto& error = std::get<CloudAPIError>(stored.error());
    EXPECT_EQ(error.kind(), CloudAPIError::Case::invalidBody);
    // One bad entry fails the whole list; the good "ok" is not sent without it.
    const auto added = await(client.addDevices("p", {"ok", "\xc3"}, std::nullopt));
    ASSERT_FALSE(added);
    EXPECT_EQ(std::get<CloudAPIError>(added.error()).kind(), CloudAPIError::Case::invalidBody);
    // Looks once at the end and so covers both calls.
    EXPECT_TRUE(sent().empty());
}
