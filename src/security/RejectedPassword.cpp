/*
 * Compares a refused password with the stored one and retires the stored one only on an exact
 * match, so a newer password saved in the meantime is kept.
 */
#include "security/RejectedPassword.h"

#include "security/KeychainItem.h"
#include "security/KeychainPersistence.h"

namespace quiven {

bool retireRejectedPassword(std::string_view account, const std::optional<std::string>& rejected)
{
    // Without a refused text or an account the keychain is not touched.
    if (!rejected || account.empty())
        return false;
    auto stored = KeychainPersistence::getFromKeychain(account, KeychainItem::password);
    if (!stored || *stored != *rejected)
        return false;
    (void)KeychainPersistence::saveToKeychain(*rejected, account, KeychainItem::expiredPassword);
    (void)KeychainPersistence::removeFromKeychain(account, KeychainItem::password);
    return true;
}

}  // namespace quiven
