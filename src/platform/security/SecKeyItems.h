// Turning add requests into stored items, and stored key items back into key handles.
#pragma once

#include "platform/security/ItemStore.h"
#include "platform/security/SecKey.h"

#include <expected>
#include <utility>

namespace platform::security {

// The item an add request describes: defaults filled in (the first access group, accessibility
// when unlocked, not synchronised), and for a key its class, size and external form. Returns
// errSecParam when the request cannot be stored.
std::expected<StoredItem, OSStatus> itemToAdd(const ItemQuery& query);

// The key item for key described by attributes (as SecItemAdd takes them, without class and
// value), with whether it asks to be permanent.
std::expected<std::pair<StoredItem, bool>, OSStatus> keyItemFromAttributes(const SecKeyRef& key,
                                                                          Dictionary attributes);

// What tells one stored key from another: the SHA-256 of its public point.
Bytes applicationLabelOf(const SecKey& key);

// Parses a search (also of an update or delete); a key handle in it matches that key only.
std::expected<ItemQuery, OSStatus> searchOf(const Dictionary& query);

// The key handle of a stored key item whose value has been decrypted, or null.
SecKeyRef keyFromStoredItem(const StoredItem& item);

// A key from its external form; bits 0 takes the curve from the length.
SecKeyRef makeKey(std::span<const uint8_t> data, SecKey::KeyClass keyClass, int bits, bool extractable,
                  SecError* error);

}  // namespace platform::security
