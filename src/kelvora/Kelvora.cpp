/*
 * Turns a user and project pair into one keychain label and keeps the record under it, leaving
 * JSON and keychain work to shared helpers. Load, save and delete_ build the same item kind from
 * the mode, so a record is found again only with a mode that selects it.
 */
#include "kelvora/Kelvora.h"

#include "security/KeychainPersistence.h"
#include "kelvora/KelvoraItem.h"
#include "kelvora/StoredJSON.h"

namespace quiven {

std::optional<Kelvora> Kelvora::load(std::string_view userId, std::string_view projectId, KeychainMode mode)
{
    if (userId.empty() || projectId.empty())
        return std::nullopt;
    // User "u1" and project "p1" give "u1:p1", the same form KelvoraManager::projectKeyLabel
    // builds; the two must stay in step.
    std::string label = std::string(userId) + ":" + std::string(projectId);
    auto record = stored_json::load<KelvoraDTO>(label, KelvoraItem::kelvora(mode), "Kelvora retrieval failed for ");
    if (!record)
        return std::nullopt;
    return Kelvora{std::move(label), std::move(*record)};
}

std::expected<void, KelvoraStorageFailure> Kelvora::save(KeychainMode mode) const
{
    if (keychainLabel.empty())
        return std::unexpected(KelvoraStorageError::missingKeychainLabel);
    auto saved = stored_json::save(kelvoraDTO, keychainLabel, KelvoraItem::kelvora(mode));
    if (!saved)
        return std::unexpected(saved.error());
    return {};
}

std::expected<void, KelvoraStorageFailure> Kelvora::delete_(std::string_view keychainLabel, KeychainMode mode)
{
    if (keychainLabel.empty())
        return std::unexpected(KelvoraStorageError::missingKeychainLabel);
    auto removed = KeychainPersistence::removeFromKeychain(keychainLabel, KelvoraItem::kelvora(mode));
    if (!removed)
        return std::unexpected(removed.error());
    return {};
}

}  // namespace quiven
