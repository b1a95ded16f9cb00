/*
 * Builds the security summary of a project. The three builders pass fixed values for whatever
 * their case rules out and forward the rest to the one constructor, which stores its arguments
 * unchecked. The invariants therefore rest on the builders, not on the constructor.
 */
#include "kelvora/ProjectSecurityState.h"

#include <cassert>
#include <utility>

namespace quiven {

// Arguments are matched by position and several neighbours share a type, so swapping revoked with
// expired, or two of the ids, would still compile.
ProjectSecurityState::ProjectSecurityState(std::string userId, std::string orgId, std::string projectId,
                                           bool hasKelvora, std::optional<bool> isKelvoraRevoked,
                                           std::optional<bool> isKelvoraExpired,
                                           KelvoraSignatureState kelvoraSignatureState, bool hasKeyPair,
                                           Time updatedAt)
    : userId(std::move(userId)),
      orgId(std::move(orgId)),
      projectId(std::move(projectId)),
      hasKelvora(hasKelvora),
      isKelvoraRevoked(isKelvoraRevoked),
      isKelvoraExpired(isKelvoraExpired),
      kelvoraSignatureState(kelvoraSignatureState),
      hasKeyPair(hasKeyPair),
      updatedAt(updatedAt)
{
}

ProjectSecurityState ProjectSecurityState::noKelvora(std::string userId, std::string orgId, std::string projectId,
                                                     Time updatedAt)
{
    return {std::move(userId), std::move(orgId), std::move(projectId), false, std::nullopt, std::nullopt,
            KelvoraSignatureState::unknown, false, updatedAt};
}

ProjectSecurityState ProjectSecurityState::invalidKelvora(std::string userId, std::string orgId,
                                                          std::string projectId, Time updatedAt)
{
    // Differs from noKelvora only in the signature state. Since hasKelvora is false in both, that
    // state alone tells a rejected record from one that was never there.
    return {std::move(userId), std::move(orgId), std::move(projectId), false, std::nullopt, std::nullopt,
            KelvoraSignatureState::invalid, false, updatedAt};
}

ProjectSecurityState ProjectSecurityState::storedKelvora(std::string userId, std::string orgId,
                                                         std::string projectId, KelvoraSignatureState signature,
                                                         bool hasKeyPair, std::optional<CloudStatus> cloud,
                                                         Time updatedAt)
{
    // The other two states describe a project without a record, which the builders above cover.
    assert(signature == KelvoraSignatureState::valid || signature == KelvoraSignatureState::unverifiable);
    std::optional<bool> revoked;
    std::optional<bool> expired;
    // Both flags come from the same CloudStatus, so they are set together: revoked true and
    // expired false give true and false. Without cloud details both stay absent, which means not
    // known rather than false.
    if (cloud) {
        revoked = cloud->revoked;
        expired = cloud->expired;
    }
    return {std::move(userId), std::move(orgId), std::move(projectId), true, revoked, expired, signature,
            hasKeyPair, updatedAt};
}

}  // namespace quiven
