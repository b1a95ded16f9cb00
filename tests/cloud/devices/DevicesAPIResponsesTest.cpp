// Every outcome of a devices API request, through the mock's switches: what the completion gets
// and the cloud log's lines, word for word. Any 2xx whose body decodes is a success (so a 201
// is too), as for every other cloud request of the client.
#include "DevicesAPIFixture.h"

using Json = nlohmann::json;
using namespace quiven;

namespace {

// The star stands in for the device identifier, so an injected answer applies whichever device the
// request names.
const std::string kRoute = "POST /devices/v2/device/*/events";

// A raw answer of the submission route.
Json raw(int status, const std::string& body, const std::string& contentType = "application/json")
{
    return {{"route", kRoute}, {"kind", "raw"}, {"status", status}, {"body", body}, {"content_type", contentType}};
}

// The "error" field is the same in each body built here. The row that tests a body without that
// field writes its JSON by hand.
std::string serverBody(const std::string& errorClass, const std::string& description)
{
    return Json{{"error_class", errorClass}, {"error", "invalid_request"}, {"error_description", description}}.dump();
}

// Cases not listed come out as "other", which no row expects, so an unforeseen kind of error fails
// its row.
std::string caseName(CloudAPIError::Case c)
{
    using C = CloudAPIError::Case;
    switch (c) {
    case C::requestFailed: return "requestFailed";
    case C::noResponse: return "noResponse";
    case C::validationError: return "validationError";
    case C::unauthorized: return "unauthorized";
    case C::unknownAPIError: return "unknownAPIError";
    case C::callNotFound: return "callNotFound";
    case C::invalidResponse: return "invalidResponse";
    case C::noData: return "noData";
    case C::decodeFailed: return "decodeFailed";
    default: return "other";
    }
}

// "ok", "device:<error name>" or "cloud:<case> <text>".
std::string outcome(const std::optional<VorcastEventSubmission>& verdict, const std::optional<DeviceAPIError>& named,
                    const std::optional<CloudAPIError>& other)
{
    // Exactly one of the three outputs may be set. None or several gives a text such as "outputs:
    // 0" or "outputs: 2", which matches no expected outcome.
    const int present = int(bool(verdict)) + int(bool(named)) + int(bool(other));
    if (present != 1)
        return "outputs: " + std::to_string(present);
    if (verdict)
        return "ok";
    if (named)
        return "device:" + std::string(named->rawValue());
    // The space is written even when the error has no text, hence expected values such as
    // "cloud:callNotFound " with a space at the end.
    return "cloud:" + caseName(other->kind()) + " " + other->text();
}

}  // namespace

class DevicesAPIResponsesTest : public DevicesAPIFixture {
protected:
    std::string url() const { return mock().apiBase() + "devices/v2/device/" + kDevice + "/events"; }

    // Submits an empty list of events, which the service accepts, so the outcome depends on the
    // token and the injected answer alone. More than one call of the completion by the time the
    // wait ends is a failure.
    std::string send(const std::string& withToken)
    {
        const auto seen = wait<std::optional<VorcastEventSubmission>, std::optional<DeviceAPIError>,
                               std::optional<CloudAPIError>>(
            [&](auto done) { client().submitVorcastEvent(withToken, kDevice, {}, done); });
        EXPECT_EQ(seen.calls, 1);
        return std::apply(outcome, seen.outputs);
    }
};

// The rows also fix which rule wins. A 404 is "call not found" even if its body names a known
// class, and a 400 that is not JSON is an invalid response even if its text does. A known class
// counts when its letter case matches and "error" is present; otherwise the result is an unknown
// API error. A 204 has its empty body decoded like any other 2xx and fails.
TEST_F(DevicesAPIResponsesTest, EveryAnswerBecomesOneOutcomeWithItsLine)
{
    const std::string verdict = R"({"accepted_evts":[],"rejected_evts":[]})";
    const std::string tooMany = serverBody("TooManyEventsSubmittedError", "at most 100 events");
    // Log lines give the size of a body they do not show, as with {"detail":[]}, which is 13
    // bytes. Rows that leave out the last field use the valid token.
    const struct Row {
        const char* name;
        Json injected;  // null: none
        std::string expected;
        std::vector<std::string> lines;
        bool badToken = false;
    } rows[] = {
        {"200 with a verdict", nullptr, "ok", {}},
        {"201 with a verdict", {{"route", kRoute}, {"kind", "created"}}, "ok", {}},
        {"404 with an error class", raw(404, serverBody("DeviceDNEError", "gone")), "cloud:callNotFound ",
         {"call not found"}},
        {"422", raw(422, R"({"detail":[]})"), R"(cloud:validationError {"detail":[]})",
         {"server had a validation error: body of 13 bytes (URL: " + url() + ")"}},
        {"401 naming an error class", nullptr, "cloud:unauthorized Could not validate credentials",
         {"server error 401: Could not validate credentials (URL: POST " + url() + ")"}, true},
        {"400 not JSON", raw(400, tooMany, "text/plain"), "cloud:invalidResponse ",
         {"invalid response text/plain (URL: POST " + url() + "): body of " + std::to_string(tooMany.size()) + " bytes"}},
        {"200 that does not decode", raw(200, R"({"accepted_evts":[]})"), "cloud:decodeFailed ",
         {"response decode failed: $.rejected_evts: required key is missing"}},
        {"200 with a date without zone",
         raw(200, R"({"accepted_evts":[{"device_id":"d","ts":"2025-01-02T03:04:05","evt_type":"DEVICE_EVENT","evt_sub":"s"}],"rejected_evts":[]})"),
         "cloud:decodeFailed ", {"response decode failed: $.accepted_evts[0].ts: Invalid date: 2025-01-02T03:04:05"}},
        {"400 known class", raw(400, tooMany), "device:TooManyEventsSubmittedError",
         {"server error 400: TooManyEventsSubmittedError at most 100 events"}},
        {"403 known class", raw(403, serverBody("AccessDeniedError", "not yours")), "device:AccessDeniedError",
         {"server error 403: AccessDeniedError not yours"}},
        {"400 unknown class", raw(400, serverBody("NoSuchError", "what")), "cloud:unknownAPIError what",
         {"server error 400: NoSuchError what"}},
        {"400 class in other letter case", raw(400, serverBody("accessdeniederror", "lower")),
         "cloud:unknownAPIError lower", {"server error 400: accessdeniederror lower"}},
        {"400 without \"error\"", raw(400, R"({"error_class":"AccessDeniedError","error_description":"half"})"),
         "cloud:unknownAPIError ", {"server error 400: unknown unknown"}},
        {"500 JSON", raw(500, R"({"oops":true})"), R"(cloud:unknownAPIError {"oops":true})",
         {"unknown server error 500 (URL: " + url() + ")"}},
        {"204 JSON", raw(204, ""), "cloud:decodeFailed ", {"response decode failed: $: not valid JSON"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without an injected answer the mock replies by itself, with a verdict for the valid
        // token and a 401 for the bad one.
        if (!row.injected.is_null())
            inject(row.injected);
        // The capture runs through the whole test, so it is emptied to leave just the lines of
        // this row's request.
        capture_->clear();
        EXPECT_EQ(send(row.badToken ? "not-a-token" : token()), row.expected);
        // The whole list is compared, so an extra line fails the row too. The successful rows
        // expect no line at all.
        EXPECT_EQ(cloudLines(), row.lines);
        // Without this, the answer could still be in place for a later row that injects nothing,
        // such as the 401 row that follows the 422.
        control({{"op", "inject"}, {"clear", true}});
    }
}

TEST_F(DevicesAPIResponsesTest, ADroppedConnectionIsATransportError)
{
    // Qt's network access resends a request once after a dropped connection.
    inject({{"route", kRoute}, {"kind", "drop"}, {"count", 2}});
    const std::string got = send(token());
    // Just the beginning is compared, since the rest is the network layer's own description and
    // its wording is not fixed here.
    ASSERT_EQ(got.rfind("cloud:requestFailed ", 0), 0u) << got;
    const std::string description = got.substr(std::string("cloud:requestFailed ").size());
    EXPECT_FALSE(description.empty());
    // The same description must appear in the completion's error and in the log, and both attempts
    // together leave a single line.
    EXPECT_EQ(cloudLines(), std::vector<std::string>{"request failed: " + description});
}
