#include "ApiTest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

using nlohmann::json;

json ApiTest::scenario()
{
    return {{"orgs",
             {{{"org_id", kAcme}, {"org_name", "Acme"}, {"contact_name", {{"first_name", "Al"}, {"last_name", "Ice"}}},
               {"teams", {{{"team_id", kTeam}, {"team_name", "Field"}, {"members", {"bob@acme.test"}}}}}}}},
            {"users",
             {{{"email", "alice@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", true}},
              {{"email", "bob@acme.test"}, {"password", kPassword}, {"org_id", kAcme}, {"is_admin", false}}}},
            {"projects", {{{"project_id", kProject}, {"org_id", kAcme}, {"project_name", "Survey"}}}}};
}

void ApiTest::SetUp()
{
    control({{"op", "inject"}, {"clear", true}});
    const auto entries = control({{"op", "log"}})["entries"];
    since_ = entries.empty() ? 0 : entries.back()["seq"].get<uint64_t>();
}

void ApiTest::TearDown()
{
    control({{"op", "inject"}, {"clear", true}});
}

std::string ApiTest::accessToken(const std::string& email)
{
    QNetworkAccessManager network;
    QUrl url(QString::fromStdString(service->authBase() + "v1/oidc/authorize"));
    url.setQuery(QString::fromStdString("scope=openid%20renewable_grant&response_type=id_token%20token&client_id=" +
                                        std::string(kClient) + "&qca_username=" +
                                        QUrl::toPercentEncoding(QString::fromStdString(email)).toStdString() +
                                        "&qca_password=" +
                                        QUrl::toPercentEncoding(QString::fromUtf8(kPassword)).toStdString()));
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const auto body = json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    EXPECT_TRUE(body.is_object() && body.contains("access_token")) << body.dump();
    return body.is_object() ? body.value("access_token", "") : "";
}

std::vector<json> ApiTest::sent()
{
    std::vector<json> out;
    const json log = control({{"op", "log"}, {"since", since_}});
    for (const auto& e : log["entries"]) {
        since_ = e["seq"].get<uint64_t>();
        if (e["listener"] == "api")
            out.push_back(e);
    }
    return out;
}

void ApiTest::inject(const json& spec)
{
    json request = spec;
    request["op"] = "inject";
    const auto answer = control(request);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}
