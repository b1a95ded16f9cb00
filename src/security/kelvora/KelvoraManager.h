// Looks after the Kelvora of each cloud project the signed-in user works with: the project's
// record (a token the organisation's cloud issued and signed) and the P-256 passkey made for it,
// both in the keychain, and one security summary per project for display.
//
// Every user of the package makes its own manager; several may exist in one process and in
// several programs at once, all on the same keychain. The summaries live only in memory.
#pragma once

#include "platform/combine/AnyPublisher.h"
#include "platform/combine/CurrentValueSubject.h"
#include "security/KeychainPasskeyManager.h"
#include "security/PasskeyConfig.h"
#include "security/kelvora/KelvoraError.h"
#include "security/kelvora/KelvoraRequestCoordinator.h"
#include "security/kelvora/KeychainMode.h"
#include "security/kelvora/ProjectSecurityState.h"

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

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

private:
    KeychainPasskeyManager passkeyManager_;
    KeychainMode keychainMode_;
    KelvoraRequestCoordinator requestCoordinator_;
    platform::combine::CurrentValueSubject<StateTable> states_{StateTable{}};
    Clock clock_;
};

}  // namespace quiven
