// A project's Kelvora as one user keeps it: the label "<user id>:<project id>" (also the label of
// the project's passkey) and the record the cloud issued. Stored as the record's JSON text in
// the generic password "<label>:kelvora" of the service "com.quiven.kelvora".
#pragma once

#include "cloud/models/KelvoraDTO.h"
#include "kelvora/KelvoraStorageError.h"
#include "kelvora/KeychainMode.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quiven {

struct Kelvora {
    std::string keychainLabel;
    KelvoraDTO kelvoraDTO;

    bool operator==(const Kelvora&) const = default;

    // The stored record of one user's project. None when either id is empty (not logged), and
    // when the item is missing or does not decode (logged as a debug line of category general,
    // "Kelvora retrieval failed for <label> with error: ...").
    static std::optional<Kelvora> load(std::string_view userId, std::string_view projectId, KeychainMode mode);
    // Adds or replaces the stored record. missingKeychainLabel (nothing written) for an empty
    // label; dataConversionError when the record has no UTF-8 text; itemNotSavedError.
    std::expected<void, KelvoraStorageFailure> save(KeychainMode mode) const;
    // Removes a stored record: missingKeychainLabel for an empty label, else itemNotFoundError
    // for any failure. (`delete` itself is a keyword.)
    static std::expected<void, KelvoraStorageFailure> delete_(std::string_view keychainLabel, KeychainMode mode);
};

}  // namespace quiven
