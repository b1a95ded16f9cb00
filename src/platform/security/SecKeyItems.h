// The bridge between key handles and stored key items.
#pragma once

#include "platform/security/ItemStore.h"

namespace platform::security {

// Fills the key fields and the value of a key item to add from query.valueRef. Returns
// errSecSuccess, or errSecParam when the handle cannot be stored.
OSStatus fillKeyItem(const ItemQuery& query, StoredItem& item);

// The key handle of a stored key item (whose value has been decrypted), or null.
SecKeyRef keyFromStoredItem(const StoredItem& item);

}  // namespace platform::security
