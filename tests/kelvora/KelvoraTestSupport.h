// A private keychain, an Info.plist with a TeamIDPrefix and a main thread with a Qt event loop,
// as the programs set them up; and readable output for the package's errors.
#pragma once

#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/security/KeychainSandbox.h"
#include "platform/security/SecItem.h"
#include "security/SecurityTestSupport.h"
#include "kelvora/KelvoraError.h"
#include "kelvora/KelvoraItem.h"
#include "support/NetworkEnd.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <ostream>
#include <string>

namespace quiven {

inline void PrintTo(const KelvoraError& error, std::ostream* os) { *os << error.code() << " " << error.errorDescription(); }

namespace kelvora_test {

inline constexpr const char* kTeamIDPrefix = "T3AMID.";

// The calling thread becomes the program's main thread: a Qt application runs there and the main
// queue delivers through its event loop. Done once per process.
inline void startMainThread()
{
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "kelvora-test";
        static char* argv[] = {name, nullptr};
        auto* created = new QCoreApplication(argc, argv);
        quiven::test::endNetworkAfterTheTests();
        platform::dispatch::installMainExecutor([](platform::dispatch::Block block) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
        });
        return created;
    }();
    (void)app;
}

inline void setInfo(nlohmann::json info)
{
    platform::bundle::installMain({"com.quiven.test", std::move(info), "", ""});
}

// The attributes of the stored Kelvora item of an account (either copy), or none.
inline std::optional<platform::security::Dictionary> storedItem(const std::string& account)
{
    namespace sec = platform::security;
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassGenericPassword},
                                                     {sec::kSecAttrService, KelvoraItem::kService},
                                                     {sec::kSecAttrAccount, account},
                                                     {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
                                                     {sec::kSecReturnAttributes, true},
                                                     {sec::kSecReturnData, true}},
                                                    &result);
    if (status != sec::errSecSuccess || !result.asDictionary())
        return std::nullopt;
    return *result.asDictionary();
}

// Every item of the Kelvora service.
inline int storedItemCount()
{
    namespace sec = platform::security;
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassGenericPassword},
                                                     {sec::kSecAttrService, KelvoraItem::kService},
                                                     {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
                                                     {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                                                     {sec::kSecReturnAttributes, true}},
                                                    &result);
    return status == sec::errSecSuccess && result.asArray() ? int(result.asArray()->size()) : 0;
}

}  // namespace kelvora_test

class KelvoraSandbox : public KeychainSandbox {
protected:
    void SetUp() override
    {
        KeychainSandbox::SetUp();
        kelvora_test::startMainThread();
        kelvora_test::setInfo({{"TeamIDPrefix", kelvora_test::kTeamIDPrefix}});
    }
    void TearDown() override
    {
        platform::bundle::installMain({});
        KeychainSandbox::TearDown();
    }
};

}  // namespace quiven
