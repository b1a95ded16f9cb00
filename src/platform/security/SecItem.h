// Keychain stand-in: generic-password and key items in one store shared by our programs.
//
// The calls take attribute dictionaries keyed by the constants below. Matching rules:
// - A query without kSecAttrSynchronizable matches only items that are not synchronised;
//   kSecAttrSynchronizable = true matches only synchronised items, false only the others, and
//   kSecAttrSynchronizableAny both. An item added with kSecAttrSynchronizableAny (or without the key)
//   is not synchronised.
// - A query without kSecAttrAccessGroup matches every group; an item added without one lands in
//   the first access group of the process (see KeychainLocation.h).
// - kSecMatchLimit is kSecMatchLimitOne (the default) or kSecMatchLimitAll.
// - kSecReturnData, kSecReturnAttributes and kSecReturnRef choose the result: nothing, the value
//   bytes, a key handle, or a dictionary of attributes (with kSecValueData / kSecValueRef added when
//   those are asked for too); with kSecMatchLimitAll a list of such results.
// - kSecValueRef in a search matches that one key (whatever its tag and label say).
// - kSecUseDataProtectionKeychain is accepted and has no effect (there is one keychain).
// A key that the stand-in does not know makes the call fail with errSecParam.
#pragma once

#include "platform/security/SecValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform::security {

using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecInternalComponent = -2070;
inline constexpr OSStatus errSecInvalidKeychain = -25295;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;

// Item classes.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecClassKey = "keys";

// Attributes.
inline constexpr const char* kSecAttrService = "service";
inline constexpr const char* kSecAttrAccount = "account";
inline constexpr const char* kSecAttrAccessGroup = "accessGroup";
inline constexpr const char* kSecAttrLabel = "label";
inline constexpr const char* kSecAttrAccessible = "accessible";
inline constexpr const char* kSecAttrSynchronizable = "synchronizable";
inline constexpr const char* kSecAttrSynchronizableAny = "synchronizableAny";
inline constexpr const char* kSecAttrApplicationTag = "applicationTag";
inline constexpr const char* kSecAttrKeyClass = "keyClass";
inline constexpr const char* kSecAttrKeyType = "keyType";
inline constexpr const char* kSecAttrKeySizeInBits = "keySizeInBits";
inline constexpr const char* kSecAttrIsPermanent = "isPermanent";
inline constexpr const char* kSecAttrIsExtractable = "isExtractable";
inline constexpr const char* kSecUseDataProtectionKeychain = "useDataProtectionKeychain";

// Accessibility classes.
inline constexpr const char* kSecAttrAccessibleWhenUnlocked = "whenUnlocked";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlock = "afterFirstUnlock";
inline constexpr const char* kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "whenUnlockedThisDeviceOnly";
inline constexpr const char* kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "afterFirstUnlockThisDeviceOnly";

// Key classes and types.
inline constexpr const char* kSecAttrKeyClassPublic = "public";
inline constexpr const char* kSecAttrKeyClassPrivate = "private";
inline constexpr const char* kSecAttrKeyTypeECSECPrimeRandom = "ecsecPrimeRandom";

// Search and result keys.
inline constexpr const char* kSecMatchLimit = "matchLimit";
inline constexpr const char* kSecMatchLimitOne = "matchLimitOne";
inline constexpr const char* kSecMatchLimitAll = "matchLimitAll";
inline constexpr const char* kSecReturnData = "returnData";
inline constexpr const char* kSecReturnAttributes = "returnAttributes";
inline constexpr const char* kSecReturnRef = "returnRef";
inline constexpr const char* kSecValueData = "valueData";
inline constexpr const char* kSecValueRef = "valueRef";

// Adds one item described by attributes (with kSecValueData or, for keys, kSecValueRef).
// Returns errSecSuccess; errSecDuplicateItem when an item with the same identity exists (class,
// service, account, access group and synchronisation for passwords; key class, application tag,
// key, access group and synchronisation for keys); errSecParam for a malformed dictionary; a store
// status (errSecInvalidKeychain, errSecDecode, errSecIO, errSecInteractionNotAllowed) otherwise.
// When result is given and kSecReturn... keys are present, it receives the item as for a search.
OSStatus SecItemAdd(const Dictionary& attributes, Value* result);

// Searches for items matching query. Returns errSecSuccess with the result built as described
// above (result may be null when the caller wants only the status), errSecItemNotFound when
// nothing matches, errSecParam or a store status otherwise.
OSStatus SecItemCopyMatching(const Dictionary& query, Value* result);

// Applies attributesToUpdate (kSecValueData, kSecAttrAccount, kSecAttrService, kSecAttrLabel,
// kSecAttrAccessible, kSecAttrAccessGroup, kSecAttrSynchronizable as a flag) to every matching
// item, all or none. Returns errSecSuccess, errSecItemNotFound when nothing matches,
// errSecDuplicateItem when the change would make two items alike (nothing is changed then),
// errSecParam or a store status otherwise.
OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& attributesToUpdate);

// Deletes every matching item. Returns errSecSuccess, errSecItemNotFound when nothing matches,
// errSecParam or a store status otherwise.
OSStatus SecItemDelete(const Dictionary& query);

// Test switch: the next SecItemAdd or SecItemUpdate of this process (either, whichever comes
// first) returns `status` and changes nothing; the calls after it work again. errSecSuccess
// turns a switch that has not been used yet off. Any thread. Built only with the test hooks
// (QUIVEN_TEST_HOOKS, beside the Debug menu): the release package has no such switch.
void refuseNextAddOrUpdate(OSStatus status);

// The English text of a status, or nothing for a status the stand-in does not know.
std::optional<std::string> SecCopyErrorMessageString(OSStatus status);

}  // namespace platform::security
