/*
 * Runs device identities against a simulated device and a mock cloud service that lasts for the
 * whole process, while the device is started anew for each test. SetUp links the two by
 * registering the public keys of the started devices with the mock. Since the mock's log and the
 * keychain outlive a test, SetUp also removes stored tokens and notes where the log stands, and
 * requests() reports just what came after that mark. TearDown takes injected switches back, so
 * that they do not reach the next test.
 */
#include "DeviceIdentityFixture.h"
#include "platform/oslog/Immortal.h"

#include "foundation/preferences/Preferences.h"
#include "platform/dispatch/QtMainExecutor.h"
#include "platform/security/KeychainLocation.h"
#include "platform/security/SecItem.h"
#include "security/Base64.h"
#include "security/Encoding.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "support/MockEnvironments.h"
#include "support/QtApplication.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using nlohmann::json;
using quiven::KeychainItem;
using quiven::KeychainPersistence;

namespace {

constexpr const char* kClient = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";

}  // namespace

void DeviceIdentityFixture::SetUpTestSuite()
{
    DriverClientFixture::SetUpTestSuite();
    // The function runs for every suite that uses the fixture, but the static makes this block run
    // once per process. The keychain folder and access group are set here, ahead of any test that
    // stores a token.
    static const bool ready = [] {
        quiven::test::ensureQtApplication<QCoreApplication>();
        platform::dispatch::installQtMainExecutor();
        platform::security::setKeychainDirectory(quiven::test::temporaryFolder("qv-identity-keychain"));
        platform::security::setAccessGroups({quiven::QuivenKeychainAccessGroups::cloud()});
        mock();
        return true;
    }();
    (void)ready;
}

sim::cloud::CloudMock& DeviceIdentityFixture::mock()
{
    // The run's service is never destroyed: at exit pool threads may still be finishing blocks
    // that reach it, and its destruction then freed memory they used.
    static const platform::oslog::Immortal<std::unique_ptr<sim::cloud::CloudMock>> shared(
        quiven::test::startPointedMock("qv-identity-env", kClient));
    return **shared;
}

void DeviceIdentityFixture::SetUp()
{
    start(testScenario());
    // The mock trusts the keys of this test's devices.
    const json state = harness->control({{"op", "state"}});
    // The keys are read from the running state, so the device must be started before this loop.
    for (const auto& d : state["devices"]) {
        json added = mock().control({{"op", "device.add"}, {"fguid", d["fguid"]}, {"publicKey", d["publicKey"]}});
        ASSERT_FALSE(added.contains("error")) << added.dump();
        forget(sub(d["fguid"].get<std::string>()));
    }
    const json log = mock().control({{"op", "log"}});
    // With 41 as the highest number in the log, requests() starts at 42.
    for (const auto& e : log["entries"])
        firstSeq_ = std::max<uint64_t>(firstSeq_, e.value("seq", uint64_t(0)));
    // Clearing comes last among the device steps, so signs() counts from zero.
    harness->requests().clear();
    quiven::Preferences::quivenLoggedInDevice().setWrappedValue(std::nullopt);
}

void DeviceIdentityFixture::TearDown()
{
    mock().control({{"op", "inject"}, {"clear", true}});
    DriverClientFixture::TearDown();
}

// waitFor runs the Qt event loop until the coroutine ends, so work posted to the main thread can
// still proceed.
DeviceIdentityFixture::Result DeviceIdentityFixture::await(const quiven::DeviceIdentity& identity)
{
    return QCoro::waitFor(identity.getAccessToken());
}

std::optional<std::string> DeviceIdentityFixture::stored(const std::string& subject, const KeychainItem& item)
{
    auto value = KeychainPersistence::getFromKeychain(subject, item);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

void DeviceIdentityFixture::store(const std::string& subject, const KeychainItem& item, const std::string& value)
{
    ASSERT_TRUE(KeychainPersistence::saveToKeychain(value, subject, item));
}

void DeviceIdentityFixture::forget(const std::string& subject)
{
    (void)KeychainPersistence::removeFromKeychain(subject, KeychainItem::accessTokenAPI);
    (void)KeychainPersistence::removeFromKeychain(subject, KeychainItem::refreshTokenAPI);
}

// Asking for all matches with their attributes makes the result an array whose size is the count.
// Every status but success, such as nothing found, counts as zero.
int DeviceIdentityFixture::keychainItems(const std::string& service, const std::string& account,
                                         const std::string& group)
{
    namespace sec = platform::security;
    sec::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                          {sec::kSecAttrService, service},
                          {sec::kSecAttrAccount, account},
                          {sec::kSecAttrAccessGroup, group},
                          {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                          {sec::kSecReturnAttributes, true}};
    sec::Value result;
    return sec::SecItemCopyMatching(query, &result) == sec::errSecSuccess ? int(result.asArray()->size()) : 0;
}

// Yields header and claims joined by one dot, with no third segment.
std::string DeviceIdentityFixture::unsignedTokenFor(const json& claims)
{
    auto segment = [](const json& j) {
        const std::string text = j.dump();
        return quiven::Encoding::base64ToB64url(
            quiven::base64Encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
    };
    return segment({{"typ", "JWT"}, {"alg", "ES256"}}) + "." + segment(claims);
}

json DeviceIdentityFixture::claims(const std::string& token)
{
    const size_t first = token.find('.');
    const size_t second = token.find('.', first + 1);
    if (first == std::string::npos)
        return nullptr;
    // For "aaa.bbb.ccc" the dots are at 3 and 7, so three characters from 4 on are taken. Without
    // a second dot the length becomes huge and substr stops at the end, so unsigned tokens work
    // too. Text that decodes but is no JSON gives a discarded value instead of an exception.
    auto bytes = quiven::base64Decode(quiven::Encoding::b64urlToBase64(token.substr(first + 1, second - first - 1)));
    return bytes ? json::parse(std::string(bytes->begin(), bytes->end()), nullptr, false) : json();
}

size_t DeviceIdentityFixture::signs() const
{
    size_t n = 0;
    for (const auto& r : harness->requests().all())
        n += r.selector == 4 && r.opcode == 0xEB;
    return n;
}

std::vector<json> DeviceIdentityFixture::requests(const std::string& prefix) const
{
    std::vector<json> out;
    const json log = mock().control({{"op", "log"}});
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // An entry without a number counts as 0 and is left out.
    for (const auto& e : log["entries"])
        if (e.value("seq", uint64_t(0)) > firstSeq_ && e.value("target", "").rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

void DeviceIdentityFixture::inject(json spec)
{
    spec["op"] = "inject";
    auto answer = mock().control(spec);
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
}
