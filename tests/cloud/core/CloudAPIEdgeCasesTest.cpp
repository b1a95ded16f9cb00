// The core's edge cases as one table: each row answered through the mock's switches on a path
// of its own, its outcome, what went over the wire and the log line it leaves.
#include "CloudAPIFixture.h"

#include "platform/oslog/OSLog.h"

using nlohmann::json;
using quiven::CloudAPI;
using quiven::CloudAPIError;

namespace {

using Case = CloudAPIError::Case;

// Makes a switch that serves the given answer as it stands. It has no route yet; the table's loop
// adds the row's own path.
json reply(int status, const std::string& contentType, const std::string& body)
{
    return {{"kind", "raw"}, {"status", status}, {"content_type", contentType}, {"body", body}};
}

// The name is pasted into the JSON without escaping, so it must not hold quotes or backslashes.
json okItem(const std::string& name = "ok") { return reply(200, "application/json", R"({"name": ")" + name + "\"}"); }

// The switch on the row's path followed by the suffix.
json below(json s, const std::string& suffix)
{
    // "suffix" is a note for the table's loop, which joins it to the route and removes it before
    // the mock sees the switch.
    s["suffix"] = suffix;
    return s;
}

// A complete error record with a class the core knows. The 404 rows send it too, to show that the
// status decides there and the class is not used.
const std::string kErrorBody =
    R"({"error_class": "TooManyEventsSubmittedError", "error": "invalid_request", "error_description": "Too many"})";

// The error kind, result, apiError and status are compared even when left empty, so an empty one
// states that nothing of the kind may arrive. The error text, wire check and log line are looked
// at only when given.
struct Expect {
    std::optional<Case> error;             // none: no error
    std::optional<std::string> errorText;  // checked when given
    // For a typed call this is the decoded item's name, for a raw call or a download the body's
    // text.
    std::optional<std::string> result;
    std::optional<std::string> apiError;
    std::optional<int> status;
    // Only failures found before anything is handed to the network complete this way; other rows
    // must complete on the session's queue.
    bool synchronous = false;  // completed on the caller's thread before the call returned
    // The mock's log entries of the row's path, in order.
    std::function<void(const std::vector<json>&)> wire;
    std::string logLine;  // "{url}" stands for the row's address
};

struct Row {
    std::string name;
    std::vector<json> switches;  // on the row's path; "suffix" extends it
    // Gets the path without a leading slash, as it is appended to a base address that ends in one.
    std::function<Seen(const std::string& path)> send;
    Expect expect;
};

// Checks one request header, or its absence when no value is given. Field names are written in
// lower case here, as the mock logs them.
std::function<void(const std::vector<json>&)> header(const std::string& field, std::optional<std::string> value)
{
    return [field, value](const std::vector<json>& wire) {
        // This returns from the lambda when the count is wrong, so wire[0] below is never read
        // from an empty log.
        ASSERT_EQ(wire.size(), 1u);
        const json& headers = wire[0]["headers"];
        if (value) {
            EXPECT_EQ(headers.value(field, "<absent>"), *value) << field;
        } else {
            EXPECT_FALSE(headers.contains(field)) << field << ": " << headers.dump();
        }
    };
}

std::function<void(const std::vector<json>&)> target(const std::string& expected)
{
    // The whole target is compared, query included, so a change in escaping or in the order of the
    // items shows.
    return [expected](const std::vector<json>& wire) {
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire[0]["target"], expected);
    };
}

void nothingSent(const std::vector<json>& wire) { EXPECT_TRUE(wire.empty()); }

class CloudAPIEdgeCases : public CloudAPIFixture {};

TEST_F(CloudAPIEdgeCases, Table)
{
    const CloudAPI api(apiBase());
    // The values hold a blank, an underscore, a slash and a plus, which the two ways of building a
    // query treat differently: "/a+b" goes out as "%2Fa%2Bb" when built by hand and as "/a+b" when
    // left to the platform.
    const QueryItems items = {{"scope", "openid renewable_grant"}, {"next", "/a+b"}};
    auto get = [&](std::optional<std::string> token = std::nullopt, std::optional<Headers> headers = std::nullopt) {
        // Token and headers are captured by copy because they are parameters of the outer lambda
        // and gone by the time the row is sent. The api is captured by reference and outlives the
        // rows.
        return [&, token, headers](const std::string& path) { return typed(api, path, "GET", token, std::nullopt, false, headers); };
    };
    // A row's name is also its path, so it must be unique and need no escaping. Some outcomes are
    // easy to misread: a known error class arrives as apiError with no error set, an unknown one
    // as unknownAPIError with the description as its text. A given token replaces a caller's
    // Authorization header, but without a token that header stays. An empty token still sends the
    // field. A handled 401 gives the error together with the body and status, while the same
    // status passed on gives no error.
    const std::vector<Row> rows = {
        {"content-type-override", {okItem()}, get(std::nullopt, Headers{{"Content-Type", "text/plain"}}),
         {.result = "ok", .wire = header("content-type", "text/plain")}},
        {"content-type-default", {okItem()}, get(), {.result = "ok", .wire = header("content-type", "application/json")}},
        {"content-type-absent", {okItem()}, [&](const std::string& p) { return raw(api, p); },
         {.result = R"({"name": "ok"})", .status = 200, .wire = header("content-type", std::nullopt)}},
        // The server reads the field without its trailing blank.
        {"empty-token", {okItem()}, get(""), {.result = "ok", .wire = header("authorization", "Bearer")}},
        {"no-token", {okItem()}, get(), {.result = "ok", .wire = header("authorization", std::nullopt)}},
        {"authorization-overridden", {okItem()}, get("t-1", Headers{{"Authorization", "Basic eA=="}}),
         {.result = "ok", .wire = header("authorization", "Bearer t-1")}},
        {"authorization-kept", {okItem()}, get(std::nullopt, Headers{{"Authorization", "Basic eA=="}}),
         {.result = "ok", .wire = header("authorization", "Basic eA==")}},
        // By hand every character but letters and digits is encoded; the network layer writes
        // an encoded "_" as "_", which means the same.
        {"query-by-hand", {okItem()}, [&](const std::string& p) { return raw(api, p, "GET", std::nullopt, items, true); },
         {.result = R"({"name": "ok"})", .status = 200, .wire = target("/edge/query-by-hand?scope=openid%20renewable_grant&next=%2Fa%2Bb")}},
        {"query-by-platform", {okItem()}, [&](const std::string& p) { return raw(api, p, "GET", std::nullopt, items, false); },
         {.result = R"({"name": "ok"})", .status = 200, .wire = target("/edge/query-by-platform?scope=openid%20renewable_grant&next=/a+b")}},
        {"known-error-class", {reply(400, "application/json", kErrorBody)}, get(),
         {.apiError = "TooManyEventsSubmittedError", .logLine = "server error 400: TooManyEventsSubmittedError Too many"}},
        {"unknown-error-class",
         {reply(400, "application/json",
                R"({"error_class": "NoSuchError", "error": "invalid_request", "error_description": "No such thing"})")},
         get(), {.error = Case::unknownAPIError, .errorText = "No such thing", .logLine = "server error 400: NoSuchError No such thing"}},
        {"error-without-description",
         {reply(403, "application/json", R"({"error_class": "AccessDeniedError", "error": "access_denied"})")}, get(),
         {.error = Case::unknownAPIError, .errorText = "", .logLine = "server error 403: unknown unknown"}},
        {"error-page", {reply(400, "text/html", "<html>bad</html>")}, get(),
         {.error = Case::invalidResponse, .logLine = "invalid response text/html (URL: GET {url}): body of 16 bytes"}},
        {"not-found", {reply(404, "application/json", kErrorBody)}, get(),
         {.error = Case::callNotFound, .logLine = "call not found"}},
        {"empty-validation", {reply(422, "text/plain", "")}, get(),
         {.error = Case::validationError, .errorText = "", .logLine = "server had a validation error: body of 0 bytes (URL: {url})"}},
        {"created-with-body", {reply(201, "application/json", R"({"name": "made"})")}, get(), {.result = "made"}},
        {"unauthorized-passed-on", {reply(401, "application/json", R"({"detail": "Token has expired"})")},
         [&](const std::string& p) { return raw(api, p, "GET", "t", std::nullopt, false, {}, false); },
         {.result = R"({"detail": "Token has expired"})", .status = 401}},
        {"unauthorized-handled", {reply(401, "text/plain", "go away")},
         [&](const std::string& p) { return raw(api, p, "GET", "t", std::nullopt, false, {}, true); },
         {.error = Case::unauthorized, .errorText = "", .result = "go away", .status = 401,
          .logLine = "server error 401: unknown (URL: GET {url})"}},
        {"download-server-error", {reply(500, "text/plain", "boom")}, [&](const std::string& p) { return download(api, p); },
         {.result = "boom", .status = 500}},
        {"download-not-found", {reply(404, "application/json", kErrorBody)},
         [&](const std::string& p) { return download(api, p); }, {.error = Case::callNotFound, .logLine = "call not found"}},
        {"keys-without-charset", {below(reply(200, "application/jwk-set+json", R"({"keys": []})"), "/verification_keys")},
         [&](const std::string& p) { return keys(CloudAPI(apiBase() + p + "/")); },
         {.error = Case::invalidResponse, .logLine = "invalid mimeType application/jwk-set+json or encoding none"}},
        {"keys-as-json", {below(reply(200, "application/json; charset=utf-8", R"({"keys": []})"), "/verification_keys")},
         [&](const std::string& p) { return keys(CloudAPI(apiBase() + p + "/")); },
         {.error = Case::invalidResponse, .logLine = "invalid mimeType application/json or encoding utf-8"}},
        {"undecomposable-base", {}, [&](const std::string& p) { return typed(CloudAPI("http://[::1"), p); },
         {.error = Case::invalidURL, .synchronous = true, .wire = nothingSent, .logLine = "URL http://[::1 is invalid"}},
        {"invalid-body", {okItem()},
         [&](const std::string& p) { return typed(api, p, "POST", std::nullopt, std::nullopt, false, std::nullopt, nlohmann::ordered_json{{"name", "\xff"}}); },
         {.error = Case::invalidBody, .synchronous = true, .wire = nothingSent, .logLine = "request body is invalid: "}},
        // Every attempt dropped: the network layer sends a request once more on a fresh connection.
        {"dropped", {{{"kind", "drop"}, {"count", -1}}}, get(), {.error = Case::requestFailed, .logLine = "request failed: "}},
        {"hung", {{{"kind", "hang"}}},
         [&](const std::string& p) { return typed(CloudAPI(apiBase(), std::chrono::milliseconds(100)), p); },
         {.error = Case::requestFailed, .errorText = "The request timed out.", .logLine = "request failed: The request timed out."}},
        // A token that would add a header field of its own is never sent.
        {"header-with-line-break", {okItem()}, get("abc\r\nX-Injected: yes"),
         {.error = Case::requestFailed, .wire = nothingSent, .logLine = "request failed: the header field \"Authorization\""}},
        // A redirect to another origin is the answer, so the token never reaches it.
        {"cross-origin-redirect", {{{"kind", "redirect"}}}, get("t-3"),
         {.error = Case::unknownAPIError, .errorText = R"({"detail":"Found"})",
          .wire = [](const std::vector<json>& wire) {
              ASSERT_EQ(wire.size(), 1u);
              // The redirect points at the auth listener, so a single entry from the api listener
              // shows that the second address was not asked.
              EXPECT_EQ(wire[0]["listener"], "api");
          }}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = "edge/" + row.name;
        // Each switch is copied, since the loop edits it and the rows are const.
        for (json s : row.switches) {
            // For the key set rows this gives, for example,
            // "/edge/keys-as-json/verification_keys", because their client takes the row's path as
            // its base and adds the last part itself.
            s["route"] = "/" + path + s.value("suffix", "");
            s.erase("suffix");
            // The address is filled in here because it depends on the running mock. The auth base
            // is another origin than the api base used for the request, which is the point of that
            // row.
            if (s["kind"] == "redirect")
                s["location"] = mock->authBase() + path + "/moved";
            inject(s);
        }
        // Opened before the send and closed at the end of the row, so a line left by an earlier
        // row cannot satisfy this one.
        platform::oslog::ScopedCapture capture;
        const Seen seen = row.send(path);
        const Expect& x = row.expect;

        // The completion must run exactly once, on failures as well.
        EXPECT_EQ(seen.calls, 1);
        // A negative count means the row's way of sending reports no outputs, and the check is
        // skipped.
        if (seen.outputs >= 0) {
            EXPECT_EQ(seen.outputs, 1);
        }
        if (x.synchronous) {
            // Completed on the caller's thread while the call was still running; both parts are
            // needed, since either alone would allow a late callback.
            EXPECT_TRUE(seen.onCallerThread && !seen.returnedFirst);
        } else {
            // A request refused for its header also lands here: nothing is sent, but its
            // completion still comes on the session's queue.
            EXPECT_TRUE(seen.onSessionQueue && !seen.onCallerThread);
        }
        // Comparing optionals catches an unexpected error and a missing one alike, and the reason
        // is printed only when there is an error to ask.
        EXPECT_EQ(seen.error ? std::optional(seen.error->kind()) : std::nullopt, x.error)
            << (seen.error ? seen.error->failureReason() : "");
        // Without the second condition a missing error, already reported above, would be
        // dereferenced here.
        if (x.errorText && seen.error) {
            EXPECT_EQ(seen.error->text(), *x.errorText);
        }
        EXPECT_EQ(seen.result, x.result);
        EXPECT_EQ(seen.apiError, x.apiError);
        EXPECT_EQ(seen.status, x.status);
        if (x.wire) {
            // The path is given without a query, while the logged target includes one, as in the
            // two query rows.
            x.wire(logged("/" + path));
        }
        if (!x.logLine.empty()) {
            std::string line = x.logLine;
            // The row's address is known only at run time. For "error-page", "GET {url}" becomes
            // "GET " followed by the api base and "edge/error-page"; 5 is the length of the
            // placeholder, and only its first occurrence is replaced.
            if (auto at = line.find("{url}"); at != std::string::npos)
                line.replace(at, 5, apiBase() + path);
            // The expected text may be just part of a line, as in "request body is invalid: ",
            // where the details that follow are left open.
            EXPECT_TRUE(capture.contains(line)) << line;
        }
        // Rows that send nothing leave their switch unused, and the dropping one is set to repeat,
        // so what remains is removed before the next row.
        clearSwitches();
    }
}

// The query text built by hand, before the network layer writes the address.
TEST(CloudAPIQuery, OnlyAsciiLettersAndDigitsStay)
{
    // A blank becomes %20 and not a plus, and the underscore is escaped too, though URI rules
    // would let it stand.
    EXPECT_EQ(CloudAPI::nonAlphanumericQuery({{"scope", "openid renewable_grant"}}), "scope=openid%20renewable%5Fgrant");
    // Names are escaped like values. An item without a value is written as its bare name with no
    // equals sign, and letters outside ASCII are escaped byte by byte in UTF-8, so "é" becomes
    // %C3%A9. The items keep their order.
    EXPECT_EQ(CloudAPI::nonAlphanumericQuery({{"a-b", "x.y~z"}, {"bare", std::nullopt}, {"é", "ü"}}),
              "a%2Db=x%2Ey%7Ez&bare&%C3%A9=%C3%BC");
    // No items give an empty text, without a question mark or separator.
    EXPECT_EQ(CloudAPI::nonAlphanumericQuery({}), "");
}

}  // namespace
