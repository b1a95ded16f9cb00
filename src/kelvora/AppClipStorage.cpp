/*
 * Builds keychain queries pinned to unsynchronised items and uses them to find, export and delete
 * one label's record and two key halves. Lookups and deletions share keyQuery and recordQuery, so
 * both select items by the same attributes. Nothing is cached: each call asks the keychain again,
 * and the passkey manager, held by reference, must outlive this object.
 */
#include "kelvora/AppClipStorage.h"

#include "platform/security/SecItem.h"
#include "platform/security/SecKey.h"
#include "kelvora/KelvoraItem.h"

#include <nlohmann/json.hpp>

namespace quiven {
namespace {

namespace sec = platform::security;

// The suffix keeps the halves of one label apart: "u1:p1" gives the bytes of "u1:p1:private" or
// "u1:p1:public".
sec::Bytes keyTag(const std::string& label, bool privateHalf)
{
    std::string tag = label + (privateHalf ? ":private" : ":public");
    return sec::Bytes(tag.begin(), tag.end());
}

// Holds selecting attributes only, so deleteKeys passes it on as it is, while findHalf adds the
// return flag to its own copy.
sec::Dictionary keyQuery(const std::string& label, bool privateHalf)
{
    return {{sec::kSecClass, sec::kSecClassKey},
            {sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom},
            {sec::kSecAttrKeyClass, privateHalf ? sec::kSecAttrKeyClassPrivate : sec::kSecAttrKeyClassPublic},
            {sec::kSecAttrApplicationTag, keyTag(label, privateHalf)},
            {sec::kSecAttrSynchronizable, false}};
}

sec::Dictionary recordQuery(const std::string& label)
{
    return {{sec::kSecClass, sec::kSecClassGenericPassword},
            {sec::kSecAttrService, KelvoraItem::kService},
            {sec::kSecAttrAccount, label + ":kelvora"},
            {sec::kSecUseDataProtectionKeychain, true},
            {sec::kSecAttrSynchronizable, false}};
}

std::optional<sec::SecKeyRef> findHalf(const std::string& label, bool privateHalf)
{
    sec::Dictionary query = keyQuery(label, privateHalf);
    query[sec::kSecReturnRef] = true;
    sec::Value result;
    // Success alone is not enough: the result must also hold a key reference, and any other
    // outcome reads as not found.
    if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess || !result.asKey())
        return std::nullopt;
    return result.asKey();
}

KeychainPasskeyManager::Result<std::vector<uint8_t>> exportHalf(const std::string& label, bool privateHalf)
{
    auto key = findHalf(label, privateHalf);
    if (!key)
        return std::unexpected(KeychainPasskeyError::retrievalFailed(
            std::string("The App Clip ") + (privateHalf ? "private" : "public") + " key was not found"));
    sec::SecError error;
    auto data = sec::SecKeyCopyExternalRepresentation(*key, &error);
    if (!data)
        return std::unexpected(KeychainPasskeyError::retrievalFailed("Key export failed: " + error.description));
    return *data;
}

}  // namespace

std::optional<Kelvora> AppClipStorage::load(const std::string& label) const
{
    sec::Dictionary query = recordQuery(label);
    query[sec::kSecReturnData] = true;
    sec::Value result;
    if (sec::SecItemCopyMatching(query, &result) != sec::errSecSuccess || !result.asBytes())
        return std::nullopt;
    const sec::Bytes& bytes = *result.asBytes();
    // The view borrows the bytes held by result, which outlives the decoding.
    auto record = json::decode<KelvoraDTO>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!record)
        return std::nullopt;
    return Kelvora{label, std::move(*record)};
}

bool AppClipStorage::hasUsableKeyPair(const std::string& label) const
{
    auto publicKey = findHalf(label, false);
    // The chain stops at the first failure, so the private half is looked up only once the public
    // one has given both coordinates.
    return publicKey && passkeys_.publicKeyX(*publicKey) && passkeys_.publicKeyY(*publicKey) && findHalf(label, true);
}

KeychainPasskeyManager::Result<std::vector<uint8_t>> AppClipStorage::exportPrivateKeyData(const std::string& label) const
{
    return exportHalf(label, true);
}

KeychainPasskeyManager::Result<std::vector<uint8_t>> AppClipStorage::exportPublicKeyData(const std::string& label) const
{
    return exportHalf(label, false);
}

bool AppClipStorage::deleteRecord(const std::string& label) const
{
    return sec::SecItemDelete(recordQuery(label)) == sec::errSecSuccess;
}

bool AppClipStorage::deleteKeys(const std::string& label) const
{
    bool privateGone = sec::SecItemDelete(keyQuery(label, true)) == sec::errSecSuccess;
    // Runs whatever the first deletion returned, so a missing private half does not keep the
    // public one in place.
    bool publicGone = sec::SecItemDelete(keyQuery(label, false)) == sec::errSecSuccess;
    return privateGone && publicGone;
}

}  // namespace quiven
