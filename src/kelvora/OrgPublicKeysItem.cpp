/*
 * Places the cached keys under the Kelvora records' service with a fixed label of their own, while
 * the mode decides group and synchronisation.
 */
#include "kelvora/OrgPublicKeysItem.h"

#include "kelvora/KelvoraItem.h"

namespace quiven {

std::string OrgPublicKeysItem::serviceName() const { return KelvoraItem::kService; }

std::optional<std::string> OrgPublicKeysItem::accessGroup() const { return kelvoraAccessGroup(mode_); }

std::string OrgPublicKeysItem::rawLabel() const { return "org-public-keys"; }

std::optional<bool> OrgPublicKeysItem::isSynced() const { return synchronizes(mode_); }

}  // namespace quiven
