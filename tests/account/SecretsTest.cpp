// Nothing of a sign-in, a refresh, a failed sign-in or an enrolment leaves a password or a token
// in a log line of the process (every category), in the mock service's request log (kept as the
// daemon keeps it) or in an error text; the request log still names the method, the path and
// the query's names.
#include "ManagerTest.h"

#include "cloud/api/CloudFailureText.h"

#include <atomic>
#include <chrono>

using Json = nlohmann::json;
using namespace quiven;
using namespace quiven::test;

TEST_F(ManagerTest, NoLineLogEntryOrErrorTextHoldsAPasswordOrAToken)
{
    auto offset = std::make_shared<std::atomic<int64_t>>(0);
    auto m = manager({.clock = [offset] { return DateClock::now() + std::chrono::seconds(offset->load()); }});
    await(m->waitForRestore());
    std::vector<std::string> secrets = {kPassword, "Wr0ng-password!", "N3w-password!"};
    std::vector<std::string> errors;

    auto bob = await(m->signIn("bob@acme.test", kPassword));
    ASSERT_TRUE(bob);
    secrets.insert(secrets.end(), {bob->accessToken(), bob->refreshToken()});
    auto wrong = await(m->signIn("alice@acme.test", "Wr0ng-password!"));
    ASSERT_FALSE(wrong);
    errors.push_back(localizedDescription(std::get<AuthAPIFailure>(wrong.error())));

    offset->store(3601);
    auto refreshed = await(m->refreshAccountIfNeeded());
    ASSERT_TRUE(refreshed);
    secrets.insert(secrets.end(), {refreshed->accessToken(), refreshed->refreshToken()});
    // The old refresh token once more, refused.
    ASSERT_EQ(refreshWith(bob->refreshToken()), 403);
    m->updateAccessToken(bob->accessToken());
    offset->store(0);

    ConsentsDTO consents;
    consents.servicesAgreement = true;
    for (int i = 0; i < 2; ++i) {
        auto enrolled = await(m->enrollOrganization("fay@secret.test", "N3w-password!", consents, "Secretco",
                                                    ContactNameDTO{"Fay", "Ro"}, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt));
        if (!enrolled)
            errors.push_back(cloudFailureText(enrolled.error()));
    }
    ASSERT_EQ(errors.size(), 2u);

    const auto log = sent();
    ASSERT_FALSE(log.empty());
    const std::string logText = Json(log).dump();
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret.substr(0, 12));
        for (const auto& record : capture.records())
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        EXPECT_EQ(logText.find(secret), std::string::npos);
        for (const auto& e : errors)
            EXPECT_EQ(e.find(secret), std::string::npos) << e;
    }
    // What the request log keeps of a sign-in: method, path and the names of the query.
    bool signInSeen = false;
    for (const auto& e : log)
        if (e["route"] == "/v1/oidc/authorize") {
            signInSeen = true;
            const std::string target = e["target"];
            EXPECT_EQ(e["method"], "GET");
            EXPECT_TRUE(target.starts_with("/v1/oidc/authorize?"));
            for (const char* name : {"scope=", "response_type=", "client_id=", "qca_username=", "qca_password=<redacted>"})
                EXPECT_NE(target.find(name), std::string::npos) << name;
        }
    EXPECT_TRUE(signInSeen);
}
