// The sign-in service through a bare QNetworkAccessManager: users and devices sign in, tokens
// verify under the published keys, refresh tokens rotate, the clock expires tokens, and every
// refusal carries its error name.
#include "CloudTest.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Jwt.h"
#include "sim/commands/P256.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

using nlohmann::json;
using sim::cloud::Jwt;

namespace {

// Talks to the sign-in service over HTTP and checks its tokens as an outside party would, with the
// published key. verified() is the centre: it fetches the key list anew, parses the token,
// compares the kid, checks the signature and hands back the Jwt for its claims to be read; it does
// not look at the expiry. Settings, held answers and the log are reached through control().
// Several tests pass the refresh token from signIn() on to refresh(), and must then keep the
// successor, because a used token is refused while rotation is on.
class SignIn : public CloudTest {
protected:
    bool withDevices() override { return true; }

    json keys()
    {
        auto r = http.get(auth("v1/oidc/verification_keys"));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "application/jwk-set+json; charset=utf-8");
        return r.json["keys"];
    }
    // The token parsed and verified under the one published key.
    Jwt verified(const std::string& token)
    {
        auto k = keys()[0];
        auto jwt = Jwt::parse(token);
        EXPECT_TRUE(jwt) << token;
        // A Jwt must be returned even after the failure above, and an empty result cannot be
        // dereferenced, so a fixed token is returned instead. Its signature part has the right
        // length: 86 characters of 6 bits hold 64 bytes, the size of r || s.
        if (!jwt)
            return *Jwt::parse(R"(e30.e30.)" + std::string(86, 'A'));
        EXPECT_EQ(jwt->header()["kid"], k["kid"]);
        EXPECT_TRUE(jwt->verifiedBy(*sim::base64urlDecode(k["x"].get<std::string>()),
                                    *sim::base64urlDecode(k["y"].get<std::string>())));
        return *jwt;
    }
    // The subject comes from the mock's own state, not from a token, so comparing it with a
    // token's sub proves something. An unknown address gives an empty string.
    std::string sub(const std::string& email)
    {
        const json state = control({{"op", "state"}});
        for (const auto& u : state["users"])
            if (u["email"] == email)
                return u["sub"];
        return {};
    }
};

// Reads what the command writes to standard output and drops the exit status, so the caller
// compares the text and adds 2>&1 to see errors. fgets takes at most 255 characters at a time;
// longer lines are joined again in out. If popen fails the result is empty.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 256> buf;
    while (p && std::fgets(buf.data(), buf.size(), p))
        out += buf.data();
    if (p)
        ::pclose(p);
    return out;
}

std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// r || s as the DER SEQUENCE of two INTEGERs that `openssl dgst -verify` reads.
std::string derSignature(const std::vector<uint8_t>& raw)
{
    // A DER INTEGER is signed and as short as possible. Leading zero bytes go, except one in front
    // of a byte with the high bit set, and a value that starts with the high bit gets one: 00 00
    // 7f becomes 7f, 00 80 stays, 80 becomes 00 80.
    auto integer = [](const uint8_t* p) {
        std::string v(reinterpret_cast<const char*>(p), 32);
        while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80))
            v.erase(0, 1);
        if (v[0] & 0x80)
            v.insert(0, 1, '\0');
        return std::string{0x02, static_cast<char>(v.size())} + v;
    };
    // raw must hold 64 bytes, 32 for each half. An integer takes at most 2 + 33 bytes, so the body
    // is at most 70 and its length fits the one-byte form, which ends at 127.
    std::string body = integer(raw.data()) + integer(raw.data() + 32);
    return std::string{0x30, static_cast<char>(body.size())} + body;
}

}  // namespace

TEST_F(SignIn, UserTokensVerifyUnderThePublishedKey)
{
    auto t = signIn("alice@acme.test");
    EXPECT_EQ(t["token_type"], "Bearer");
    for (const char* kind : {"access_token", "refresh_token", "id_token"}) {
        Jwt jwt = verified(t[kind]);
        EXPECT_EQ(jwt.text("sub"), sub("alice@acme.test")) << kind;
        EXPECT_EQ(jwt.text("iss"), mock->authBase() + "v1/oidc/") << kind;
        EXPECT_EQ(jwt.claims()["scp"], nlohmann::json::array({"openid", "renewable_grant"})) << kind;
    }
    Jwt access = verified(t["access_token"]), refresh = verified(t["refresh_token"]);
    EXPECT_EQ(access.text("use"), "access");
    EXPECT_EQ(*access.integer("exp") - *access.integer("iat"), 3600);
    EXPECT_EQ(refresh.text("use"), "refresh");
    EXPECT_EQ(*refresh.integer("exp") - *refresh.integer("iat"), 30 * 86400);
    EXPECT_EQ(sub("alice@acme.test").rfind(std::string("qca_") + kAcme + "_", 0), 0u);
}

TEST_F(SignIn, TheOpensslToolVerifiesAnAccessToken)
{
    std::string token = signIn("alice@acme.test")["access_token"];
    auto k = keys()[0];
    // SubjectPublicKeyInfo of a P-256 point: the fixed algorithm prefix, then 04 || X || Y.
    static const uint8_t prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                     0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    // The length is passed because the prefix contains a zero byte, at which a plain C string
    // would end. With X and Y the structure has 27 + 32 + 32 = 91 bytes.
    std::string spki(reinterpret_cast<const char*>(prefix), sizeof prefix);
    spki += bytes(*sim::base64urlDecode(k["x"].get<std::string>())) + bytes(*sim::base64urlDecode(k["y"].get<std::string>()));
    QTemporaryDir dir;
    std::string d = dir.path().toStdString();
    std::ofstream(d + "/key.pem") << "-----BEGIN PUBLIC KEY-----\n" << sim::cloud::base64(spki) << "\n-----END PUBLIC KEY-----\n";
    // The signature covers the header and the claims with the dot between them, so the input stops
    // before the last dot. Each temporary stream closes at the end of its statement, so the files
    // are complete when openssl opens them.
    size_t dot = token.rfind('.');
    std::ofstream(d + "/input", std::ios::binary) << token.substr(0, dot);
    std::ofstream(d + "/sig", std::ios::binary) << derSignature(*sim::base64urlDecode(token.substr(dot + 1)));
    EXPECT_EQ(run("openssl dgst -sha256 -verify " + d + "/key.pem -signature " + d + "/sig " + d + "/input 2>&1"),
              "Verified OK\n");
}

TEST_F(SignIn, ADeviceSignsInWithATokenItSigned)
{
    std::string fguid = devices->fguid();
    auto r = authorize({{"device_id_token", devices->idToken(fguid)}});
    ASSERT_EQ(r.status, 200) << r.body;
    for (const char* kind : {"access_token", "refresh_token"})
        EXPECT_EQ(verified(r.json[kind]).text("sub"), "qcsn_" + fguid);
    // The device's access token reads its own record.
    auto own = http.api("GET", api("devices/v2/device/" + fguid), r.json["access_token"]);
    EXPECT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(own.json["fguid"], fguid);
    EXPECT_FALSE(own.json.contains("customer_registration_date"));
}

TEST_F(SignIn, RefreshTokensRotate)
{
    auto first = signIn("bob@acme.test");
    auto second = refresh(first["refresh_token"]);
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_NE(second.json["refresh_token"], first["refresh_token"]);
    EXPECT_EQ(verified(second.json["access_token"]).text("sub"), sub("bob@acme.test"));
    // The first token was spent by the refresh above, so it is refused. That refusal leaves its
    // successor usable, as the last line shows.
    auto again = refresh(first["refresh_token"]);
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.json["error_class"], "InvalidRefreshTokenError");
    EXPECT_EQ(refresh(second.json["refresh_token"]).status, 200);
}

TEST_F(SignIn, WithoutRotationARefreshTokenStaysGood)
{
    EXPECT_EQ(control({{"op", "tokens"}, {"rotate_refresh", false}})["rotate_refresh"], false);
    auto first = signIn("bob@acme.test");
    EXPECT_EQ(refresh(first["refresh_token"]).status, 200);
    EXPECT_EQ(refresh(first["refresh_token"]).status, 200);
    // Uses made while rotation was off are not held against the token: with rotation on again it
    // works once more, and that use spends it.
    EXPECT_EQ(control({{"op", "tokens"}, {"rotate_refresh", true}})["rotate_refresh"], true);
    EXPECT_EQ(refresh(first["refresh_token"]).status, 200);
    EXPECT_EQ(refresh(first["refresh_token"]).status, 403);
}

TEST_F(SignIn, TheRunSetsTheAccessLifetime)
{
    // With a negative lifetime exp lies 60 s before iat, so a token is expired from birth and no
    // clock has to be moved. Its signature is still good, which is why verified() accepts it.
    EXPECT_EQ(control({{"op", "tokens"}, {"access_lifetime", -60}})["access_lifetime"], -60);
    auto t = signIn("bob@acme.test");
    EXPECT_EQ(t["expires_in"], -60);
    Jwt access = verified(t["access_token"]);
    EXPECT_EQ(*access.integer("exp") - *access.integer("iat"), -60);
    auto refused = http.api("GET", api("account/v2/qca/user/bob@acme.test"), t["access_token"]);
    EXPECT_EQ(refused.json["detail"], "Token has expired");

    // The refresh token keeps its own lifetime, and later tokens follow the setting.
    control({{"op", "tokens"}, {"access_lifetime", 3600}});
    auto renewed = refresh(t["refresh_token"]);
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.json["expires_in"], 3600);
    EXPECT_EQ(http.api("GET", api("account/v2/qca/user/bob@acme.test"), renewed.json["access_token"]).status, 200);
}

TEST_F(SignIn, AHeldAnswerWaitsForTheRelease)
{
    std::string token = signIn("bob@acme.test")["refresh_token"];
    // The hold takes one answer: the refresh sent further down, on the same route, comes back at
    // once.
    control({{"op", "inject"}, {"route", "POST /v1/oidc/token"}, {"kind", "hold"}});
    // A manager of its own posts without waiting, since the held answer will not come until the
    // release. The token goes into the form unescaped, as base64url and dots need no escaping.
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QString::fromStdString(auth("v1/oidc/token"))));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = nam.post(req, QByteArray("grant_type=refresh_token&client_id=") + kClient +
                                             "&refresh_token=" + QByteArray::fromStdString(token));
    // The route has run once the request is in the log; its answer is still held.
    auto logged = [&] {
        const json log = control({{"op", "log"}});
        for (const auto& e : log["entries"])
            if (e["method"] == "POST" && e["route"] == "/v1/oidc/token" && e["status"] == 200)
                return true;
        return false;
    };
    // The post needs a running event loop to make progress, so the wait processes events in slices
    // of 20 ms and gives up after 30 s.
    QDeadlineTimer deadline(30000);
    while (!logged() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(logged());
    EXPECT_FALSE(reply->isFinished());
    // A second use of the token is refused at once: the held refresh has rotated it already.
    EXPECT_EQ(refresh(token).status, 403);

    EXPECT_EQ(control({{"op", "release"}})["released"], 1);
    // The loop is entered only if the reply is still open: finished is not emitted a second time,
    // so exec on a finished reply would never return.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();
    EXPECT_EQ(control({{"op", "release"}})["released"], 0);
}

TEST_F(SignIn, OfTwoRefreshesWithOneTokenAtOnceOneWins)
{
    std::string token = signIn("bob@acme.test")["refresh_token"];
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(QString::fromStdString(auth("v1/oidc/token"))));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QByteArray form = QByteArray("grant_type=refresh_token&client_id=") + kClient + "&refresh_token=" +
                      QByteArray::fromStdString(token);
    // Both posts are queued before the event loop runs, so neither waits for the other's answer.
    QNetworkReply* replies[] = {nam.post(req, form), nam.post(req, form)};
    QEventLoop loop;
    for (auto* r : replies)
        QObject::connect(r, &QNetworkReply::finished, &loop, [&] {
            if (replies[0]->isFinished() && replies[1]->isFinished())
                loop.quit();
        });
    if (!replies[0]->isFinished() || !replies[1]->isFinished())
        loop.exec();
    // Either request may win, so the statuses are compared as a multiset, without order.
    std::multiset<int> statuses;
    for (auto* r : replies) {
        int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        statuses.insert(status);
        if (status == 403) {
            EXPECT_EQ(json::parse(r->readAll().toStdString())["error_class"], "InvalidRefreshTokenError");
        }
        r->deleteLater();
    }
    EXPECT_EQ(statuses, (std::multiset<int>{200, 403}));
}

TEST_F(SignIn, TheClockExpiresTokens)
{
    auto t = signIn("bob@acme.test");
    const std::string me = api("account/v2/qca/user/bob@acme.test");
    EXPECT_EQ(http.api("GET", me, t["access_token"]).status, 200);
    // One second past the 3600 s of the access token; the refresh token has 30 days and still
    // works.
    advanceClock(3601);
    auto expired = http.api("GET", me, t["access_token"]);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.json["detail"], "Token has expired");
    auto renewed = refresh(t["refresh_token"]);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(http.api("GET", me, renewed.json["access_token"]).status, 200);
    // The steps add up. The renewed refresh token was issued after the first one, so 30 days more
    // bring the clock to its exp, and it counts as expired from that second on. It has not been
    // used, hence 400 and another name than a spent token gets.
    advanceClock(30 * 86400);
    auto late = refresh(renewed.json["refresh_token"]);
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.json["error_class"], "ExpiredRefreshTokenError");
    // A device stamps its token by the wall clock, which is now 30 days behind the service's.
    auto stale = authorize({{"device_id_token", devices->idToken(devices->fguid())}});
    EXPECT_EQ(stale.status, 403);
    EXPECT_EQ(stale.json["error_class"], "ExpiredDeviceIDTokenError");
}

TEST_F(SignIn, RefusalsCarryTheirErrorNames)
{
    // This user is given the same password the test sends, so that only the missing activation can
    // refuse the sign-in.
    control({{"op", "user.add"}, {"email", "new@acme.test"}, {"password", kPassword}, {"org", kAcme}, {"activated", false}});
    std::string dorvex = devices->fguid(), tessuk = devices->fguid("quiven-tessuk");
    std::string good = devices->idToken(dorvex);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    using Items = std::vector<std::pair<std::string, std::string>>;
    // Builds the whole query from its own parts, so a case can spoil the scope, response type or
    // client one at a time.
    auto with = [&](Items base, const Items& more) {
        base.insert(base.end(), more.begin(), more.end());
        return http.get(auth("v1/oidc/authorize?" + query(base)));
    };
    const Items scope = {{"scope", "openid renewable_grant"}}, type = {{"response_type", "id_token token"}},
                client = {{"client_id", kClient}};
    // The requests sit in lambdas that run inside expectRefusals. They capture by reference, so
    // the tokens and lists above must live until it returns. A wrong password, an unknown user and
    // one not activated share one status and name, so the answer does not tell which it was.
    const Refusal cases[] = {
        {"no openid scope", [&] { return with({{"scope", "profile"}, type[0], client[0]}, {{"qca_username", "bob@acme.test"}}); }, 400, "InvalidScopeListError"},
        {"unknown client", [&] { return with({scope[0], type[0], {"client_id", "0"}}, {}); }, 400, "UnknownOAuthClientError"},
        {"code with a device token", [&] { return with({scope[0], {"response_type", "code"}, client[0]}, {{"device_id_token", good}}); }, 400, "InvalidResponseTypeAuthCombinationError"},
        {"device token and user", [&] { return authorize({{"device_id_token", good}, {"qca_username", "bob@acme.test"}}); }, 400, "InvalidDirectAuthCombinationError"},
        {"user without password", [&] { return authorize({{"qca_username", "bob@acme.test"}}); }, 400, "QuivenCloudAccountPasswordMissing"},
        {"wrong password", [&] { return authorize({{"qca_username", "bob@acme.test"}, {"qca_password", "Wr0ng-horse!"}}); }, 401, "InvalidQuivenCloudAccount"},
        {"unknown user", [&] { return authorize({{"qca_username", "nobody@acme.test"}, {"qca_password", kPassword}}); }, 401, "InvalidQuivenCloudAccount"},
        {"not activated", [&] { return authorize({{"qca_username", "new@acme.test"}, {"qca_password", kPassword}}); }, 401, "InvalidQuivenCloudAccount"},
        {"not a token", [&] { return authorize({{"device_id_token", "abc.def"}}); }, 403, "InvalidDeviceIDTokenError"},
        {"another device's subject", [&] { return authorize({{"device_id_token", devices->sign(dorvex, {{"sub", "qcsn_" + tessuk}, {"exp", 32503680000}})}}); }, 403, "InvalidDeviceIDTokenError"},
        // Within the lifetime, but signed by another device's key than the subject's.
        {"another device's key", [&] { return authorize({{"device_id_token", devices->sign(tessuk, {{"sub", "qcsn_" + dorvex}, {"exp", now + 600}})}}); }, 403, "InvalidDeviceIDTokenError"},
        {"too long a lifetime", [&] { return authorize({{"device_id_token", devices->idToken(dorvex, 2000)}}); }, 403, "InvalidDeviceIDTokenError"},
        // Past the device's own 900 s even when the wall clock ticks between signing and checking.
        {"902 s ahead", [&] { return authorize({{"device_id_token", devices->idToken(dorvex, 902)}}); }, 403, "InvalidDeviceIDTokenError"},
        {"unknown grant", [&] { return http.send("POST", auth("v1/oidc/token"), std::string("grant_type=password&client_id=") + kClient, {{"Content-Type", "application/x-www-form-urlencoded"}}); }, 400, "UnknownGrantTypeError"},
        {"not a refresh token", [&] { return refresh(signIn("bob@acme.test")["access_token"]); }, 400, "InvalidRefreshTokenError"},
        {"reset, unknown client", [&] { return http.get(auth("v1/util/reset_password/bob%40acme.test?client_id=0")); }, 400, "UnknownOAuthClientError"},
    };
    expectRefusals(cases);
}

TEST_F(SignIn, AResetIsAnsweredAlikeAndMailsOnlyKnownUsers)
{
    for (const char* who : {"bob%40acme.test", "nobody%40acme.test"}) {
        auto r = http.get(auth(std::string("v1/util/reset_password/") + who + "?client_id=" + kClient));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.json, json::object());
    }
    // Two identical answers but one mail: this list is where the known and the unknown address
    // differ, so its exact size matters.
    auto mails = control({{"op", "mail"}})["mails"];
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["to"], "bob@acme.test");
    EXPECT_EQ(mails[0]["kind"], "reset");
}
