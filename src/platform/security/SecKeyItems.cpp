/*
 * Builds stored items from parsed add requests and rebuilds key handles from them. Both ways of
 * adding meet in itemToAdd, which fills in defaults and takes a key's class, size and bytes from
 * the key itself, not from the request. A hash of the public point serves as the key's identity:
 * it is stored with the item, and searchOf computes it the same way, so a search by handle finds
 * what an add stored.
 */
#include "platform/security/SecKeyItems.h"

#include "platform/security/KeychainLocation.h"

#include <openssl/sha.h>

namespace platform::security {

// Needs valueData set for every class but keys, and valueRef set for keys, since both are
// dereferenced unchecked.
std::expected<StoredItem, OSStatus> itemToAdd(const ItemQuery& q)
{
    StoredItem item;
    item.itemClass = q.itemClass;
    item.service = q.service.value_or("");
    item.account = q.account.value_or("");
    item.accessGroup = q.accessGroup ? *q.accessGroup : accessGroups().front();
    item.label = q.label.value_or("");
    item.accessible = q.accessible.value_or(kSecAttrAccessibleWhenUnlocked);
    item.synchronizable = q.sync == SyncMatch::yes;
    if (item.itemClass != kSecClassKey) {
        item.value = *q.valueData;
        return item;
    }
    const SecKey& key = *q.valueRef;
    item.keyClass = key.keyClass() == SecKey::KeyClass::publicKey ? kSecAttrKeyClassPublic : kSecAttrKeyClassPrivate;
    // Attributes that are present must agree with the key: a size of 384 given with a 256-bit key
    // is errSecParam. Absent ones are filled from the key below.
    if ((q.keyClass && *q.keyClass != item.keyClass) || (q.keyType && *q.keyType != kSecAttrKeyTypeECSECPrimeRandom)
        || (q.keySize && *q.keySize != key.keySizeInBits()))
        return std::unexpected(errSecParam);
    item.keyType = kSecAttrKeyTypeECSECPrimeRandom;
    item.keySize = key.keySizeInBits();
    item.applicationTag = q.applicationTag.value_or(Bytes());
    item.permanent = q.permanent.value_or(true);
    // The request's own flag wins over that of the handle.
    item.extractable = q.extractable.value_or(key.extractable());
    item.value = key.representation();
    item.applicationLabel = applicationLabelOf(key);
    if (item.value.empty() || item.applicationLabel.empty())
        return std::unexpected(errSecParam);
    return item;
}

Bytes applicationLabelOf(const SecKey& key)
{
    // Two items hold the same key when their public points agree.
    Bytes full = key.representation();
    // One format byte and two coordinates, each rounded up to whole bytes: 65 for 256 bits, 97 for
    // 384. A private form only appends its scalar, so hashing this prefix gives both halves of a
    // pair the same label.
    size_t pointSize = 1 + 2 * size_t((key.keySizeInBits() + 7) / 8);
    if (full.size() < pointSize)
        return {};
    Bytes label(SHA256_DIGEST_LENGTH);
    SHA256(full.data(), pointSize, label.data());
    return label;
}

std::expected<ItemQuery, OSStatus> searchOf(const Dictionary& dictionary)
{
    auto query = parseItemQuery(dictionary, QueryUse::search);
    if (query && query->valueRef) {
        // Replaces any application label that the dictionary named itself.
        query->applicationLabel = applicationLabelOf(*query->valueRef);
        if (query->applicationLabel->empty())
            return std::unexpected(errSecParam);
    }
    return query;
}

// Takes the dictionary by value, so setting the class and key here leaves the caller's copy alone.
// The returned flag is false when the attributes don't mention permanence, although itemToAdd then
// marks the item itself permanent.
std::expected<std::pair<StoredItem, bool>, OSStatus> keyItemFromAttributes(const SecKeyRef& key, Dictionary attributes)
{
    attributes[kSecClass] = kSecClassKey;
    attributes[kSecValueRef] = key;
    auto query = parseItemQuery(attributes, QueryUse::add);
    if (!query)
        return std::unexpected(query.error());
    bool permanent = query->permanent.value_or(false);
    auto item = itemToAdd(*query);
    if (!item)
        return std::unexpected(item.error());
    return std::pair{std::move(*item), permanent};
}

SecKeyRef keyFromStoredItem(const StoredItem& item)
{
    // Any class other than public is read as private.
    auto keyClass = item.keyClass == kSecAttrKeyClassPublic ? SecKey::KeyClass::publicKey : SecKey::KeyClass::privateKey;
    return makeKey(item.value, keyClass, int(item.keySize), item.extractable, nullptr);
}

}  // namespace platform::security
