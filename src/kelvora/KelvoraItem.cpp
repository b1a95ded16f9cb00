/*
 * Answers the keychain layer's questions about a record item, with group and synchronisation
 * derived from the mode on each call.
 */
#include "kelvora/KelvoraItem.h"

namespace quiven {

std::string KelvoraItem::serviceName() const { return kService; }

std::optional<std::string> KelvoraItem::accessGroup() const { return kelvoraAccessGroup(mode_); }

std::string KelvoraItem::rawLabel() const { return "kelvora"; }

std::optional<bool> KelvoraItem::isSynced() const { return synchronizes(mode_); }

}  // namespace quiven
