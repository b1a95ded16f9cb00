// Getting a project's valid Kelvora: the stored record when its key pair is complete, its
// signature holds and the cloud neither revoked nor expired it; otherwise a new one issued by the
// cloud for the project's passkey.
#include "kelvora/KelvoraManager.h"

#include "cloud/api/QuivenAPIService.h"
#include "foundation/logger/Logger.h"
#include "kelvora/CloudFailureDescription.h"
#include "kelvora/Kelvora.h"

namespace quiven {

using Resolved = std::expected<Kelvora, KelvoraError>;

// Only builds the key and the operation; the coordinator decides when the operation runs. Two
// projects, or one project under two organisations, have different keys and so do not wait for
// each other.
QCoro::Task<Resolved> KelvoraManager::kelvora(std::string userId, std::string orgId, std::string projectId,
                                              QuivenAPIService& api)
{
    // Named, not temporaries of the awaited expression: g++ 12 may destroy such temporaries twice.
    KelvoraRequestCoordinator::Key key{userId, orgId, projectId};
    // The three ids are captured by copy because the resolution can outlast the callers. The
    // lambda is no coroutine itself: resolveKelvora takes the ids by value into its own frame, so
    // nothing there points back into the lambda.
    KelvoraRequestCoordinator::Operation operation = [this, userId, orgId, projectId, &api] {
        return resolveKelvora(userId, orgId, projectId, api);
    };
    co_return co_await requestCoordinator_.request(std::move(key), std::move(operation));
}

// A stored record ends in one of three ways: it is returned, an error is returned, or it is
// deleted and control leaves the switch for the creation part, which also serves a project without
// a record.
QCoro::Task<Resolved> KelvoraManager::resolveKelvora(std::string userId, std::string orgId, std::string projectId,
                                                     QuivenAPIService& api)
{
    // Must come before the load below, so that a record just moved is found instead of a new one
    // being issued. A failed move is not fatal: the resolution goes on with what the manager's own
    // storage holds.
    if (keychainMode_ == KeychainMode::app)
        (void)migrateFromAppClip(userId, projectId);
    const std::string label = projectKeyLabel(userId, projectId);

    if (std::optional<Kelvora> stored = Kelvora::load(userId, projectId, keychainMode_)) {
        auto config = passkeyConfig(label);
        if (!config)
            co_return std::unexpected(config.error());
        auto drop = [&] { return deleteKelvoraData(stored->keychainLabel, label); };
        // An incomplete pair ends this call with an error even when the deletion succeeds. With
        // the record gone, a later call takes the creation path.
        if (!keyPairCheck(*config)) {
            if (auto dropped = drop(); !dropped)
                co_return std::unexpected(dropped.error());
            co_return std::unexpected(KelvoraError::missingPublicKeyXY());
        }
        const std::string& token = stored->kelvoraDTO.kelvora;
        switch (co_await signatureVerdict(token, orgId, &api)) {
        // No usable key means the token could not be judged, so record and passkey are kept and no
        // replacement is requested.
        case KelvoraSignatureVerdict::unverifiable:
            co_return std::unexpected(KelvoraError::kelvoraSignatureUnverifiable());
        case KelvoraSignatureVerdict::invalid:
            if (auto dropped = drop(); !dropped)
                co_return std::unexpected(dropped.error());
            Logger::shared().logInfo("Deleted kelvora with invalid JWT signature for projectId=" + projectId,
                                     LogCategory::kelvora);
            break;
        case KelvoraSignatureVerdict::valid: {
            auto details = co_await api.retrieveKelvora(projectId, stored->kelvoraDTO.id, orgId);
            bool replace = false;
            if (!details) {
                // Without the cloud's word the stored record still serves offline work, but not
                // past the token's own expiry: revocation cannot be checked, expiry can.
                Logger::shared().logDebug("Unexpected error during kelvora validation for projectId=" + projectId +
                                              ": " + cloudFailureDescription(details.error()),
                                          LogCategory::kelvora);
                // Expiry is inclusive: a token with "exp" 1000 is still returned at 999.5 and
                // replaced at 1000. One without "exp" is returned.
                if (!tokenExpired(token, clock_())) {
                    Logger::shared().logInfo("Using stored kelvora without its details for projectId=" + projectId,
                                             LogCategory::kelvora);
                    co_return *stored;
                }
                Logger::shared().logInfo("Stored kelvora is past its own expiry for projectId=" + projectId,
                                         LogCategory::kelvora);
                replace = true;
            } else {
                // The clock is read after the reply, so time spent waiting counts. With "expires"
                // 1000, a clock at 999.9 counts as 999 and keeps the record.
                const ProjectSecurityState::CloudStatus status = kelvoraStatus(*details, clock_());
                replace = status.revoked || status.expired;
            }
            if (!replace)
                co_return *stored;
            if (auto dropped = drop(); !dropped)
                co_return std::unexpected(dropped.error());
            break;
        }
        }
    }

    // Creation.
    auto config = passkeyConfig(label);
    if (!config)
        co_return std::unexpected(config.error());
    auto created = passkeyManager_.createKeyPair(*config);
    if (!created)
        co_return std::unexpected(KelvoraError::requestFailed(created.error().localizedDescription()));
    // Every failure after the key pair exists has to leave through here.
    auto fail = [&](KelvoraError error) -> Resolved {
        // No key pair is left behind for a Kelvora that was not stored.
        (void)passkeyManager_.deleteKeys(*config);
        return std::unexpected(std::move(error));
    };
    auto hash = passkeyManager_.hashStr(*config);
    if (!hash)
        co_return fail(KelvoraError::requestFailed(hash.error().localizedDescription()));
    // The hash has two layers: an error, handled above, and a success that carries no text.
    if (!*hash)
        co_return fail(KelvoraError::requestFailed("Failed to generate hash string"));
    KelvoraRequestDTO request{label, **hash};
    auto generated = co_await api.generateKelvora(projectId, orgId, std::move(request));
    if (!generated)
        co_return fail(KelvoraError::requestFailed(cloudFailureDescription(generated.error())));
    // The record carries the passkey's label, which is how the payload methods find the key pair
    // again.
    Kelvora issued{label, *generated};
    if (auto saved = issued.save(keychainMode_); !saved)
        co_return fail(KelvoraError::requestFailed(describe(saved.error())));
    // Runs after the save so that the summary is computed from the new record.
    co_await securityState(projectId, userId, orgId, api);
    co_return issued;
}

}  // namespace quiven
