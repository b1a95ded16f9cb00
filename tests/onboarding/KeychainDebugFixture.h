// The keychain debug window's model over the real account manager, cloud client and Kelvora
// manager, against one mock cloud service for the test process, on a private keychain with an
// Info.plist that names a TeamIDPrefix. Each test gets an organisation of its own with its admin
// signed in; the projects and the Kelvora records the test needs are made through the cloud as
// the application would make them.
#pragma once

#include "account/UserAccountManager.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/api/QuivenAPIService.h"
#include "foundation/preferences/Preferences.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/oslog/Immortal.h"
#include "platform/security/KeychainSandbox.h"
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"
#include "support/MockEnvironments.h"
#include "support/ProcessEventsUntil.h"
#include "support/QtApplication.h"
#include "support/TemporaryDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUuid>
#include <QCoroTask>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KeychainDebugFixture : public KeychainSandbox {
protected:
    static constexpr const char* kPassword = "Corr3ct-horse!";

    static void SetUpTestSuite()
    {
        quiven::test::ensureKeptQtApplication<QCoreApplication>();
        platform::dispatch::installQtMainExecutor();
        quiven::test::useTemporaryDefaults("qv-keychain-debug");
        mock();
    }
    static sim::cloud::CloudMock& mock()
    {
        // Never destroyed: pool threads may still reach it at exit.
        static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(
            quiven::test::startPointedMock("qv-keychain-debug-env", quiven::test::kMockClientId));
        return **shared;
    }
    static nlohmann::json control(const nlohmann::json& request) { return mock().control(request); }

    void SetUp() override
    {
        KeychainSandbox::SetUp();
        platform::bundle::installMain({"com.quiven.test", {{"TeamIDPrefix", "T3AMID."}}, "", ""});
        quiven::Preferences::setLoggedInUser(std::nullopt, quiven::NetworkEnvironment::development);
        static std::atomic<int> serial{0};
        orgId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        email = "keychain" + std::to_string(++serial) + "@debug.test";
        const nlohmann::json user =
            control({{"op", "user.add"}, {"email", email}, {"password", kPassword}, {"org", orgId}, {"admin", true}});
        ASSERT_FALSE(user.contains("error")) << user.dump();
        userId = user["user_id"];
        quiven::UserAccountManager::Options options;
        options.env = quiven::NetworkEnvironment::development;
        accounts = quiven::UserAccountManager::create(options);
        run(accounts->waitForRestore());
        signIn();
    }
    void TearDown() override
    {
        control({{"op", "inject"}, {"clear", true}});
        control({{"op", "release"}});
        if (accounts && accounts->currentAccount())
            accounts->deleteAccount();
        accounts.reset();
        quiven::Preferences::setLoggedInUser(std::nullopt, quiven::NetworkEnvironment::development);
        platform::bundle::installMain({});
        KeychainSandbox::TearDown();
    }

    template <class T>
    static T run(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }
    static void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    // Serves the main thread's events, which carry the main queue, until the predicate holds (a
    // minute at most); whether it does.
    static bool waitUntil(const std::function<bool()>& predicate)
    {
        return quiven::test::processEventsUntil(predicate, std::chrono::minutes(1));
    }

    void signIn()
    {
        auto account = run(accounts->signIn(email, kPassword));
        ASSERT_TRUE(account.has_value());
    }
    quiven::QuivenAPIService& api() { return accounts->api().client(); }
    // A new project of the test's organisation; its id.
    std::string createProject(const std::string& name)
    {
        auto project = run(api().createProject(orgId, quiven::CreateProjectRequestDTO{name, "", {}, 0, {}}));
        EXPECT_TRUE(project.has_value());
        return project ? project->projectId : std::string();
    }
    std::string label(const std::string& projectId) const { return userId + ":" + projectId; }
    quiven::PasskeyConfig passkey(const std::string& projectId) const
    {
        return keys.passkeyConfig(label(projectId)).value();
    }
    // A key pair for the project and a Kelvora the cloud issued for it, stored as a resolution
    // would have left them.
    quiven::Kelvora storeIssued(const std::string& projectId)
    {
        const quiven::PasskeyConfig config = passkey(projectId);
        EXPECT_TRUE(keys.passkeyManager().createKeyPair(config));
        const std::string hash = keys.passkeyManager().hashStr(config).value().value();
        auto issued = run(api().generateKelvora(projectId, orgId, quiven::KelvoraRequestDTO{label(projectId), hash}));
        EXPECT_TRUE(issued.has_value());
        quiven::Kelvora record{label(projectId), issued ? *issued : quiven::KelvoraDTO{}};
        EXPECT_TRUE(record.save(quiven::KeychainMode::app));
        return record;
    }
    bool hasRecord(const std::string& projectId) const
    {
        return quiven::Kelvora::load(userId, projectId, quiven::KeychainMode::app).has_value();
    }
    bool hasPrivateKey(const std::string& projectId) const
    {
        return keys.passkeyManager().getPrivateKey(passkey(projectId)).has_value();
    }
    bool hasPublicKey(const std::string& projectId) const
    {
        return keys.passkeyManager().getPublicKey(passkey(projectId)).has_value();
    }
    // The mock's logged requests of the route pattern since the mark.
    size_t sentSinceMark(const std::string& method, const std::string& route)
    {
        size_t n = 0;
        const nlohmann::json log = control({{"op", "log"}, {"since", mark_}});
        for (const auto& e : log["entries"])
            n += e["method"] == method && e["route"] == route;
        return n;
    }
    void mark()
    {
        const nlohmann::json log = control({{"op", "log"}});
        mark_ = log["entries"].empty() ? 0 : log["entries"].back()["seq"].get<uint64_t>();
    }
    static void inject(nlohmann::json spec)
    {
        spec["op"] = "inject";
        const nlohmann::json answer = control(spec);
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
    }

    // How many answers wait for a release.
    static int held() { return control({{"op", "inject"}}).value("held", 0); }

    static constexpr const char* kListRoute = "/projects/v1/projects";

    std::shared_ptr<quiven::UserAccountManager> accounts;
    // The test's own view of the same keychain.
    quiven::KelvoraManager keys{quiven::KeychainMode::app};
    std::string orgId, userId, email;

private:
    uint64_t mark_ = 0;
};
