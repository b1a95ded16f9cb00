// The keychain stand-in's store: one SQLite database (WAL, busy timeout) shared by our programs,
// with every value sealed by SecretBox. One connection per process, opened on first use and
// re-opened after a fork or when the store folder changes. All SQL takes bound parameters.
#pragma once

#include "platform/security/ItemQuery.h"

#include <vector>

namespace platform::security {

// One item as stored; value holds the plain bytes only when they were asked for.
struct StoredItem {
    int64_t id = 0;
    std::string itemClass;
    std::string service;
    std::string account;
    std::string accessGroup;
    std::string label;
    std::string accessible;
    bool synchronizable = false;
    Bytes applicationTag;
    Bytes applicationLabel;  // identifies the key material of a key item
    std::string keyClass;
    std::string keyType;
    int64_t keySize = 0;
    bool permanent = true;
    bool extractable = false;
    Bytes value;
};

class ItemStore {
public:
    // Every call returns errSecSuccess or a status: errSecItemNotFound, errSecDuplicateItem,
    // errSecInvalidKeychain (damaged database), errSecDecode (damaged or foreign key file, altered
    // value), errSecInteractionNotAllowed (store busy beyond the timeout), errSecIO.

    // Adds the items, all or none; their ids are filled in.
    static OSStatus add(std::vector<StoredItem>& items);
    // Finds matching items in insertion order, at most one unless query.matchAll; values are
    // decrypted when withValues is set.
    static OSStatus find(const ItemQuery& query, bool withValues, std::vector<StoredItem>& found);
    // Applies the set fields of changes (account, service, label, accessible, access group,
    // synchronisation, value) to every match, all or nothing.
    static OSStatus update(const ItemQuery& query, const ItemQuery& changes);
    // Deletes every match.
    static OSStatus remove(const ItemQuery& query);
};

}  // namespace platform::security
