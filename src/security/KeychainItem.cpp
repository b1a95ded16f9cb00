/*
 * Gives each kind of secret its place in the keychain: service, access group, label and
 * synchronisation flag. Three of these answers hang on one split, isDeviceSecret, which separates
 * the container secrets from the cloud tokens; only the label is chosen per kind. The objects hold
 * nothing but their case, so the answers follow from it alone.
 */
#include "security/KeychainItem.h"

#include "platform/oslog/Immortal.h"
#include "security/QuivenKeychainAccessGroups.h"
#include "security/QuivenKeychainServices.h"

namespace quiven {

const KeychainItem KeychainItem::password{Case::password};
const KeychainItem KeychainItem::expiredPassword{Case::expiredPassword};
const KeychainItem KeychainItem::containerKey{Case::containerKey};
const KeychainItem KeychainItem::accessTokenAPI{Case::accessTokenAPI};
const KeychainItem KeychainItem::refreshTokenAPI{Case::refreshTokenAPI};

const std::array<KeychainItem, 5>& KeychainItem::allCases()
{
    // Built on the first call from the cases themselves, not from the constants above, so it does
    // not depend on those being initialised first.
    static const platform::oslog::Immortal<std::array<KeychainItem, 5>> cases(std::array<KeychainItem, 5>{KeychainItem(Case::password), KeychainItem(Case::expiredPassword),
                                                   KeychainItem(Case::containerKey), KeychainItem(Case::accessTokenAPI),
                                                   KeychainItem(Case::refreshTokenAPI)});
    return *cases;
}

namespace {

// A new kind that is not added here is treated as a cloud token in service, access group and
// synchronisation alike.
bool isDeviceSecret(KeychainItem::Case c)
{
    return c == KeychainItem::Case::password || c == KeychainItem::Case::expiredPassword
        || c == KeychainItem::Case::containerKey;
}

}  // namespace

std::string KeychainItem::serviceName() const
{
    return isDeviceSecret(case_) ? QuivenKeychainServices::devices : QuivenKeychainServices::cloud;
}

std::optional<std::string> KeychainItem::accessGroup() const
{
    return isDeviceSecret(case_) ? QuivenKeychainAccessGroups::devices() : QuivenKeychainAccessGroups::cloud();
}

// The label becomes part of the stored account name, so changing one leaves items saved earlier
// out of reach.
std::string KeychainItem::rawLabel() const
{
    switch (case_) {
    case Case::password:
        return "password";
    case Case::expiredPassword:
        return "expired_password";
    case Case::containerKey:
        return "container_key";
    case Case::accessTokenAPI:
        return "access token";
    case Case::refreshTokenAPI:
        return "refresh token";
    }
    return {};
}

std::optional<bool> KeychainItem::isSynced() const
{
    // Never absent: the tokens answer false, which by the interface's rule means either copy, not
    // just the unsynchronised one.
    return isDeviceSecret(case_);
}

}  // namespace quiven
