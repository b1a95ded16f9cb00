// The device auth token against the stand-in, with a clock of the test's own: reused while
// valid, signed anew after its expiry or when the stored one is damaged, claims and signature
// as the cloud reads them, and a valid stored token even without a running port.
#include "device/RoadFixture.h"

#include "deviceapi/DriverError.h"
#include "security/Base64.h"
#include "security/Encoding.h"
#include "security/JWTClaims.h"
#include "security/JWTHeader.h"
#include "support/DeviceSignature.h"

#include <chrono>

using quiven::DeviceClient;
using quiven::DriverError;
using Error = std::optional<quiven::LocalizedError>;
using Text = std::optional<std::string>;
using nlohmann::json;

namespace {

// Runs every test once per device model, with GetParam() giving the model's text. The client under
// test reads its time from the member now, so a test decides when a token expires.
class AuthToken : public ModelRoadFixture {
protected:
    void startWith(const std::function<void(json&)>& edit = {})
    {
        startModel(edit);
        // The clock is a lambda that reads now through this at each call, so later changes take
        // effect without setting it again.
        driver->onQueue([&] { client->setClock([this] { return now; }); });
    }
    Heard<Text> token()
    {
        auto heard = caller<Text>();
        // The request is made on the driver client's queue, while the wait below stays on the
        // test's thread and leaves the queue free to answer.
        driver->onQueue([&] { client->getAuthToken(heard.completion<Text, Error>()); });
        return heard.wait();
    }
    // Each comparison adds 0 or 1, so the sum is the number of recorded requests that match both
    // values. It reaches back to the last clear of the record, hence the clear before a test that
    // expects absolute counts.
    size_t signs()
    {
        size_t n = 0;
        for (const auto& r : harness->requests().all())
            n += r.selector == 4 && r.opcode == 0xEB;
        return n;
    }
    // Splits at each dot and keeps empty parts, so n dots give n + 1 segments: "a.b.c" gives
    // three, and a text without a dot gives itself.
    static std::vector<std::string> segments(const std::string& token)
    {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
            out.push_back(token.substr(start, dot - start));
        out.push_back(token.substr(start));
        return out;
    }
    static json segmentJSON(const std::string& segment)
    {
        auto bytes = quiven::base64Decode(quiven::Encoding::b64urlToBase64(segment));
        EXPECT_TRUE(bytes);
        // Bytes that fail to decode are parsed as JSON null, so the test records its failure above
        // without reading an empty optional.
        return json::parse(bytes ? std::string(bytes->begin(), bytes->end()) : "null");
    }
    void advance(std::chrono::seconds by)
    {
        // The change is made on the queue, where getAuthToken is called too, so it cannot fall in
        // the middle of that call.
        driver->onQueue([&] { now += by; });
    }

    // The quarter second past a whole second shows how the expiry claim is rounded: it must come
    // out as a whole number with the fraction dropped.
    quiven::Date now = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000)) + std::chrono::milliseconds(250));
};

TEST_P(AuthToken, ReusedWhileValidThenSignedAnew)
{
    startWith();
    harness->requests().clear();
    Heard<Text> first = token();
    ASSERT_TRUE(first.result) << first.error->localizedDescription();
    EXPECT_EQ(signs(), 1u);
    EXPECT_TRUE(logged("no token. Creating"));
    // The time is now 1,800,000,899.25, just under the expiry of 1,800,000,900, so no new
    // signature may appear. The two seconds added further down bring it to 901.25.
    advance(std::chrono::seconds(899));
    Heard<Text> again = token();
    EXPECT_EQ(again.result, first.result);
    EXPECT_EQ(signs(), 1u);
    EXPECT_TRUE(logged("using stored token"));
    advance(std::chrono::seconds(2));  // past "exp"
    Heard<Text> fresh = token();
    ASSERT_TRUE(fresh.result);
    EXPECT_NE(fresh.result, first.result);
    EXPECT_EQ(signs(), 2u);
    EXPECT_EQ(driver->onQueue([&] { return client->deviceAuthToken(); }), fresh.result);
}

TEST_P(AuthToken, ClaimsAndSignature)
{
    startWith();
    const std::string t = *token().result;
    auto parts = segments(t);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(segmentJSON(parts[0]), json({{"typ", "JWT"}, {"alg", "ES256"}}));
    json claims = segmentJSON(parts[1]);
    // Exactly two claims are allowed, so an extra one fails here even if both expected values are
    // right.
    EXPECT_EQ(claims.size(), 2u);
    EXPECT_EQ(claims["sub"], std::string("qcsn_") + GetParam());
    ASSERT_TRUE(claims["exp"].is_number_integer());
    EXPECT_EQ(claims["exp"].get<int64_t>(), 1'800'000'000 + 900);
    // An ES256 signature has 64 bytes, which is 88 characters in base64 with two of padding, and
    // 86 without it.
    EXPECT_EQ(parts[2].size(), 86u);

    EXPECT_TRUE(quiven::test::signedByDevice(t, harness->control({{"op", "state"}}), GetParam()));
    // The signature is never logged.
    for (const auto& r : log.records())
        EXPECT_EQ(r.message.find(parts[2]), std::string::npos) << r.message;
}

TEST_P(AuthToken, ADamagedStoredTokenIsReplaced)
{
    startWith();
    // The cases are too few segments, too many, and the right number with a first one that is not
    // base64url.
    for (const char* damaged : {"only-one-segment", "a.b.c.d", "not base64!.x.y"}) {
        SCOPED_TRACE(damaged);
        log.clear();
        driver->onQueue([&] { client->deviceAuthToken() = damaged; });
        Heard<Text> h = token();
        ASSERT_TRUE(h.result);
        EXPECT_NE(*h.result, damaged);
        EXPECT_TRUE(logged("jwt invalid, recreating"));
    }
}

TEST_P(AuthToken, WithoutARunningPortOnlyAValidStoredTokenComes)
{
    startWith(noRunningPort);
    Heard<Text> none = token();
    ASSERT_TRUE(none.error);
    EXPECT_TRUE(none.error->is(DriverError::driverDNE));
    quiven::JWTClaims claims;
    claims.sub = "qcsn_x";
    // The token is put together by hand, as no port could sign one here. It stays valid for a
    // minute on the test's clock, which never moves in this test.
    claims.exp = now + std::chrono::seconds(60);
    const std::string stored = *quiven::JWTHeader{"JWT", "ES256"}.encode() + "." + *claims.encode() + ".c2ln";
    driver->onQueue([&] { client->deviceAuthToken() = stored; });
    Heard<Text> h = token();
    EXPECT_EQ(h.result, stored);
    EXPECT_FALSE(h.error);
}

INSTANTIATE_TEST_SUITE_P(BothModels, AuthToken, ::testing::ValuesIn(ModelRoadFixture::kModels));

}  // namespace
