/*
 * Gives each test its tokens, its view of the service logs and its captured log lines. SetUp notes
 * the newest log number of both mock services and starts a capture, so that logged() and
 * logLines() leave out what earlier tests did. Plain tokens come through the sign-in client, whose
 * callback is turned into a blocking wait; the TLS token is requested directly over HTTP. The
 * static pointers must be set before the first SetUp, and TearDown drops planted replies that no
 * request used up.
 */
#include "WebSocketTest.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "cloud/auth/AuthAPIClient.h"
#include "cloudmock/Http.h"

using nlohmann::json;

namespace {

uint64_t lastSeq(sim::cloud::CloudMock& mock)
{
    const auto entries = mock.control({{"op", "log"}})["entries"];
    return entries.empty() ? 0 : entries.back()["seq"].get<uint64_t>();
}

// Blocks without running an event loop, so the reply has to come from another thread or before
// signIn returns. No reply within 30 seconds, or a failure, records a failed expectation and gives
// an empty token.
std::string accessTokenOf(const std::function<void(const quiven::AuthAPIClient&, quiven::AuthAPIClient::TokenCompletion)>& signIn)
{
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> token;
    bool done = false;
    const quiven::AuthAPIClient client(quiven::NetworkEnvironment::development);
    signIn(client, [&](std::optional<quiven::AuthAPIAuthorizeResponse> reply, std::optional<quiven::AuthAPIFailure>) {
        // Notifying under the lock keeps the waiter from returning, and so from destroying cv,
        // while notify_all is still using it.
        std::lock_guard lock(m);
        if (reply)
            token = reply->accessToken;
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    EXPECT_TRUE(token) << "the sign-in gave no access token";
    return token.value_or("");
}

}  // namespace

json WebSocketTest::scenario()
{
    json device = devices->state()["devices"][0];
    device["org_id"] = kAcme;
    return {{"orgs", {{{"org_id", kAcme}, {"org_name", "Acme"}}}},
            {"users",
             {{{"email", "alice@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", true}},
              {{"email", kBob}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", false}}}},
            {"devices", {device}}};
}

void WebSocketTest::SetUp()
{
    since_[0] = lastSeq(*plain);
    since_[1] = lastSeq(*tls);
    capture_ = std::make_unique<platform::oslog::ScopedCapture>();
}

void WebSocketTest::TearDown()
{
    plain->control({{"op", "inject"}, {"clear", true}});
    tls->control({{"op", "inject"}, {"clear", true}});
    capture_.reset();
}

std::string WebSocketTest::userToken(const std::string& email)
{
    return accessTokenOf([&](const quiven::AuthAPIClient& client, quiven::AuthAPIClient::TokenCompletion done) {
        client.authorizeUser(email, kPassword, std::move(done));
    });
}

std::string WebSocketTest::deviceToken()
{
    const std::string idToken = devices->idToken(fguid());
    return accessTokenOf([&](const quiven::AuthAPIClient& client, quiven::AuthAPIClient::TokenCompletion done) {
        client.authorizeDevice(idToken, std::move(done));
    });
}

std::string WebSocketTest::tlsUserToken(const std::string& email)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The mock's certificate comes from its own CA, so the handshake would fail against the
    // system's list.
    config.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(tlsCaFile)));
    Http http(config);
    const auto reply = http.get(tls->authBase() + "v1/oidc/authorize?" +
                                query({{"scope", "openid renewable_grant"},
                                       {"response_type", "id_token token"},
                                       {"client_id", kClient},
                                       {"qca_username", email},
                                       {"qca_password", kPassword}}));
    EXPECT_EQ(reply.status, 200) << reply.body;
    // EXPECT does not stop the function, and value() throws on JSON that is no object, hence the
    // check.
    return reply.json.is_object() ? reply.json.value("access_token", "") : "";
}

std::vector<json> WebSocketTest::logged(sim::cloud::CloudMock& mock)
{
    uint64_t& since = since_[&mock == plain ? 0 : 1];
    std::vector<json> out;
    const json answer = mock.control({{"op", "log"}, {"since", since}});
    for (const auto& e : answer["entries"]) {
        // The mark moves for entries of other listeners too, before the filter, so they are not
        // fetched again at the next look.
        since = e["seq"].get<uint64_t>();
        if (e["listener"] == "api")
            out.push_back(e);
    }
    return out;
}

void WebSocketTest::inject(const json& spec, sim::cloud::CloudMock& mock)
{
    json request = spec;
    request["op"] = "inject";
    const auto answer = mock.control(request);
    // ASSERT leaves only this function: the calling test is marked failed but runs on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

std::vector<std::string> WebSocketTest::logLines() const
{
    std::vector<std::string> out;
    for (const auto& r : capture_->records())
        if (r.category == "cloud")
            out.push_back(r.message);
    return out;
}
