/*
 * Stores, reads, lists and deletes generic-password items by building query dictionaries for the
 * platform's SecItem calls. Operations on a single labelled item share itemQuery, so that a value
 * is looked up under the same account text it was stored under; the calls that span the whole
 * service, and update, build their own queries. Each call's OSStatus is turned into a
 * KeychainError, with a missing item kept apart where callers may need to tell it from a real
 * failure. The object holds just the service and access group, and no method changes them.
 */
#include "security/Keychain.h"

#include "security/PackageResources.h"
#include "security/Utf8.h"

namespace quiven {

namespace sec = platform::security;

// The packaged text is used only when the platform has no message for the status.
std::string Keychain::statusMessage(sec::OSStatus status)
{
    if (auto text = sec::SecCopyErrorMessageString(status))
        return *text;
    return packageText("KEYCHAIN_UNKNOWN", "unknown keychain error", "unknown keychain error");
}

// Optional arguments add a key only when present, so an absent one puts no condition on the
// search. For user "u" and label "l" the account is "u:l".
sec::Dictionary Keychain::itemQuery(std::string_view user, std::string_view label, std::optional<bool> synced,
                                    const std::optional<std::string>& accessibility) const
{
    // The user text is used unchanged, colons included: nothing is escaped.
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassGenericPassword},
        {sec::kSecAttrService, service},
        {sec::kSecAttrAccount, std::string(user) + ":" + std::string(label)},
        {sec::kSecUseDataProtectionKeychain, true},
    };
    if (access)
        query[sec::kSecAttrAccessGroup] = *access;
    if (accessibility)
        query[sec::kSecAttrAccessible] = *accessibility;
    // Both branches are wrapped in sec::Value because the conditional operator needs one common
    // type.
    if (synced)
        query[sec::kSecAttrSynchronizable] = *synced ? sec::Value(true) : sec::Value(sec::kSecAttrSynchronizableAny);
    return query;
}

std::expected<void, KeychainError> Keychain::setItem(std::string_view valueData, std::string_view user,
                                                     std::string_view label, std::optional<bool> synced,
                                                     std::optional<std::string> accessibility) const
{
    // getItem refuses bytes that are not UTF-8, so such text is turned away before it is stored.
    if (!isValidUtf8(valueData))
        return std::unexpected(KeychainError::stringConversionError());
    sec::Bytes bytes(valueData.begin(), valueData.end());
    sec::Dictionary query = itemQuery(user, label, synced, accessibility);
    // A null result pointer makes this a test for existence; the status alone decides between
    // adding and updating.
    sec::OSStatus status = sec::SecItemCopyMatching(query, nullptr);
    if (status == sec::errSecItemNotFound) {
        // The value joins the query only after the lookup, which must match on the item's
        // attributes and not on its content. SecItemAdd takes attributes and value in one
        // dictionary, while SecItemUpdate takes the new value separately.
        query[sec::kSecValueData] = std::move(bytes);
        status = sec::SecItemAdd(query, nullptr);
    } else if (status == sec::errSecSuccess) {
        status = sec::SecItemUpdate(query, {{sec::kSecValueData, std::move(bytes)}});
    }
    // This also catches a lookup that failed for another reason than a missing item: neither
    // branch ran, so status still holds that failure.
    if (status != sec::errSecSuccess)
        return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
    return {};
}

std::expected<std::string, KeychainError> Keychain::getItem(std::string_view secretID, std::string_view label,
                                                            std::optional<bool> synced) const
{
    sec::Dictionary query = itemQuery(secretID, label, synced, std::nullopt);
    // With one match and only its data requested, the result is the bytes themselves, which
    // asBytes below relies on.
    query[sec::kSecMatchLimit] = sec::kSecMatchLimitOne;
    query[sec::kSecReturnData] = true;
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    if (status == sec::errSecItemNotFound)
        return std::unexpected(KeychainError::itemNotFoundError());
    if (status != sec::errSecSuccess)
        return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
    const sec::Bytes* bytes = result.asBytes();
    // A successful status is not enough: a result that is not data, or not UTF-8, is a conversion
    // error.
    if (!bytes || !isValidUtf8(*bytes))
        return std::unexpected(KeychainError::dataConversionError());
    return std::string(bytes->begin(), bytes->end());
}

std::expected<void, KeychainError> Keychain::removeItem(std::string_view secretID, std::string_view label,
                                                        std::optional<bool> synced) const
{
    // No accessibility is given, so the item is matched whatever accessibility it was stored with.
    sec::OSStatus status = sec::SecItemDelete(itemQuery(secretID, label, synced, std::nullopt));
    if (status == sec::errSecItemNotFound)
        return std::unexpected(KeychainError::itemNotFoundError());
    if (status != sec::errSecSuccess)
        return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
    return {};
}

std::expected<std::vector<sec::Dictionary>, KeychainError> Keychain::getAllItems() const
{
    // Asking for attributes and data together makes each match a dictionary, which the loop below
    // expects. The access group is left out even when set.
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassGenericPassword},
        {sec::kSecAttrService, service},
        {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
        {sec::kSecUseDataProtectionKeychain, true},
        {sec::kSecReturnAttributes, true},
        {sec::kSecReturnData, true},
        {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
    };
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    const sec::Array* list = result.asArray();
    if (status != sec::errSecSuccess || !list)
        return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
    std::vector<sec::Dictionary> items;
    for (const sec::Value& entry : *list) {
        const sec::Dictionary* dict = entry.asDictionary();
        // One entry of another type fails the whole call, so callers never get a partial list.
        if (!dict)
            return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
        items.push_back(*dict);
    }
    return items;
}

std::expected<void, KeychainError> Keychain::removeAll() const
{
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassGenericPassword},
        {sec::kSecAttrService, service},
        {sec::kSecUseDataProtectionKeychain, true},
        {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
    };
    // This narrows the deletion to the group, so getAllItems, which has no such condition, may
    // still list items of the service afterwards.
    if (access)
        query[sec::kSecAttrAccessGroup] = *access;
    sec::OSStatus status = sec::SecItemDelete(query);
    if (status == sec::errSecItemNotFound)
        return std::unexpected(KeychainError::itemNotFoundError());
    if (status != sec::errSecSuccess)
        return std::unexpected(KeychainError::unhandledError(statusMessage(status)));
    return {};
}

// The account is the full stored text, such as "user:label", and is not put together here. Every
// failing status, a missing item included, becomes updateError without the platform's text.
std::expected<void, KeychainError> Keychain::update(std::string_view account, const sec::Dictionary& attributes) const
{
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassGenericPassword},
        {sec::kSecAttrService, service},
        {sec::kSecAttrAccount, std::string(account)},
    };
    if (sec::SecItemUpdate(query, attributes) != sec::errSecSuccess)
        return std::unexpected(KeychainError::updateError());
    return {};
}

}  // namespace quiven
