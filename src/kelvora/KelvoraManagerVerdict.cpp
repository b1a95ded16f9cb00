// The signature verdict on a stored Kelvora token: the organisation's current keys from the
// cloud, kept in the keychain when usable; the kept keys when the request fails.
#include "kelvora/KelvoraManager.h"

#include "cloud/api/QuivenAPIService.h"
#include "foundation/logger/Logger.h"
#include "security/KeychainPersistence.h"
#include "kelvora/CloudFailureDescription.h"
#include "kelvora/OrgPublicKeysItem.h"

namespace quiven {

QCoro::Task<KelvoraSignatureVerdict> KelvoraManager::signatureVerdict(std::string token, std::string orgId,
                                                                      QuivenAPIService* api) const
{
    // One instant for every key check of this verdict.
    const Time now = clock_();
    if (api) {
        auto organization = co_await api->retrieveOrganization(orgId);
        if (organization) {
            std::optional<OrgPublicKeys> usable = orgPublicKeys(*organization, orgId, now);
            if (!usable) {
                // The cloud says there is no usable key: the cache must not outlive that.
                if (!orgId.empty())
                    (void)KeychainPersistence::removeFromKeychain(orgId, OrgPublicKeysItem::orgPublicKeys(keychainMode_));
                co_return KelvoraSignatureVerdict::unverifiable;
            }
            (void)usable->save(keychainMode_);
            co_return verifyToken(token, usable->keys, now);
        }
        Logger::shared().logDebug("Failed to refresh org signing keys for orgId=" + orgId + ": " +
                                      cloudFailureDescription(organization.error()),
                                  LogCategory::kelvora);
    }
    // Cached keys that have expired since they were kept no longer count.
    std::optional<OrgPublicKeys> cached = OrgPublicKeys::load(orgId, keychainMode_);
    if (!cached)
        co_return KelvoraSignatureVerdict::unverifiable;
    co_return verifyToken(token, cached->keys, now);
}

}  // namespace quiven
