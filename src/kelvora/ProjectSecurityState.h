// The summary of one project of the signed-in user that the Kelvora manager keeps for display:
// whether its Kelvora record and key pair are present, what the cloud says of the record and
// whether its signature holds.
//
// Every summary the manager makes comes from one of the three builders below, which keep the
// invariants: without a Kelvora both cloud flags are absent, there is no key pair and the
// signature is `unknown` or `invalid`; the two cloud flags are present together or not at all.
#pragma once

#include "kelvora/KelvoraSignatureState.h"

#include <chrono>
#include <optional>
#include <string>

namespace quiven {

struct ProjectSecurityState {
    using Time = std::chrono::system_clock::time_point;

    // The cloud's details of a stored record, when they were obtained.
    struct CloudStatus {
        bool revoked = false;
        bool expired = false;
    };

    std::string userId;
    std::string orgId;
    std::string projectId;
    bool hasKelvora = false;
    std::optional<bool> isKelvoraRevoked;
    std::optional<bool> isKelvoraExpired;
    KelvoraSignatureState kelvoraSignatureState = KelvoraSignatureState::unknown;
    bool hasKeyPair = false;
    Time updatedAt;

    ProjectSecurityState(std::string userId, std::string orgId, std::string projectId, bool hasKelvora,
                         std::optional<bool> isKelvoraRevoked, std::optional<bool> isKelvoraExpired,
                         KelvoraSignatureState kelvoraSignatureState, bool hasKeyPair, Time updatedAt);

    bool operator==(const ProjectSecurityState&) const = default;

    // No record is stored for the project.
    static ProjectSecurityState noKelvora(std::string userId, std::string orgId, std::string projectId, Time updatedAt);
    // The stored record's token was found invalid (and the record deleted).
    static ProjectSecurityState invalidKelvora(std::string userId, std::string orgId, std::string projectId,
                                               Time updatedAt);
    // A stored record whose signature is `valid` or `unverifiable` (any other state is a
    // programming error and aborts), with the cloud's details when they were obtained.
    static ProjectSecurityState storedKelvora(std::string userId, std::string orgId, std::string projectId,
                                              KelvoraSignatureState signature, bool hasKeyPair,
                                              std::optional<CloudStatus> cloud, Time updatedAt);
};

}  // namespace quiven
