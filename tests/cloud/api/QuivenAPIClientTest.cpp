// The client's request building, tokens, reply handling and log lines, with endpoints made here.
#include "ApiTest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api/QuivenAPIClient.h"
#include "cloud/core/AccountAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/HTTPSession.h"
#include "cloud/core/ProjectsAPIError.h"
#include "cloud/models/UserDTO.h"
#include "platform/oslog/OSLog.h"

using namespace quiven;

namespace {

// An endpoint whose every property is a plain field, so a test can change one and leave the rest.
// By default it is a GET for the scenario's user alice, without query, header or body. Its path is
// already percent-encoded, as the catalogue's paths are.
struct TestEndpoint : Endpoint {
    std::string path_ = "/account/v2/qca/user/alice%40acme.test";
    RequestMethod method_ = RequestMethod::get;
    std::optional<Fields> query_;
    std::optional<Fields> header_;
    std::optional<std::string> body_;

    std::string path() const override { return path_; }
    RequestMethod method() const override { return method_; }
    std::optional<std::string> mockDataName() const override { return std::nullopt; }
    std::expected<std::optional<std::string>, CloudAPIError> bodyData() const override { return body_; }
    std::optional<Fields> header() const override { return header_; }
    std::optional<Fields> queryParameters() const override { return query_; }
};

// Builds the request without sending it. The fully encoded form keeps escapes such as "%40"
// visible, and a request that cannot be built gives an empty text.
std::string urlOf(const QuivenAPIClient& client, const Endpoint& endpoint)
{
    auto built = client.makeRequest(endpoint);
    return built ? built->request.url().toString(QUrl::FullyEncoded).toStdString() : "";
}

// Each test gets a new client and endpoint, so tokens, log level and changed fields do not carry
// over.
class ClientTest : public ApiTest {
protected:
    // Sends the endpoint and blocks on the event loop until the result is there. Tests replace T
    // to decode a body as another type, or E to see how error names map for another group of
    // calls.
    template <class T = UserDTO, class E = AccountAPIError>
    std::expected<T, CloudFailure<E>> call(const Endpoint& endpoint)
    {
        return await(client.request<T, E>(endpoint));
    }
    std::string authorization(const nlohmann::json& entry)
    {
        return entry["headers"].value("authorization", "<none>");
    }

    QuivenAPIClient client;
    TestEndpoint user;
};

}  // namespace

// An absent query adds nothing, an empty one still leaves a bare "?", and a filled one is escaped:
// "a b&c" becomes "a%20b%26c", so its "&" does not start a second field.
TEST_F(ClientTest, TheAddressCarriesTheBasePortAndTheQueryOnlyWhenThereIsOne)
{
    const std::string base = service->apiBase();  // "http://127.0.0.1:<port>/"
    EXPECT_EQ(urlOf(client, user), base + "account/v2/qca/user/alice%40acme.test");
    user.query_ = Endpoint::Fields{};
    EXPECT_EQ(urlOf(client, user), base + "account/v2/qca/user/alice%40acme.test?");
    user.query_ = Endpoint::Fields{{"org_id", "a b&c"}};
    EXPECT_EQ(urlOf(client, user), base + "account/v2/qca/user/alice%40acme.test?org_id=a%20b%26c");
}

// The path has to bring its own leading slash. Without it the request fails while being built,
// which is why the log stays empty.
TEST_F(ClientTest, APathWithoutItsSlashFormsNoAddressAndSendsNothing)
{
    client.updateDeviceToken("device");
    user.path_ = "account/v2/qca/user/x";
    const auto result = call(user);
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<URLError>(result.error()).code, URLError::Code::badURL);
    EXPECT_TRUE(sent().empty());
}

// Four requests, read back together at the end: no token, then the device token, then the access
// token, then an empty access token. The sign-in between them does not show up, as it goes to
// another listener.
TEST_F(ClientTest, TheDeviceTokenServesOneRequestThenTheAccessTokenServes)
{
    EXPECT_FALSE(call(user));  // no token yet
    client.updateAccessToken(accessToken("alice@acme.test"));
    // Read before the device token is set, because a waiting device token is handed out first.
    const std::string access = "Bearer " + *client.state().tokenForRequest();
    client.updateDeviceToken("signed-by-the-device");
    // Spends the device token. It is a made-up text, so only the header sent matters and the
    // result is ignored.
    call(user);
    EXPECT_TRUE(call(user));
    // An empty token still counts as one: the header goes out, unlike in the first request.
    client.updateAccessToken("");
    call(user);
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(authorization(entries[0]), "<none>");
    EXPECT_EQ(authorization(entries[1]), "Bearer signed-by-the-device");
    EXPECT_EQ(authorization(entries[2]), access);
    // The field goes out as "Bearer "; the server drops trailing blanks of a field's value.
    EXPECT_EQ(authorization(entries[3]), "Bearer");
}

// Both tasks are started before either is awaited, so the one-time token must be taken when a
// request claims it, not when its reply arrives.
TEST_F(ClientTest, TwoOverlappingRequestsAfterOneDeviceTokenCarryItOnce)
{
    client.updateAccessToken("access");
    client.updateDeviceToken("device");
    auto first = client.request<UserDTO, AccountAPIError>(user);
    auto second = client.request<UserDTO, AccountAPIError>(user);
    await(std::move(first));
    await(std::move(second));
    const auto entries = sent();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> seen = {authorization(entries[0]), authorization(entries[1])};
    // The order in which the two requests reach the server is not fixed, so the headers are sorted
    // before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"Bearer access", "Bearer device"}));
}

// Success does not hang on one status or on the content type: the body alone decides, as the
// plain-text "true" read as a bool shows.
TEST_F(ClientTest, AnySuccessfulReplyDecodesAsTheResultType)
{
    client.updateAccessToken(accessToken("alice@acme.test"));
    const auto decoded = call(user);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->email, "alice@acme.test");

    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "created"}});
    EXPECT_TRUE(call(user));
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 200}, {"body", "true"},
            {"content_type", "text/plain"}});
    const auto flag = call<bool>(user);
    // Tests that there is a value; the next line tests the value itself, which could be false in a
    // successful result.
    ASSERT_TRUE(flag);
    EXPECT_TRUE(*flag);
    // An empty body is not a value of the result type, so even a 200 ends in a decoding error.
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 200}, {"body", ""}});
    const auto empty = call<bool>(user);
    ASSERT_FALSE(empty);
    EXPECT_EQ(std::get<CloudAPIError>(empty.error()), CloudAPIError::decodeFailed());
}

// The same reply can give different errors, depending on the error type the call was made with.
TEST_F(ClientTest, ServiceErrorNamesMapOnlyIntoTheCallsOwnEnumeration)
{
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "status"}, {"status", 403},
            {"error_class", "AccessDeniedError"}});
    // ProjectsAPIError knows the name "AccessDeniedError", so the reply becomes that enumeration's
    // own case.
    const auto project = call<UserDTO, ProjectsAPIError>(user);
    ASSERT_FALSE(project);
    EXPECT_EQ(std::get<ProjectsAPIError>(project.error()), ProjectsAPIError::Case::accessDenied);

    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 400},
            {"content_type", "application/json"},
            {"body", R"({"error_class":"UserDNEError","error":"x","error_description":"no such user"})"}});
    // "UserDNEError" has no case in DeviceAPIError, so the error falls back to the general one and
    // carries error_description, not the shorter "error" text.
    const auto device = call<UserDTO, DeviceAPIError>(user);
    ASSERT_FALSE(device);
    EXPECT_EQ(std::get<CloudAPIError>(device.error()), CloudAPIError::unknownAPIError("no such user"));

    // A 403 whose body is not the service's JSON has no name to map and ends as the unknown URL
    // error.
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 403}, {"body", "denied"}});
    const auto unreadable = call(user);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(std::get<URLError>(unreadable.error()).code, URLError::Code::unknown);
}

// The status picks the kind of error and the text keeps status and body. A 401 also names the full
// address, and a body that is not UTF-8 is written as "nil". 404 and 302 share one kind, while 502
// counts as no response.
TEST_F(ClientTest, OtherStatusesCarryTheirTexts)
{
    struct Case {
        int status;
        std::string body;
        CloudAPIError expected;
    };
    const std::string url = service->apiBase() + "account/v2/qca/user/alice%40acme.test";
    const std::vector<Case> cases = {
        {401, "expired", CloudAPIError::unauthorized("Unauthorized 401 from " + url +
                                                     ". Possible expired or invalid token. Response body: expired")},
        {401, "\xff\xfe", CloudAPIError::unauthorized("Unauthorized 401 from " + url +
                                                      ". Possible expired or invalid token. Response body: nil")},
        {404, "gone", CloudAPIError::unknownAPIError("HTTP 404. Body: gone")},
        {502, "down", CloudAPIError::noResponse("HTTP 502 Server error. Body: down")},
        // A 302 without a Location is no redirect: its body is the answer's.
        {302, "moved", CloudAPIError::unknownAPIError("HTTP 302. Body: moved")},
    };
    for (const auto& c : cases) {
        // An injected reply serves the next matching request, so each case needs its own.
        inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", c.status}, {"body", c.body}});
        const auto result = call(user);
        ASSERT_FALSE(result) << c.status;
        EXPECT_EQ(std::get<CloudAPIError>(result.error()), c.expected) << c.status;
    }
}

TEST_F(ClientTest, ADroppedOrCancelledTransferIsTheUnknownURLError)
{
    // The count of 2 has a second attempt at the same request dropped as well.
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "drop"}, {"count", 2}});
    const auto dropped = call(user);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(std::get<URLError>(dropped.error()).code, URLError::Code::unknown);

    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "hang"}});
    auto hanging = client.request<UserDTO, AccountAPIError>(user);
    // Queued, so the abort runs once await below turns the event loop, with the request already
    // under way. The manager is the parent of its replies, which is how the test reaches one that
    // the client does not hand out.
    QMetaObject::invokeMethod(
        &client.network(),
        [this] {
            for (auto* reply : client.network().findChildren<QNetworkReply*>())
                reply->abort();
        },
        Qt::QueuedConnection);
    const auto cancelled = await(std::move(hanging));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(std::get<URLError>(cancelled.error()).code, URLError::Code::unknown);
}

// At the default level a successful call logs nothing. At debug level the method and status are
// readable, while address and body are replaced by "<private>".
TEST_F(ClientTest, LogLinesKeepAddressesAndBodiesPrivate)
{
    client.updateAccessToken(accessToken("alice@acme.test"));
    {
        platform::oslog::ScopedCapture capture;
        EXPECT_TRUE(call(user));
        EXPECT_TRUE(capture.records().empty());
    }
    platform::oslog::ScopedCapture capture;
    client.setMinimumLevel(QuivenAPIClient::LogLevel::debug);
    // A distinctive body text makes a leak easy to find in the captured lines; the host is
    // searched for in the same way.
    inject({{"route", "GET /account/v2/qca/user/*"}, {"kind", "raw"}, {"status", 401}, {"body", "secret-body"}});
    call(user);
    EXPECT_TRUE(capture.contains("Request to <private> with method GET"));
    EXPECT_TRUE(capture.contains("Response 401 from <private> ("));
    EXPECT_TRUE(capture.contains("s: <private>"));
    EXPECT_FALSE(capture.contains("secret-body"));
    EXPECT_FALSE(capture.contains("127.0.0.1"));
}

// An answer larger than the client reads into memory ends in requestFailed naming the bound,
// whether its length was announced or it never ends.
TEST_F(ClientTest, AnAnswerPastTheReplyBoundIsARequestFailure)
{
    // Taken from the client's default limits, so the test follows a change of the bound. The shift
    // turns bytes into whole MiB: 8388608 >> 20 is 8.
    const int64_t bound = ReplyLimits{}.replyBytes;
    const std::string expected = "The reply is larger than " + std::to_string(bound >> 20) + " MiB.";
    // One byte past the bound is the smallest answer that must fail. The endless one has no length
    // to announce, so the client has to count what it receives.
    for (nlohmann::json answer : {nlohmann::json{{"kind", "oversized"}, {"bytes", bound + 1}},
                                  nlohmann::json{{"kind", "endless"}}}) {
        SCOPED_TRACE(answer.dump());
        answer["route"] = "GET /account/v2/qca/user/*";
        answer["content_type"] = "application/json";
        inject(answer);
        const auto result = call(user);
        ASSERT_FALSE(result);
        // Checked first because std::get throws when the error holds another type.
        ASSERT_TRUE(std::holds_alternative<CloudAPIError>(result.error()));
        EXPECT_EQ(std::get<CloudAPIError>(result.error()), CloudAPIError::requestFailed(expected));
    }
}
