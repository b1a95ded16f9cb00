#include "platform/security/SecKeyItems.h"

namespace platform::security {

OSStatus fillKeyItem(const ItemQuery&, StoredItem&)
{
    return errSecParam;
}

SecKeyRef keyFromStoredItem(const StoredItem&)
{
    return nullptr;
}

}  // namespace platform::security
