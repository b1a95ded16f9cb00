// The items of the lightweight companion client exactly: its Kelvora record and passkey halves
// are the unsynchronised ones. The App Clip mode's own queries match synchronised and
// unsynchronised copies alike, so they would also find, and delete, what a move has just put
// into `app` storage under the same label; the move reads and removes App Clip items here.
#pragma once

#include "security/KeychainPasskeyError.h"
#include "security/KeychainPasskeyManager.h"
#include "kelvora/Kelvora.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class AppClipStorage {
public:
    explicit AppClipStorage(const KeychainPasskeyManager& passkeys) : passkeys_(passkeys) {}

    // The unsynchronised record of the label, or none (missing or not a Kelvora record).
    std::optional<Kelvora> load(const std::string& label) const;
    // Both unsynchronised halves are there and the public one yields X and Y.
    bool hasUsableKeyPair(const std::string& label) const;
    // The external forms of the unsynchronised halves (97 and 65 bytes); retrievalFailed when
    // either is missing or cannot be exported.
    KeychainPasskeyManager::Result<std::vector<uint8_t>> exportPrivateKeyData(const std::string& label) const;
    KeychainPasskeyManager::Result<std::vector<uint8_t>> exportPublicKeyData(const std::string& label) const;
    // Removes the unsynchronised record, or both unsynchronised halves; false when nothing was
    // removed.
    bool deleteRecord(const std::string& label) const;
    bool deleteKeys(const std::string& label) const;

private:
    const KeychainPasskeyManager& passkeys_;
};

}  // namespace quiven
