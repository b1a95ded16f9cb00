/*
 * Gives the cloud client tests their shared footing on one mock service that outlives each test:
 * the data it starts with, real sign-ins, injected replies and a view of the requests it received.
 * Because the service is shared, set-up and tear-down clear injected replies, and a log position
 * kept in the fixture separates one test's requests from those before it. Reading the log moves
 * that position, so every look reports only what came since the last one. The static service and
 * device pointers must be set before a test runs.
 */
#include "ApiTest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

using Json = nlohmann::json;

// The brace depth matters: a list made up solely of name and value pairs becomes a JSON object, so
// one more pair of braces is needed for an array holding a single object, as in "teams" and
// "projects".
Json ApiTest::scenario()
{
    return {{"orgs",
             {{{"org_id", kAcme}, {"org_name", "Acme"}, {"contact_name", {{"first_name", "Al"}, {"last_name", "Ice"}}},
               {"teams", {{{"team_id", kTeam}, {"team_name", "Field"}, {"members", {"bob@acme.test"}}}}}}}},
            {"users",
             {{{"email", "alice@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", true}},
              {{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", false}}}},
            {"projects",
             {{{"project_id", kProject},
               {"org_id", kAcme},
               {"project_name", "Survey"},
               {"bundles", {{{"target_domain", 1}, {"target_guid", "any"}, {"bundle_class", 2}, {"bundle_id", "site"}}}},
               {"fields",
                {{{"field_id", "room"}, {"type", 0}, {"editable", true}, {"visible", true}, {"value", "B2"},
                  {"target_domain", 1}, {"target_guid", "any"}, {"bundle_id", "site"}, {"bundle_class", 2}}}}}}}};
}

// Starts the log position at the newest entry, or at 0 for an empty log, so requests of earlier
// tests are not reported here.
void ApiTest::SetUp()
{
    control({{"op", "inject"}, {"clear", true}});
    const auto entries = control({{"op", "log"}})["entries"];
    since_ = entries.empty() ? 0 : entries.back()["seq"].get<uint64_t>();
}

// An injected reply that no request used up would otherwise answer a request of the next test.
void ApiTest::TearDown()
{
    control({{"op", "inject"}, {"clear", true}});
}

// The items join the query as they are, so callers must percent-encode their values. A local event
// loop blocks until the reply finishes. Parsing does not throw: text that is not JSON fails the
// expectation and yields an empty token.
std::string ApiTest::signIn(const std::string& items)
{
    QNetworkAccessManager network;
    QUrl url(QString::fromStdString(service->authBase() + "v1/oidc/authorize"));
    url.setQuery(QString::fromStdString("scope=openid%20renewable_grant&response_type=id_token%20token&client_id=" +
                                        std::string(kClient) + "&" + items));
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto body = Json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    EXPECT_TRUE(body.is_object() && body.contains("access_token")) << body.dump();
    return body.is_object() ? body.value("access_token", "") : "";
}

std::string ApiTest::accessToken(const std::string& email)
{
    return signIn("qca_username=" + QUrl::toPercentEncoding(QString::fromStdString(email)).toStdString() +
                  "&qca_password=" + QUrl::toPercentEncoding(QString::fromUtf8(kPassword)).toStdString());
}

std::string ApiTest::deviceAccessToken(const std::string& fguid)
{
    return signIn("device_id_token=" + QUrl::toPercentEncoding(QString::fromStdString(devices->idToken(fguid))).toStdString());
}

std::vector<Json> ApiTest::sent()
{
    std::vector<Json> out;
    const Json log = control({{"op", "log"}, {"since", since_}});
    for (const auto& e : log["entries"]) {
        // Advances for entries of other listeners too, though only API entries are returned; a
        // sign-in therefore never counts as a request of the client.
        since_ = e["seq"].get<uint64_t>();
        if (e["listener"] == "api")
            out.push_back(e);
    }
    return out;
}

void ApiTest::inject(const Json& spec)
{
    Json request = spec;
    request["op"] = "inject";
    const auto answer = control(request);
    // A fatal assertion leaves only this helper; the calling test goes on.
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}

void ApiTest::expectSent(const std::string& method, const std::string& target, const std::optional<Json>& body)
{
    const auto entries = sent();
    // Must hold before entries[0] is read. The look also consumes the entries, so call this after
    // each request and not after several.
    ASSERT_EQ(entries.size(), 1u) << target;
    const Json& e = entries[0];
    EXPECT_EQ(e["method"], method) << target;
    EXPECT_EQ(e["target"], target);
    if (body) {
        EXPECT_EQ(e["headers"].value("content-type", ""), "application/json") << target;
        // Compared as parsed JSON, so the order of keys and the spacing do not matter.
        EXPECT_EQ(Json::parse(e["body"].get<std::string>(), nullptr, false), *body) << target;
    } else {
        EXPECT_FALSE(e["headers"].contains("content-type")) << target;
        EXPECT_EQ(e["body"], "") << target;
    }
}
