// Looks after the Kelvora of each cloud project the signed-in user works with: the project's
// record (a token the organisation's cloud issued and signed) and the P-256 passkey made for it,
// both in the keychain, and one security summary per project for display.
//
// Every user of the package makes its own manager; several may exist in one process and in
// several programs at once, all on the same keychain. The summaries live only in memory.
//
// The awaitable operations are QCoro tasks on the Qt main thread. The manager and the cloud
// service handed to an operation must outlive it; a resolution started through the request
// coordinator runs to its end even when its callers are gone.
#pragma once

#include "cloud/models/KelvoraDetailsDTO.h"
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/PublicKeyDTO.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/combine/CurrentValueSubject.h"
#include "security/CryptoECDSA.h"
#include "security/KeychainPasskeyManager.h"
#include "security/PasskeyConfig.h"
#include "kelvora/KelvoraError.h"
#include "kelvora/KelvoraFailure.h"
#include "kelvora/KelvoraInstallationPayload.h"
#include "kelvora/KelvoraRequestCoordinator.h"
#include "kelvora/KelvoraSignatureVerdict.h"
#include "kelvora/KelvoraUnlockPayload.h"
#include "kelvora/KeychainMode.h"
#include "kelvora/OrgPublicKeys.h"
#include "kelvora/ProjectSecurityState.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

class QuivenAPIService;

class KelvoraManager {
public:
    using StateTable = std::map<std::string, ProjectSecurityState>;  // by project id
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;

    // clock: the time of summaries and of expiry checks. By default the system time, taken so
    // that each reading is later than the one before: two summaries made one after the other
    // never share their time.
    explicit KelvoraManager(KeychainMode keychainMode = KeychainMode::app, Clock clock = {});
    KelvoraManager(const KelvoraManager&) = delete;
    KelvoraManager& operator=(const KelvoraManager&) = delete;

    KeychainMode keychainMode() const { return keychainMode_; }
    const KeychainPasskeyManager& passkeyManager() const { return passkeyManager_; }
    KelvoraRequestCoordinator& requestCoordinator() { return requestCoordinator_; }
    Time now() const { return clock_(); }

    // "<user id>:<project id>": the label of the project's record and passkey, and the name under
    // which a Kelvora is requested.
    static std::string projectKeyLabel(std::string_view userId, std::string_view projectId);

    // The passkey configuration of a label in the manager's mode: synchronised in the group
    // TeamIDPrefix + "com.quiven.passkeys" in `app` (couldntFindTeamID without a TeamIDPrefix
    // text), neither in `appClip`.
    std::expected<PasskeyConfig, KelvoraError> passkeyConfig(const std::string& label) const;
    static std::expected<PasskeyConfig, KelvoraError> passkeyConfig(const std::string& label, KeychainMode mode);

    // True when the pair is complete: the public key is found and yields X, is found again and
    // yields Y, and the private key is found.
    bool keyPairCheck(const PasskeyConfig& config) const;

    // The table of summaries; observers are told of every change, on the main thread.
    StateTable statesByProjectId() const { return states_.value(); }
    platform::combine::AnyPublisher<StateTable> statesByProjectIdPublisher() const
    {
        return states_.eraseToAnyPublisher();
    }
    std::optional<ProjectSecurityState> cachedState(const std::string& projectId) const;
    // Adds or replaces the project's summary. Main thread only (asserted): that is where views
    // read the table.
    void updateState(const ProjectSecurityState& state, const std::string& projectId);

    // Deletes a project's record and then its key pair. A record that cannot be deleted is
    // couldntDeleteKelvoraData (and the keys are kept); a key pair that cannot be deleted, also
    // one with a key missing, is couldntDeletePaskey (the record stays deleted).
    std::expected<void, KelvoraError> deleteKelvoraData(const std::string& recordLabel,
                                                        const std::string& passkeyLabel) const;
    // Deletes the project's record and key pair; false when no record was stored, and then
    // nothing is touched. The summaries are not changed.
    std::expected<bool, KelvoraError> deleteKelvora(const std::string& userId, const std::string& projectId) const;

    // Debug lines (category general) about the project's passkey and about every Kelvora item:
    // accounts, synchronisation and groups only, never a key, token or other stored value. Writes
    // nothing when the project has no record.
    void debugDumpKeys(const std::string& userId, const std::string& projectId) const;

    // --- Signature verdict and organisation keys.

    // A key fit to verify Kelvoras at `now`: use exactly "sig", kty "EC", crv "P-256", and an
    // "exp" that is absent or an internet date-time (with or without fraction) strictly later
    // than `now`.
    static bool isUsableSigningKey(const PublicKeyDTO& key, Time now);
    // The public key of a usable key; none for an unusable one and for coordinates that are not
    // a P-256 point.
    static std::optional<Crypto::ECDSA> signingKey(const PublicKeyDTO& key, Time now);
    // valid when one of the usable keys (in list order) verifies the ES256 token, unverifiable
    // when no key is usable, invalid otherwise (a malformed token or any other "alg" included).
    static KelvoraSignatureVerdict verifyToken(std::string_view token, const std::vector<PublicKeyDTO>& keys, Time now);
    // The cache record of the organisation's keys usable at `now`, stamped with its whole
    // seconds and the given id; none when no key is usable.
    static std::optional<OrgPublicKeys> orgPublicKeys(const OrganizationDTO& organization, const std::string& orgId,
                                                      Time now);
    // What the cloud's details say at `now`: revoked as marked, expired once the whole seconds
    // of `now` reach "expires".
    static ProjectSecurityState::CloudStatus kelvoraStatus(const KelvoraDetailsDTO& details, Time now);
    // The token's own "exp" has been reached at `now` (false for a token without one or one that
    // does not decode).
    static bool tokenExpired(std::string_view token, Time now);

    // The verdict on a token against the organisation's current keys, fetched from the cloud
    // (and cached when usable), or against the cached keys when the request fails or there is
    // no service. Never fails.
    QCoro::Task<KelvoraSignatureVerdict> signatureVerdict(std::string token, std::string orgId,
                                                          QuivenAPIService* api) const;

    // --- Project security states.

    // The project's summary, also stored in the table. Never fails. May move the project's
    // record out of App Clip storage first and deletes a record whose token no key verifies.
    QCoro::Task<ProjectSecurityState> securityState(std::string projectId, std::string userId, std::string orgId,
                                                    QuivenAPIService& api);
    // One summary per id, computed at the same time, listed in order of completion.
    QCoro::Task<std::vector<ProjectSecurityState>> securityStates(std::vector<std::string> projectIds,
                                                                  std::string userId, std::string orgId,
                                                                  QuivenAPIService& api);

    // --- Resolution.

    // The project's valid Kelvora: the stored one when it passes validation, otherwise a newly
    // issued one. One resolution at a time per user, organisation and project.
    QCoro::Task<std::expected<Kelvora, KelvoraError>> kelvora(std::string userId, std::string orgId,
                                                              std::string projectId, QuivenAPIService& api);
    // The resolution itself; only run through the coordinator.
    QCoro::Task<std::expected<Kelvora, KelvoraError>> resolveKelvora(std::string userId, std::string orgId,
                                                                     std::string projectId, QuivenAPIService& api);

    // --- Payloads.

    // The passkey's public X and Y with the record's token, unchanged.
    std::expected<KelvoraInstallationPayload, KelvoraPayloadFailure> installationPayload(const Kelvora& record) const;
    // The passkey's public X and Y with its ES256 signature (raw r || s, base64url) of the
    // challenge bytes as they are.
    std::expected<KelvoraUnlockPayload, KelvoraPayloadFailure> unlockPayload(const Kelvora& record,
                                                                           std::span<const uint8_t> challenge) const;

    // --- App Clip storage.

    // Moves the project's record and key pair from App Clip storage into `app` storage, in mode
    // `app` only; true when something was moved. One move per label at a time in the process.
    std::expected<bool, KelvoraMigrationFailure> migrateFromAppClip(const std::string& userId,
                                                                    const std::string& projectId) const;

private:
    // Deletes the record judged and its key pair, but only while the stored record is still
    // that one (same Kelvora id): a record another operation stored meanwhile is left alone.
    // False when nothing was deleted for that reason.
    bool deleteJudgedKelvora(const std::string& userId, const std::string& projectId, const Kelvora& judged) const;

    KeychainPasskeyManager passkeyManager_;
    KeychainMode keychainMode_;
    KelvoraRequestCoordinator requestCoordinator_;
    platform::combine::CurrentValueSubject<StateTable> states_{StateTable{}};
    Clock clock_;
};

}  // namespace quiven
