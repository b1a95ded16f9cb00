/*
 * Moves an organisation's signing keys between memory and the keychain. Load and save hand the
 * record to the shared JSON helpers under the same item kind, and the coder at the end maps it to
 * and from JSON. The organisation id takes the place of the keychain user, so load must be given
 * the id the record was saved with.
 */
#include "kelvora/OrgPublicKeys.h"

#include "kelvora/OrgPublicKeysItem.h"
#include "kelvora/StoredJSON.h"

namespace quiven {

std::optional<OrgPublicKeys> OrgPublicKeys::load(std::string_view orgId, KeychainMode mode)
{
    if (orgId.empty())
        return std::nullopt;
    return stored_json::load<OrgPublicKeys>(orgId, OrgPublicKeysItem::orgPublicKeys(mode),
                                            "Org public keys retrieval failed for ");
}

std::expected<void, KeychainError> OrgPublicKeys::save(KeychainMode mode) const
{
    return stored_json::save(*this, orgId, OrgPublicKeysItem::orgPublicKeys(mode));
}

}  // namespace quiven

namespace quiven::json {

Result<OrgPublicKeys> Coder<OrgPublicKeys>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    OrgPublicKeys keys;
    QV_TRY(keys.orgId, obj.required<std::string>("orgId"));
    QV_TRY(keys.fetchedAt, obj.required<int64_t>("fetchedAt"));
    QV_TRY(keys.keys, obj.required<std::vector<PublicKeyDTO>>("keys"));
    return keys;
}

// The member names must stay those that decode reads, or records already stored would no longer
// load.
Value Coder<OrgPublicKeys>::encode(const OrgPublicKeys& keys)
{
    ObjectWriter w;
    w.set("orgId", keys.orgId);
    w.set("fetchedAt", keys.fetchedAt);
    w.set("keys", keys.keys);
    return w.take();
}

}  // namespace quiven::json
