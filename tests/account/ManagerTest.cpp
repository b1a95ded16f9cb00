/*
 * Implements the fixture's helpers around one mock cloud service that outlives the single test.
 * Tests steer the service with JSON control messages and read its request log through a cursor,
 * since_, which SetUp places at the log's end and sent() moves forward. Other helpers talk to the
 * service over their own network connections, so tokens can be obtained or spent behind the
 * manager's back, or seed the keychain and preference before a manager is created.
 */
#include "ManagerTest.h"

#include "cloud/api/QuivenAPIClient.h"
#include "foundation/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUrlQuery>

using Json = nlohmann::json;
using namespace quiven;
using namespace quiven::test;

// userOf() rebuilds these two users by hand, so ids, emails and the admin flag must be changed in
// both places.
Json ManagerTest::scenario()
{
    return {{"orgs", {{{"org_id", kOrg}, {"org_name", "Acme"}}}},
            {"users",
             {{{"email", "alice@acme.test"}, {"password", kPassword}, {"org_id", kOrg}, {"user_id", kAlice},
               {"is_admin", true}},
              {{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kOrg}, {"user_id", kBob},
               {"is_admin", false}}}}};
}

void ManagerTest::SetUp()
{
    KeychainSandbox::SetUp();
    // The service is shared by the whole run, so switches, held answers and the token lifetime an
    // earlier test left are reset first.
    control({{"op", "inject"}, {"clear", true}});
    control({{"op", "release"}});
    control({{"op", "tokens"}, {"access_lifetime", 3600}});
    for (auto env : {NetworkEnvironment::development, NetworkEnvironment::beta, NetworkEnvironment::official,
                     NetworkEnvironment::internal})
        Preferences::setLoggedInUser(std::nullopt, env);
    const Json log = control({{"op", "log"}});
    // Takes the last entry's number, so a log ending at 41 starts this test at 41 and earlier
    // requests are not counted as its own. An empty log starts at 0.
    since_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
    // Comes last, to drop whatever the steps above logged.
    capture.clear();
}

void ManagerTest::TearDown()
{
    // No request stays held for the next test.
    control({{"op", "inject"}, {"clear", true}});
    // Released after the switches are cleared, so none is left to hold a further request.
    control({{"op", "release"}});
    KeychainSandbox::TearDown();
}

void ManagerTest::inject(const Json& spec)
{
    // Works on a copy, and overwrites any "op" the caller put in.
    Json request = spec;
    request["op"] = "inject";
    const Json answer = control(request);
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
}

void ManagerTest::waitForRequest(const std::string& method, const std::string& route)
{
    // Reads from the cursor without moving it, so sent() still returns the request found here. One
    // that sent() has already returned is not seen.
    auto seen = [&] {
        const Json log = control({{"op", "log"}, {"since", since_}});
        for (const auto& e : log["entries"])
            if (e["method"] == method && e["route"] == route)
                return true;
        return false;
    };
    QDeadlineTimer deadline(60000);
    // Waits in short turns of the event loop, because the client under test runs on this thread
    // and a blocking wait would stop it from sending.
    while (!seen() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Looks once more, for a request that arrived as the time ran out. A failed ASSERT leaves only
    // this function, so the calling test goes on.
    ASSERT_TRUE(seen()) << method << " " << route;
}

std::vector<Json> ManagerTest::sent()
{
    std::vector<Json> out;
    const Json log = control({{"op", "log"}, {"since", since_}});
    for (const auto& e : log["entries"]) {
        // Moves the cursor past each entry, so the next call returns only later requests.
        since_ = e["seq"].get<uint64_t>();
        out.push_back(e);
    }
    return out;
}

size_t ManagerTest::count(const std::vector<Json>& entries, const std::string& method, const std::string& route)
{
    size_t n = 0;
    for (const auto& e : entries)
        n += e["method"] == method && e["route"] == route;
    return n;
}

Json ManagerTest::tokensOf(const std::string& email, const std::string& password)
{
    QUrl url(QString::fromStdString(service->authBase() + "v1/oidc/authorize"));
    QUrlQuery query;
    query.addQueryItem("scope", "openid renewable_grant");
    query.addQueryItem("response_type", "id_token token");
    query.addQueryItem("client_id", kClientId);
    query.addQueryItem("qca_username", QString::fromStdString(email));
    query.addQueryItem("qca_password", QString::fromStdString(password));
    // QUrlQuery leaves a plus sign as it is, and a form decoder would read it as a space: "a+b"
    // must go out as "a%2Bb". Spaces are already "%20" here.
    url.setQuery(query.query(QUrl::FullyEncoded).replace("+", "%2B"));
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not signal again, and the loop would never end.
    if (!reply->isFinished())
        loop.exec();
    // Parses without exceptions, so a body that is not JSON fails the check below with its
    // contents shown.
    Json body = Json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    EXPECT_TRUE(body.is_object() && body.contains("access_token")) << body.dump();
    return body;
}

int ManagerTest::refreshWith(const std::string& refreshToken)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(service->authBase() + "v1/oidc/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery form;
    form.addQueryItem("grant_type", "refresh_token");
    form.addQueryItem("client_id", kClientId);
    form.addQueryItem("refresh_token", QString::fromStdString(refreshToken));
    QNetworkReply* reply = network.post(request, form.query(QUrl::FullyEncoded).toUtf8());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    // Gives 0 when no HTTP answer came, since the attribute is then unset.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

UserDTO ManagerTest::userOf(const std::string& email)
{
    // Any email but Alice's gets Bob's id.
    UserDTO u = user(kOrg, email == "alice@acme.test" ? kAlice : kBob, email);
    u.isAdmin = email == "alice@acme.test";
    return u;
}

UserAccount ManagerTest::storeSignedIn(const std::string& email, const Json& tokens, NetworkEnvironment env)
{
    // Both tokens must be present in the reply as strings.
    UserAccount account(userOf(email), OauthToken{tokens["refresh_token"], tokens["access_token"]});
    EXPECT_TRUE(KeychainAccountStorage(env).save(account));
    Preferences::setLoggedInUser(account.sub(), env);
    return account;
}

std::shared_ptr<UserAccountManager> ManagerTest::manager(UserAccountManager::Options options)
{
    if (!options.env)
        options.env = NetworkEnvironment::development;
    return UserAccountManager::create(std::move(options));
}

void ManagerTest::expectSignedOutKeeping(UserAccountManager& m, const UserAccount& kept)
{
    EXPECT_FALSE(m.currentAccount());
    EXPECT_EQ(Preferences::loggedInUser(m.env()), std::nullopt);
    EXPECT_EQ(KeychainAccountStorage(m.env()).storedAccount(kept.sub())->value(), kept);
    EXPECT_EQ(apiToken(m), "");
}

std::string ManagerTest::apiToken(UserAccountManager& m)
{
    // A client of another type gives a marker instead of "", so expectSignedOutKeeping() cannot
    // pass merely because the token could not be read.
    auto* client = dynamic_cast<QuivenAPIClient*>(&m.api().client());
    return client ? client->state().tokenForRequest().value_or("") : "<not the real client>";
}
