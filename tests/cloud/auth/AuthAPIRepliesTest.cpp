// Every kind of sign-in reply, served by the mock's switches, and what the caller is told.
#include "AuthAPIFixture.h"

#include <algorithm>

using nlohmann::json;
using quiven::AuthAPIClient;
using quiven::NetworkEnvironment;

namespace {

struct ReplyCase {
    const char* name;
    int status;
    const char* contentType;
    const char* body;
    const char* outcome;           // describe() of the failure
    // Left null, the log is not looked at for that row.
    const char* logLine = nullptr;  // a line the client must have written
};

}  // namespace

TEST_F(AuthAPIFixture, ReplyCases)
{
    // Three checks show in the rows. A reply that decodes but lacks either token is InvalidToken,
    // while one lacking id_token or token_type does not decode at all. An error body counts as a
    // named error only with a description and an exactly matching class: the wrong case falls back
    // to the description "Refused.", and a missing description leaves the text empty and logs
    // "unknown". A body of no known shape is passed on whole as the text, except that a 404 or a
    // reply that is not JSON gets a fixed text.
    const ReplyCase cases[] = {
        {"no refresh token", 200, "application/json", R"({"access_token": "a", "id_token": "i", "token_type": "Bearer"})",
         "InvalidToken", "tokens must be non-nil"},
        {"no access token", 200, "application/json", R"({"refresh_token": "r", "id_token": "i", "token_type": "Bearer"})",
         "InvalidToken", "tokens must be non-nil"},
        {"no id token", 200, "application/json", R"({"access_token": "a", "refresh_token": "r", "token_type": "Bearer"})",
         "CLOUD_DECODE_FAILED: ", "AuthAPIAuthorizeResponse decode failed: "},
        {"no token type", 200, "application/json", R"({"access_token": "a", "refresh_token": "r", "id_token": "i"})",
         "CLOUD_DECODE_FAILED: "},
        {"named error", 403, "application/json",
         R"({"error_class": "InvalidRefreshTokenError", "error": "invalid_grant", "error_description": "no"})",
         "InvalidRefreshTokenError", "tokenCompletion: server error 403: InvalidRefreshTokenError"},
        {"name in other case", 403, "application/json",
         R"({"error_class": "invalidRefreshTokenError", "error": "invalid_grant", "error_description": "Refused."})",
         "CLOUD_SERVER_ERROR: Refused."},
        {"no description", 400, "application/json", R"({"error_class": "InvalidScopeListError", "error": "x"})",
         "CLOUD_SERVER_ERROR: ", "tokenCompletion: server error 400: unknown"},
        {"server failure", 500, "application/json", R"({"oops": true})", R"(CLOUD_SERVER_ERROR: {"oops": true})",
         "tokenCompletion: unknown server error 500"},
        {"not found", 404, "application/json", "{}", "CLOUD_REQUEST_FAILED: There was a problem connecting to the server."},
        {"not JSON", 200, "text/plain", "access_token=a", "CLOUD_REQUEST_FAILED: The server's response is invalid."},
    };
    const AuthAPIClient client(NetworkEnvironment::development);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch must be in place before the sign-in below, since that sends its request at
        // once and waits for the outcome.
        inject({{"route", "GET /v1/oidc/authorize"}, {"kind", "raw"}, {"status", c.status},
                {"content_type", c.contentType}, {"body", c.body}});
        const Outcome o = signInUser(client);
        EXPECT_EQ(describe(o.failure), c.outcome);
        // A failure comes without a reply, even when the body held one of the tokens.
        EXPECT_FALSE(o.reply);
        if (c.logLine) {
            const auto lines = logLines();
            // A line counts when it begins with the expected text, because a decode failure's line
            // goes on with details that the row does not spell out.
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == c.logLine || l.rfind(c.logLine, 0) == 0; }))
                << c.logLine;
        }
    }
}

TEST_F(AuthAPIFixture, ResetPasswordReplyCases)
{
    // "none" is what describe() gives when there is no failure. A 200 ends that way whatever its
    // body says: the first row's body names an error class and is still a success. The other rows
    // follow the same rules as sign-in, but their log lines begin with resetPassword instead of
    // tokenCompletion.
    const ReplyCase cases[] = {
        {"any 200 body", 200, "application/json", R"({"error_class": "InvalidQuivenCloudAccount"})", "none"},
        {"named error", 400, "application/json",
         R"({"error_class": "UnknownOAuthClientError", "error": "x", "error_description": "d"})",
         "UnknownOAuthClientError", "resetPassword: server error 400: UnknownOAuthClientError"},
        {"server failure", 503, "application/json", R"({"busy": 1})", R"(CLOUD_SERVER_ERROR: {"busy": 1})",
         "resetPassword: unknown server error 503"},
    };
    const AuthAPIClient client(NetworkEnvironment::development);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The email address is the last part of this path, so the route ends in a wildcard.
        inject({{"route", "GET /v1/util/reset_password/*"}, {"kind", "raw"}, {"status", c.status},
                {"content_type", c.contentType}, {"body", c.body}});
        EXPECT_EQ(describe(reset(client, kAlice).failure), c.outcome);
        if (c.logLine) {
            const auto lines = logLines();
            // Here the whole line has to match, as none of these lines ends in variable text.
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.logLine)), lines.end()) << c.logLine;
        }
    }
}

// Sign-in requests follow no redirect: the mock's 302 is the answer (notSupported), and nothing
// else is asked of the service, so the password goes nowhere the reply points.
TEST_F(AuthAPIFixture, RedirectIsTheAnswerAndIsNotFollowed)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // The redirect points back into the same service, so that a client that followed it would
    // leave a second target in the mock's log for the loop below to find.
    inject({{"route", "GET /v1/oidc/authorize"}, {"kind", "redirect"}, {"location", signInBase() + "landing"}});
    const Outcome o = signInUser(client);
    EXPECT_FALSE(o.reply);
    EXPECT_EQ(describe(o.failure), "CLOUD_NOT_SUPPORTED: ");
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "tokenCompletion: response status code 302 is not supported"),
              lines.end());
    // The prefix "/" selects every request since the test began. Each target must start with the
    // authorize path; a request for "landing", or for the verification keys, would fail here.
    for (const auto& e : logged("/"))
        EXPECT_EQ(e["target"].get<std::string>().rfind("/v1/oidc/authorize", 0), 0u) << e.dump();
}

// A sign-in whose request could not be built (the core completes at once with invalidURL or
// invalidPath) says so in the log and ends as requestFailed carrying that failure's text.
TEST_F(AuthAPIFixture, RequestThatCouldNotBeBuiltIsLoggedAndFails)
{
    const AuthAPIClient client(NetworkEnvironment::development);
    // The completion step is called directly with the core's failure in place of a reply, so no
    // request is needed to reach this branch.
    for (const auto& built : {quiven::CloudAPIError::invalidURL(), quiven::CloudAPIError::invalidPath()}) {
        std::optional<quiven::AuthAPIFailure> failure;
        // The completion has to run before this call returns: it writes to a local by reference,
        // and the next statement reads that local without waiting.
        client.tokenCompletion(std::nullopt, std::nullopt, built,
                               [&](std::optional<quiven::AuthAPIAuthorizeResponse>, std::optional<quiven::AuthAPIFailure> f) {
                                   failure = std::move(f);
                               });
        // The original kind is not kept. The caller sees requestFailed with the first failure's
        // errorDescription as its text, and the expected value goes through describe() too, so
        // both sides are formatted alike.
        EXPECT_EQ(describe(failure),
                  describe(quiven::AuthAPIFailure(quiven::CloudAPIError::requestFailed(built.errorDescription()))));
        const auto lines = logLines();
        // The log line is built from localizedDescription, not from the errorDescription that the
        // caller's failure carries.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "request failed: " + built.localizedDescription()), lines.end())
            << built.errorDescription();
    }
}
