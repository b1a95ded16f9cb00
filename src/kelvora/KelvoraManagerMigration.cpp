// Taking over the records of the lightweight companion client: a project's record and key pair
// move from App Clip storage into `app` storage the first time a manager in mode `app` looks at
// the project.
//
// Both the state refresh and the resolution run the move, uncoordinated, and both act on the
// project's label. So one move per label runs at a time in the process, and a record in `app`
// storage is only deleted while it is still the one that was judged (same Kelvora id).
//
// The App Clip side is read and removed through AppClipStorage, which sees only the App Clip's
// own (unsynchronised) items: the App Clip mode's queries also match the `app` copies, and
// removing the App Clip record with them would remove the record just moved.
#include "kelvora/KelvoraManager.h"

#include "foundation/logger/Logger.h"
#include "platform/oslog/Immortal.h"
#include "kelvora/AppClipStorage.h"
#include "kelvora/Kelvora.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace quiven {
namespace {

// Holds a label for one move; a second move of the same label waits until the first is done.
class LabelLock {
public:
    explicit LabelLock(std::string label) : label_(std::move(label))
    {
        std::unique_lock lock(mutex());
        changed().wait(lock, [&] { return !busy().count(label_); });
        busy().insert(label_);
    }
    ~LabelLock()
    {
        {
            std::lock_guard lock(mutex());
            busy().erase(label_);
        }
        changed().notify_all();
    }
    LabelLock(const LabelLock&) = delete;
    LabelLock& operator=(const LabelLock&) = delete;

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed()
    {
        static platform::oslog::Immortal<std::condition_variable> cv;
        return *cv;
    }
    static std::set<std::string>& busy()
    {
        static platform::oslog::Immortal<std::set<std::string>> labels;
        return *labels;
    }
    std::string label_;
};

std::optional<std::string> kelvoraId(const std::optional<Kelvora>& record)
{
    if (!record)
        return std::nullopt;
    return record->kelvoraDTO.id;
}

}  // namespace

std::expected<bool, KelvoraMigrationFailure> KelvoraManager::migrateFromAppClip(const std::string& userId,
                                                                                const std::string& projectId) const
{
    if (keychainMode_ != KeychainMode::app)
        return false;
    const std::string label = projectKeyLabel(userId, projectId);
    auto appConfig = passkeyConfig(label, KeychainMode::app);
    if (!appConfig)
        return std::unexpected(appConfig.error());
    const AppClipStorage appClip(passkeyManager_);
    LabelLock held(label);

    const std::optional<Kelvora> judgedApp = Kelvora::load(userId, projectId, KeychainMode::app);
    if (judgedApp && passkeyManager_.hasUsableKeyPair(*appConfig))
        return false;
    if (userId.empty() || projectId.empty())
        return false;
    const std::optional<Kelvora> clip = appClip.load(label);
    if (!clip)
        return false;
    if (!appClip.hasUsableKeyPair(label)) {
        Logger::shared().logDebug("Kelvora migration skipped; App Clip keypair missing for projectId=" + projectId,
                                  LogCategory::kelvora);
        return false;
    }
    auto privateData = appClip.exportPrivateKeyData(label);
    if (!privateData)
        return std::unexpected(privateData.error());
    auto publicData = appClip.exportPublicKeyData(label);
    if (!publicData)
        return std::unexpected(publicData.error());

    // The `app` record judged above may have been replaced since (a resolution storing a new
    // Kelvora): then that one is left alone and nothing is moved.
    const std::optional<Kelvora> currentApp = Kelvora::load(userId, projectId, KeychainMode::app);
    if (kelvoraId(currentApp) != kelvoraId(judgedApp))
        return false;
    if (currentApp)
        (void)Kelvora::delete_(currentApp->keychainLabel, KeychainMode::app);
    (void)passkeyManager_.deleteKeys(*appConfig);

    // Removes what this move put into `app` storage: the keys, and the record only while it is
    // the moved one.
    auto undo = [&](KelvoraMigrationFailure failure) -> std::expected<bool, KelvoraMigrationFailure> {
        (void)passkeyManager_.deleteKeys(*appConfig);
        if (auto stored = Kelvora::load(userId, projectId, KeychainMode::app);
            stored && stored->kelvoraDTO.id == clip->kelvoraDTO.id)
            (void)Kelvora::delete_(stored->keychainLabel, KeychainMode::app);
        return std::unexpected(std::move(failure));
    };
    if (auto imported = passkeyManager_.importKeyPair(*privateData, *publicData, label, *appConfig); !imported)
        return undo(imported.error());
    if (auto saved = clip->save(KeychainMode::app); !saved)
        return undo(std::visit([](const auto& e) -> KelvoraMigrationFailure { return e; }, saved.error()));
    if (!passkeyManager_.hasUsableKeyPair(*appConfig))
        return undo(KelvoraError::requestFailed("Imported App Clip keypair could not be verified"));

    (void)appClip.deleteRecord(label);
    (void)appClip.deleteKeys(label);
    Logger::shared().logInfo("Kelvora migrated from App Clip storage for projectId=" + projectId, LogCategory::kelvora);
    return true;
}

}  // namespace quiven
