/*
 * Creates, finds, exports, imports and deletes P-256 key pairs through the Security framework's
 * key and item calls. The two halves of a pair are separate keychain items, found again by an
 * application tag that is rebuilt from the config each time. The getters search the keychain on
 * every call, and the key they return goes on to exportKey for raw bytes, to coordinate for X or
 * Y, or to the hash. Framework statuses and error descriptions reach the caller as text inside a
 * KeychainPasskeyError.
 */
#include "security/KeychainPasskeyManager.h"

#include "security/Base64.h"
#include "security/Encoding.h"

#include <cstdio>

namespace quiven {

namespace sec = platform::security;

namespace {

// Selects the tag suffix, the key class and the wording of errors, so that one helper can serve
// both items.
enum class Half { privateKey, publicKey };

// The label "login" gives the bytes of "login:private" or "login:public". Searching, deleting,
// creating and importing all use this form; changing it would orphan stored keys.
sec::Bytes tagOf(const PasskeyConfig& config, Half half)
{
    std::string tag = config.label + (half == Half::privateKey ? ":private" : ":public");
    return sec::Bytes(tag.begin(), tag.end());
}

// Items of a ThisDeviceOnly class cannot be synchronised, so a synchronizable config needs the
// plain class.
const char* accessibilityOf(const PasskeyConfig& config)
{
    return config.synchronizable ? sec::kSecAttrAccessibleWhenUnlocked : sec::kSecAttrAccessibleWhenUnlockedThisDeviceOnly;
}

// Synchronisation and access group of a search: only synchronised keys of the group for a
// synchronised config, either copy otherwise.
void addScope(sec::Dictionary& query, const PasskeyConfig& config)
{
    // Any has to be asked for: a search without this attribute matches unsynchronised items only.
    query[sec::kSecAttrSynchronizable] = config.synchronizable ? sec::Value(true) : sec::Value(sec::kSecAttrSynchronizableAny);
    // A group set on an unsynchronised config is left out of the search.
    if (config.synchronizable && config.accessGroup)
        query[sec::kSecAttrAccessGroup] = *config.accessGroup;
}

// When key is empty, status says why and is not errSecSuccess; findKey sees to that.
struct Found {
    sec::SecKeyRef key;
    sec::OSStatus status;
};

// Looks up one half by tag and key class and asks for a key reference, not for the bytes.
Found findKey(const PasskeyConfig& config, Half half)
{
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassKey},
        {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
        {sec::kSecAttrKeyClass, half == Half::privateKey ? sec::kSecAttrKeyClassPrivate : sec::kSecAttrKeyClassPublic},
        {sec::kSecAttrApplicationTag, tagOf(config, half)},
        {sec::kSecReturnRef, true},
    };
    addScope(query, config);
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    // Success without a usable key becomes a decoding error. Otherwise an error text would report
    // a success status, and createKeyPair needs a status other than "not found" here so that it
    // stops before deleting anything.
    if (status == sec::errSecSuccess && !result.asKey())
        status = sec::errSecDecode;
    return {result.asKey(), status};
}

// A missing private key, for example, reads "Failed to retrieve private key, OSStatus: -25300".
// createKeyPair borrows only the text and puts it into a creationFailed error.
KeychainPasskeyError retrievalError(Half half, sec::OSStatus status)
{
    return KeychainPasskeyError::retrievalFailed(
        std::string(half == Half::privateKey ? "Failed to retrieve private key, OSStatus: "
                                             : "Failed to retrieve public key, OSStatus: ")
        + std::to_string(status));
}

// Works for either half; a failure is reported as retrievalFailed even though the key itself was
// found.
std::expected<sec::Bytes, KeychainPasskeyError> exportKey(const sec::SecKeyRef& key)
{
    sec::SecError error;
    auto data = sec::SecKeyCopyExternalRepresentation(key, &error);
    if (!data)
        return std::unexpected(KeychainPasskeyError::retrievalFailed(
            "Key export failed: " + (error.description.empty() ? "Unknown Security framework error" : error.description)));
    return *data;
}

// Cuts one coordinate out of an exported public key, which is a format byte followed by X and Y of
// 32 bytes each. Gives nothing when the export fails or has another length.
std::optional<std::string> coordinate(const sec::SecKeyRef& key, bool y)
{
    auto data = exportKey(key);
    // The fixed offsets below rely on this length. The 97 bytes of a private key are turned away
    // here too.
    if (!data || data->size() != 65)
        return std::nullopt;
    // X starts at offset 1 and Y at 1 + 32 = 33, so Y ends exactly at byte 65.
    std::span<const uint8_t> half(data->data() + 1 + (y ? 32 : 0), 32);
    // 32 bytes make 44 base64 characters including one "=", hence 43 without padding.
    return Encoding::base64ToB64url(base64Encode(half));
}

// Unlike findKey, this matches synchronised and unsynchronised copies whatever the config says.
// The key class is not part of the query, so the tag suffix alone tells the halves apart.
sec::OSStatus deleteHalf(const PasskeyConfig& config, Half half)
{
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassKey},
        {sec::kSecAttrApplicationTag, tagOf(config, half)},
        {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
        {sec::kSecReturnData, true},
        {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny},
    };
    if (config.synchronizable && config.accessGroup)
        query[sec::kSecAttrAccessGroup] = *config.accessGroup;
    return sec::SecItemDelete(query);
}

}  // namespace

// The result of deleteKeys is dropped on the way because a missing half, the usual situation at
// that point, counts as an error there.
KeychainPasskeyManager::Result<KeychainPasskeyManager::KeyRef>
KeychainPasskeyManager::createKeyPair(const PasskeyConfig& config) const
{
    // Checked before the keychain is touched; the attribute code further down dereferences
    // accessGroup on the strength of it.
    if (config.synchronizable && !config.accessGroup)
        return std::unexpected(KeychainPasskeyError::creationFailed(
            "Synchronizable keys require an access group configured in Keychain Sharing entitlements."));
    // Both halves are searched before anything is decided, since one key alone does not show
    // whether the pair is complete.
    Found privateKey = findKey(config, Half::privateKey);
    Found publicKey = findKey(config, Half::publicKey);
    if (privateKey.key && publicKey.key)
        return privateKey.key;
    // Only a pair that is really incomplete is replaced; a keychain that cannot be read now may
    // still hold the whole pair.
    for (auto [found, half] : {std::pair{privateKey, Half::privateKey}, std::pair{publicKey, Half::publicKey}})
        if (!found.key && found.status != sec::errSecItemNotFound)
            return std::unexpected(KeychainPasskeyError::creationFailed(retrievalError(half, found.status).message()));
    (void)deleteKeys(config);

    // Each half has a dictionary of its own because the tags differ. The permanent flag makes key
    // creation store the keys, so no SecItemAdd follows as it does in importKeyPair.
    sec::Dictionary privateAttributes{
        {sec::kSecAttrIsPermanent, true},
        {sec::kSecAttrIsExtractable, true},
        {sec::kSecAttrAccessible, accessibilityOf(config)},
        {sec::kSecAttrApplicationTag, tagOf(config, Half::privateKey)},
    };
    sec::Dictionary publicAttributes{
        {sec::kSecAttrIsPermanent, true},
        {sec::kSecAttrAccessible, accessibilityOf(config)},
        {sec::kSecAttrApplicationTag, tagOf(config, Half::publicKey)},
    };
    // The label set here is what allKeys searches by; the other lookups go by tag.
    sec::Dictionary request{
        {sec::kSecClass, sec::kSecClassKey},
        {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
        {sec::kSecAttrKeySizeInBits, int64_t(256)},
        {sec::kSecAttrLabel, config.label},
        {sec::kSecAttrIsPermanent, true},
        {sec::kSecAttrIsExtractable, true},
    };
    if (config.synchronizable) {
        // Goes through pointers so that the three dictionaries themselves are changed, not copies
        // of them.
        for (sec::Dictionary* d : {&privateAttributes, &publicAttributes, &request}) {
            (*d)[sec::kSecAttrAccessGroup] = *config.accessGroup;
            (*d)[sec::kSecAttrSynchronizable] = true;
        }
    }
    // Nested only after the loop above, so that both halves go in with their group and
    // synchronisation flag already set.
    request[sec::kSecPrivateKeyAttrs] = privateAttributes;
    request[sec::kSecPublicKeyAttrs] = publicAttributes;
    sec::SecError error;
    sec::SecKeyRef key = sec::SecKeyCreateRandomKey(request, &error);
    if (!key)
        return std::unexpected(KeychainPasskeyError::creationFailed(
            "Key creation failed: " + (error.description.empty() ? std::string("Unknown error") : error.description)));
    // This is the private key, as in the early return for an existing pair; the public one comes
    // from getPublicKey.
    return key;
}

// A missing key and a failing keychain both give retrievalFailed; only the status in the message
// tells them apart.
KeychainPasskeyManager::Result<KeychainPasskeyManager::KeyRef>
KeychainPasskeyManager::getPrivateKey(const PasskeyConfig& config) const
{
    Found found = findKey(config, Half::privateKey);
    if (!found.key)
        return std::unexpected(retrievalError(Half::privateKey, found.status));
    return found.key;
}

// Finds the stored public item and does not derive it from the private key, so it can fail while
// getPrivateKey succeeds.
KeychainPasskeyManager::Result<KeychainPasskeyManager::KeyRef>
KeychainPasskeyManager::getPublicKey(const PasskeyConfig& config) const
{
    Found found = findKey(config, Half::publicKey);
    if (!found.key)
        return std::unexpected(retrievalError(Half::publicKey, found.status));
    return found.key;
}

KeychainPasskeyManager::Result<void> KeychainPasskeyManager::deleteKeys(const PasskeyConfig& config) const
{
    // Both deletions run before either status is examined, so trouble with the private half does
    // not keep the public half in place.
    sec::OSStatus statuses[] = {deleteHalf(config, Half::privateKey), deleteHalf(config, Half::publicKey)};
    std::optional<sec::OSStatus> failure;
    bool missing = false;
    for (sec::OSStatus status : statuses) {
        // When both halves fail, the status of the public one, being later, is the one reported.
        if (status != sec::errSecSuccess && status != sec::errSecItemNotFound)
            failure = status;
        missing = missing || status == sec::errSecItemNotFound;
    }
    // A real failure takes precedence over a missing item: with the private half not found and the
    // public half refused, the message carries the refusal's status.
    if (failure)
        return std::unexpected(KeychainPasskeyError::deletionFailed("Failed to delete keys, OSStatus: " + std::to_string(*failure)));
    if (missing)
        return std::unexpected(KeychainPasskeyError::deletionFailed("Key not found, OSStatus: " + std::to_string(sec::errSecItemNotFound)));
    return {};
}

// True when both coordinates can be exported from the public key and a private key is found; the
// private key is looked up but not exported.
bool KeychainPasskeyManager::hasUsableKeyPair(const PasskeyConfig& config) const
{
    auto x = publicKeyX(config);
    // Two levels to check: the outer one is empty when the lookup failed, the inner one when the
    // key did not export as 65 bytes.
    if (!x || !*x)
        return false;
    auto y = publicKeyY(config);
    if (!y || !*y)
        return false;
    return getPrivateKey(config).has_value();
}

// An error means that the public key was not found; an empty value means that it was found but
// could not be exported or hashed. The algorithm is the config's.
KeychainPasskeyManager::Result<std::optional<std::string>> KeychainPasskeyManager::hashStr(const PasskeyConfig& config) const
{
    auto key = getPublicKey(config);
    if (!key)
        return std::unexpected(key.error());
    return hashStr(*key, config.hash);
}

std::optional<std::string> KeychainPasskeyManager::hashStr(const KeyRef& publicKey, Crypto::Hash hash) const
{
    auto data = exportKey(publicKey);
    // Also keeps subspan(1) below within bounds, which an empty export would break.
    if (!data || data->empty())
        return std::nullopt;
    // Leaves out the leading format byte, so of 65 exported bytes the last 64, X followed by Y,
    // are hashed.
    auto text = Crypto::hashStr(std::span(*data).subspan(1), hash);
    return text ? std::optional(*text) : std::nullopt;
}

// Keeps the lookup error apart from an empty value, which means that the key was found but has no
// readable coordinate.
KeychainPasskeyManager::Result<std::optional<std::string>> KeychainPasskeyManager::publicKeyX(const PasskeyConfig& config) const
{
    auto key = getPublicKey(config);
    if (!key)
        return std::unexpected(key.error());
    return publicKeyX(*key);
}

KeychainPasskeyManager::Result<std::optional<std::string>> KeychainPasskeyManager::publicKeyY(const PasskeyConfig& config) const
{
    auto key = getPublicKey(config);
    if (!key)
        return std::unexpected(key.error());
    return publicKeyY(*key);
}

std::optional<std::string> KeychainPasskeyManager::publicKeyX(const KeyRef& publicKey) const
{
    return coordinate(publicKey, false);
}

std::optional<std::string> KeychainPasskeyManager::publicKeyY(const KeyRef& publicKey) const
{
    return coordinate(publicKey, true);
}

// The 97 bytes are the 65 of the public form followed by the 32-byte private number, a form that
// importKeyPair accepts.
KeychainPasskeyManager::Result<std::vector<uint8_t>> KeychainPasskeyManager::exportPrivateKeyData(const PasskeyConfig& config) const
{
    auto key = getPrivateKey(config);
    if (!key)
        return std::unexpected(key.error());
    return exportKey(*key);
}

KeychainPasskeyManager::Result<std::vector<uint8_t>> KeychainPasskeyManager::exportPublicKeyData(const PasskeyConfig& config) const
{
    auto key = getPublicKey(config);
    if (!key)
        return std::unexpected(key.error());
    return exportKey(*key);
}

// Runs the same steps for the private half and then the public one. The order matters, because the
// undo step knows only how to remove a private key.
KeychainPasskeyManager::Result<void> KeychainPasskeyManager::importKeyPair(const std::vector<uint8_t>& privateKeyData,
                                                                          const std::vector<uint8_t>& publicKeyData,
                                                                          const std::string& keyLabel,
                                                                          const PasskeyConfig& config) const
{
    // Stays empty until the private half is in the keychain, and so tells the failure branch
    // whether there is anything to undo.
    sec::SecKeyRef storedPrivate;
    for (auto [data, half] : {std::pair{&privateKeyData, Half::privateKey}, std::pair{&publicKeyData, Half::publicKey}}) {
        bool isPrivate = half == Half::privateKey;
        sec::SecError error;
        // Only builds a key object from the bytes; nothing is stored until SecItemAdd.
        sec::SecKeyRef key = sec::SecKeyCreateWithData(
            *data,
            {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
             {sec::kSecAttrKeyClass, isPrivate ? sec::kSecAttrKeyClassPrivate : sec::kSecAttrKeyClassPublic},
             {sec::kSecAttrKeySizeInBits, int64_t(256)}},
            &error);
        std::optional<KeychainPasskeyError> failure;
        if (!key) {
            failure = KeychainPasskeyError::creationFailed(
                "Key import failed: "
                + (error.description.empty() ? std::string("Unknown Security framework error") : error.description));
        } else {
            // The tag comes from the config and the label from keyLabel. The getters therefore
            // find the pair by config, while allKeys finds it only when keyLabel equals
            // config.label.
            sec::Dictionary attributes{
                {sec::kSecClass, sec::kSecClassKey},
                {sec::kSecValueRef, key},
                {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
                {sec::kSecAttrApplicationTag, tagOf(config, half)},
                {sec::kSecAttrLabel, keyLabel},
                {sec::kSecAttrAccessible, accessibilityOf(config)},
            };
            if (isPrivate)
                attributes[sec::kSecAttrIsExtractable] = true;
            if (config.synchronizable) {
                attributes[sec::kSecAttrSynchronizable] = true;
                // A missing group is no error here, unlike in createKeyPair; the attribute is
                // simply left out.
                if (config.accessGroup)
                    attributes[sec::kSecAttrAccessGroup] = *config.accessGroup;
            }
            // An item that already exists is not replaced: the duplicate status becomes the
            // failure.
            sec::OSStatus status = sec::SecItemAdd(attributes, nullptr);
            if (status != sec::errSecSuccess)
                failure = KeychainPasskeyError::creationFailed("Persisting imported key failed with OSStatus "
                                                               + std::to_string(status));
        }
        if (failure) {
            // The private half stored a moment ago goes again: exactly that key, not others
            // that may share its tag.
            if (storedPrivate) {
                // Asks for either copy, because the key may have been stored as a synchronised
                // item.
                sec::Dictionary query{{sec::kSecClass, sec::kSecClassKey},
                                      {sec::kSecValueRef, storedPrivate},
                                      {sec::kSecAttrApplicationTag, tagOf(config, Half::privateKey)},
                                      {sec::kSecAttrSynchronizable, sec::kSecAttrSynchronizableAny}};
                // The status is not used; the caller gets the failure that stopped the import.
                sec::SecItemDelete(query);
            }
            return std::unexpected(*failure);
        }
        // Set only after a successful add, so the undo step never looks for a key that was not
        // stored.
        if (isPrivate)
            storedPrivate = key;
    }
    return {};
}

KeychainPasskeyManager::Result<void> KeychainPasskeyManager::allKeys(const PasskeyConfig& config) const
{
    sec::Dictionary query{
        {sec::kSecClass, sec::kSecClassKey},
        {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
        {sec::kSecAttrKeySizeInBits, int64_t(256)},
        {sec::kSecAttrLabel, config.label},
        {sec::kSecReturnRef, true},
        {sec::kSecReturnAttributes, true},
    };
    addScope(query, config);
    sec::Value result;
    sec::OSStatus status = sec::SecItemCopyMatching(query, &result);
    // Finding nothing counts as success: it is printed and the method returns normally. Only other
    // statuses become errors.
    if (status == sec::errSecItemNotFound || (status == sec::errSecSuccess && result.isNull())) {
        std::printf("allKeys found no items for label %s\n", config.label.c_str());
    } else if (status == sec::errSecSuccess) {
        // The text form shows key handles and byte values by kind and length only.
        std::printf("allKeys found: %s\n", result.description().c_str());
    } else {
        return std::unexpected(KeychainPasskeyError::retrievalFailed("Failed to retrieve keys, OSStatus: " + std::to_string(status)));
    }
    // Makes the line appear at once even when standard output is a buffered pipe or file.
    std::fflush(stdout);
    return {};
}

}  // namespace quiven
