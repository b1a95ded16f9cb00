// The account manager against one mock cloud service for the whole run (the environment table
// that points every environment at it is read once per process). Each test has a keychain of
// its own and starts with no logged-in-user preference; the service's request log shows what
// went out, its switches (hold and release above all) make a request stay in flight for as long
// as a test needs.
#pragma once

#include "AccountTestSupport.h"
#include "account/UserAccountManager.h"
#include "platform/oslog/OSLog.h"
#include "platform/security/KeychainSandbox.h"
#include "sim/cloud/CloudMock.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quiven::test {

inline constexpr const char* kClientId = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";
inline constexpr const char* kOrg = "a0000000-0000-4000-8000-00000000000a";
inline constexpr const char* kAlice = "11111111-0000-4000-8000-000000000001";
inline constexpr const char* kBob = "11111111-0000-4000-8000-000000000002";
inline constexpr const char* kPassword = "Corr3ct-horse!";
inline constexpr auto kDev = NetworkEnvironment::development;
inline const std::string kToken = "/v1/oidc/token";
// The store of the development environment, the tests' own.
inline const KeychainAccountStorage store(kDev);

}  // namespace quiven::test

class ManagerTest : public KeychainSandbox {
public:
    static sim::cloud::CloudMock* service;
    static nlohmann::json scenario();

protected:
    void SetUp() override;
    void TearDown() override;

    nlohmann::json control(const nlohmann::json& request) { return service->control(request); }
    // The next matching request gets this switch.
    void inject(const nlohmann::json& spec);
    // Sends the answers that hold switches keep.
    void release() { control({{"op", "release"}}); }
    // Until the service has logged a request of that route (its answer may be held).
    void waitForRequest(const std::string& method, const std::string& route);
    // The requests logged since the test began (or the last call), of both listeners.
    std::vector<nlohmann::json> sent();
    static size_t count(const std::vector<nlohmann::json>& entries, const std::string& method, const std::string& route);

    // A token reply of the service for a user, fetched without the client under test.
    nlohmann::json tokensOf(const std::string& email, const std::string& password = quiven::test::kPassword);
    // A refresh grant sent without the client under test; the answer's status.
    int refreshWith(const std::string& refreshToken);
    // The user as the scenario makes it.
    static quiven::UserDTO userOf(const std::string& email);
    // Stores the account under its key in the environment's store and names it in the
    // preference, as a sign-in of an earlier run would have.
    quiven::UserAccount storeSignedIn(const std::string& email, const nlohmann::json& tokens,
                                      quiven::NetworkEnvironment env = quiven::NetworkEnvironment::development);
    // A manager of the development environment (or the options').
    static std::shared_ptr<quiven::UserAccountManager> manager(quiven::UserAccountManager::Options options = {});
    // Signed out after a failure: no account, no preference, "" as the API token, and the
    // account's item still in place.
    static void expectSignedOutKeeping(quiven::UserAccountManager& m, const quiven::UserAccount& kept);
    // The bearer token the manager's API client would send now.
    static std::string apiToken(quiven::UserAccountManager& m);

    template <class T>
    static T await(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }
    static void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    platform::oslog::ScopedCapture capture;

private:
    uint64_t since_ = 0;
};
