// The Kelvora manager against the mock cloud, through the real cloud client, on a private
// keychain: each test gets an organisation of its own (so key switches stay within it), its
// admin signed in through the awaitable sign-in, and a project.
#pragma once

#include "cloud/api/ApiTest.h"

#include "cloud/api/QuivenAPI.h"
#include "platform/oslog/OSLog.h"
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

class KelvoraCloudTest : public ApiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    quiven::QuivenAPIService& service() { return api.client(); }
    // The project's security state, computed to its end (a state has no empty form to wait in).
    quiven::ProjectSecurityState state(QCoro::Task<quiven::ProjectSecurityState>&& task)
    {
        return *await(asOptional(std::move(task)));
    }
    quiven::ProjectSecurityState state() { return state(manager.securityState(projectId, userId, orgId, service())); }
    std::string label() const { return userId + ":" + projectId; }
    std::optional<quiven::Kelvora> stored() const;
    quiven::PasskeyConfig passkey() const { return manager.passkeyConfig(label()).value(); }
    // A Kelvora the service issues for a fresh passkey of the project, stored with that pair, as
    // a resolution would have left it.
    quiven::Kelvora storeIssued();
    // The requests to one endpoint (its route pattern) since the test began.
    size_t requests(const std::string& route);
    // The key switches of the test's organisation.
    nlohmann::json orgControl(const std::string& op, nlohmann::json args = nlohmann::json::object());
    // The instant the manager reads; the system time unless a test moves it.
    quiven::KelvoraManager::Time now() const { return now_ ? *now_ : std::chrono::system_clock::now(); }
    void setNow(quiven::KelvoraManager::Time t) { now_ = t; }

    static constexpr const char* kOrgRoute = "/account/v2/qca/org/{org}";
    static constexpr const char* kGenerateRoute = "/projects/v1/project/{project}/auth/kelvora";
    static constexpr const char* kDetailsRoute = "/projects/v1/project/{project}/auth/kelvora/{kv}";

    quiven::QuivenAPI api{false, quiven::NetworkEnvironment::development};
    quiven::KelvoraManager manager{quiven::KeychainMode::app, [this] { return now(); }};
    std::string orgId, userId, email, accessToken, projectId;
    uint64_t start_ = 0;

private:
    static QCoro::Task<std::optional<quiven::ProjectSecurityState>> asOptional(QCoro::Task<quiven::ProjectSecurityState> task)
    {
        co_return co_await std::move(task);
    }
    std::filesystem::path keychain_;
    std::optional<quiven::KelvoraManager::Time> now_;
};
