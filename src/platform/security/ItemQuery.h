// The typed form of a keychain attribute dictionary, checked once before the store sees it.
#pragma once

#include "platform/security/SecItem.h"

#include <expected>
#include <optional>
#include <string>

namespace platform::security {

enum class SyncMatch { unset, yes, no, any };

struct ItemQuery {
    std::string itemClass;  // kSecClassGenericPassword or kSecClassKey; empty in an update
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> accessGroup;
    std::optional<std::string> label;
    std::optional<std::string> accessible;
    std::optional<std::string> keyClass;
    std::optional<std::string> keyType;
    std::optional<Bytes> applicationTag;
    std::optional<int64_t> keySize;
    std::optional<bool> permanent;
    std::optional<bool> extractable;
    SyncMatch sync = SyncMatch::unset;
    bool matchAll = false;
    bool returnData = false;
    bool returnAttributes = false;
    bool returnRef = false;
    std::optional<Bytes> valueData;
    SecKeyRef valueRef;              // the key to add, or in a search the one key to match
    std::optional<Bytes> applicationLabel;  // filled from valueRef before a search
};

// What the dictionary is for: a search (also the query of an update or delete), an item to add,
// or the attributes an update writes.
enum class QueryUse { search, add, change };

// Returns the typed query, or errSecParam when a key is unknown or out of place, or a value has
// the wrong type.
std::expected<ItemQuery, OSStatus> parseItemQuery(const Dictionary& dictionary, QueryUse use);

}  // namespace platform::security
