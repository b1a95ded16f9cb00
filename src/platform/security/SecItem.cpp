/*
 * Turns attribute dictionaries into queries, runs them against ItemStore and shapes what comes
 * back into the caller's result. The public calls follow one path: parse, stop at the first error
 * status, then call the store; adding and searching end in deliver, which builds each result
 * through resultOf. No items are kept here between calls. With the test hooks built in, adding and
 * updating share one pending refusal.
 */
#include "platform/security/SecItem.h"

#include "platform/security/ItemQuery.h"
#include "platform/security/ItemStore.h"
#include "platform/security/SecKeyItems.h"

#include <atomic>

namespace platform::security {

namespace {

// Builds the attribute part of a result without the value or a key handle, which resultOf adds on
// request. Any class but the generic password is described as a key.
Dictionary attributesOf(const StoredItem& item)
{
    Dictionary attributes{
        {kSecClass, item.itemClass},
        {kSecAttrAccessGroup, item.accessGroup},
        {kSecAttrLabel, item.label},
        {kSecAttrAccessible, item.accessible},
        {kSecAttrSynchronizable, item.synchronizable},
    };
    if (item.itemClass == kSecClassGenericPassword) {
        attributes[kSecAttrService] = item.service;
        attributes[kSecAttrAccount] = item.account;
    } else {
        attributes[kSecAttrApplicationTag] = item.applicationTag;
        attributes[kSecAttrKeyClass] = item.keyClass;
        attributes[kSecAttrKeyType] = item.keyType;
        attributes[kSecAttrKeySizeInBits] = item.keySize;
        attributes[kSecAttrIsPermanent] = item.permanent;
        attributes[kSecAttrIsExtractable] = item.extractable;
    }
    return attributes;
}

// The result of one found item, in the shape the query's return keys ask for.
std::optional<Value> resultOf(const StoredItem& item, const ItemQuery& q)
{
    Value ref;
    if (q.returnRef && item.itemClass == kSecClassKey) {
        SecKeyRef key = keyFromStoredItem(item);
        // A stored key that cannot be turned into a handle yields no result, which deliver reports
        // as errSecDecode.
        if (!key)
            return std::nullopt;
        ref = key;
    }
    // A bare value is possible only when exactly one kind of result was asked for.
    if (!q.returnAttributes && q.returnData && !q.returnRef)
        return Value(item.value);
    if (!q.returnAttributes && q.returnRef && !q.returnData)
        return ref;
    // Data and reference together also end here, even without returnAttributes, because two
    // results need a dictionary to hold them. For a password item, the reference entry is an empty
    // Value.
    Dictionary attributes = attributesOf(item);
    if (q.returnData)
        attributes[kSecValueData] = item.value;
    if (q.returnRef)
        attributes[kSecValueRef] = ref;
    return Value(std::move(attributes));
}

#ifdef QUIVEN_TEST_HOOKS
// Atomic, so that with several threads calling at once the exchange gives the refusal to just one
// of them.
std::atomic<OSStatus> refusal{errSecSuccess};

// The status of a refusal that is due, taken once.
OSStatus takeRefusal() { return refusal.exchange(errSecSuccess); }
#else
// The release package has no switch: nothing is ever refused on purpose.
constexpr OSStatus takeRefusal() { return errSecSuccess; }
#endif

// Shapes the items for the caller: one bare result, or a list with matchAll. The result is emptied
// first and filled only on success, so a failure at the third of five items leaves no partial
// list.
OSStatus deliver(const std::vector<StoredItem>& found, const ItemQuery& q, Value* result)
{
    if (!result)
        return errSecSuccess;
    *result = Value();
    if (!q.returnData && !q.returnAttributes && !q.returnRef)
        return errSecSuccess;
    Array all;
    for (const StoredItem& item : found) {
        auto one = resultOf(item, q);
        if (!one)
            return errSecDecode;
        if (!q.matchAll) {
            *result = std::move(*one);
            return errSecSuccess;
        }
        all.push_back(std::move(*one));
    }
    *result = Value(std::move(all));
    return errSecSuccess;
}

}  // namespace

#ifdef QUIVEN_TEST_HOOKS
void refuseNextAddOrUpdate(OSStatus status) { refusal.store(status); }
#endif

OSStatus SecItemAdd(const Dictionary& attributes, Value* result)
{
    // Comes before parsing, so a malformed dictionary uses up a pending refusal too.
    if (OSStatus refused = takeRefusal(); refused != errSecSuccess) {
        if (result)
            *result = Value();
        return refused;
    }
    auto q = parseItemQuery(attributes, QueryUse::add);
    if (!q)
        return q.error();
    auto item = itemToAdd(*q);
    if (!item)
        return item.error();
    std::vector<StoredItem> items{std::move(*item)};
    if (OSStatus status = ItemStore::add(items); status != errSecSuccess)
        return status;
    // The result is built from the item just handed to the store, without a second search.
    return deliver(items, *q, result);
}

OSStatus SecItemCopyMatching(const Dictionary& query, Value* result)
{
    // Emptied before anything can fail, so the caller does not mistake an earlier result for this
    // one.
    if (result)
        *result = Value();
    auto q = searchOf(query);
    if (!q)
        return q.error();
    std::vector<StoredItem> found;
    // A key handle needs the stored value as much as returnData does; a search for attributes
    // alone leaves the values sealed.
    bool withValues = q->returnData || q->returnRef;
    if (OSStatus status = ItemStore::find(*q, withValues, found); status != errSecSuccess)
        return status;
    return deliver(found, *q, result);
}

OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& attributesToUpdate)
{
    if (OSStatus refused = takeRefusal(); refused != errSecSuccess)
        return refused;
    auto q = searchOf(query);
    if (!q)
        return q.error();
    auto changes = parseItemQuery(attributesToUpdate, QueryUse::change);
    if (!changes)
        return changes.error();
    // An update has no result parameter, so return keys in its query are refused before the store
    // is touched.
    if (q->returnData || q->returnAttributes || q->returnRef)
        return errSecParam;
    return ItemStore::update(*q, *changes);
}

OSStatus SecItemDelete(const Dictionary& query)
{
    auto q = searchOf(query);
    if (!q)
        return q.error();
    return ItemStore::remove(*q);
}

std::optional<std::string> SecCopyErrorMessageString(OSStatus status)
{
    switch (status) {
    case errSecSuccess:
        return "No error.";
    case errSecIO:
        return "The keychain could not be read or written (I/O error).";
    case errSecParam:
        return "One or more parameters passed to a function were not valid.";
    case errSecInternalComponent:
        return "An internal component failed.";
    case errSecInvalidKeychain:
        return "The keychain database is damaged or is not a keychain.";
    case errSecDuplicateItem:
        return "The specified item already exists in the keychain.";
    case errSecItemNotFound:
        return "The specified item could not be found in the keychain.";
    case errSecInteractionNotAllowed:
        return "The keychain is locked by another process.";
    case errSecDecode:
        return "The keychain key file is missing, damaged or does not match the keychain database.";
    // Callers need a text of their own for this case, as SecKeyCreateRandomKey has.
    default:
        return std::nullopt;
    }
}

}  // namespace platform::security
