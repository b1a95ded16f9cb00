// Device identities against the in-process stand-in and one mock cloud service for the test
// process: the mock knows the stand-in's devices by the public keys of this test's stand-in, the
// environments point at it, and keychain and preferences live in folders of the process's own.
// The test thread is the main thread, with a Qt event loop behind the main queue.
#pragma once

#include "DriverClientFixture.h"

#include "deviceaccount/identity/DeviceIdentity.h"
#include "driverclient/CompletionAwaiter.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"
#include "sim/cloud/CloudMock.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

class DeviceIdentityFixture : public DriverClientFixture {
protected:
    using Result = std::expected<std::string, quiven::LocalizedError>;

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The stand-in's scenario for the test; the default one unless a fixture says otherwise.
    virtual nlohmann::json testScenario() const { return DriverClientFixture::scenario(); }

    static sim::cloud::CloudMock& mock();
    static std::string sub(const std::string& fguid) { return "qcsn_" + fguid; }

    quiven::DeviceIdentity identity(const std::string& fguid,
                                    std::shared_ptr<const quiven::DeviceSignInClient> signIn = nullptr)
    {
        return quiven::DeviceIdentity(fguid, client, std::move(signIn));
    }
    // The awaitable form, run to its end on the main thread.
    static Result await(const quiven::DeviceIdentity& identity);

    // The item of the subject, or none.
    static std::optional<std::string> stored(const std::string& subject, const quiven::KeychainItem& item);
    static void store(const std::string& subject, const quiven::KeychainItem& item, const std::string& value);
    static void forget(const std::string& subject);
    // The unsynchronised generic passwords of the service, account and access group, as the
    // keychain itself finds them.
    static int keychainItems(const std::string& service, const std::string& account, const std::string& group);
    // An unsigned token with the claims, as the validity test reads it.
    static std::string unsignedToken(const nlohmann::json& claims) { return unsignedTokenFor(claims); }

public:
    static std::string unsignedTokenFor(const nlohmann::json& claims);

protected:
    // The claims of a compact token.
    static nlohmann::json claims(const std::string& token);

    // The device signatures the stand-in made since the test began.
    size_t signs() const;
    // The mock's requests since the test began whose path begins with the prefix.
    std::vector<nlohmann::json> requests(const std::string& prefix = "/") const;
    // Adds a switch of the mock for this test.
    static void inject(nlohmann::json spec);

private:
    uint64_t firstSeq_ = 0;
};
