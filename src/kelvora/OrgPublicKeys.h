// The last usable signing keys of an organisation, kept in the keychain as the fallback for a
// signature check whose key request fails. Stored as its JSON text in the generic password
// "<org id>:org-public-keys" beside the Kelvora records.
#pragma once

#include "cloud/models/PublicKeyDTO.h"
#include "security/KeychainError.h"
#include "kelvora/KeychainMode.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

struct OrgPublicKeys {
    std::string orgId;
    int64_t fetchedAt = 0;  // whole seconds since 1970-01-01 UTC
    std::vector<PublicKeyDTO> keys;  // in the cloud's order

    bool operator==(const OrgPublicKeys&) const = default;

    // The cached keys of an organisation, as stored (their orgId is not compared). None for an
    // empty id (not logged), and when the item is missing or does not decode (logged as a debug
    // line of category general, "Org public keys retrieval failed for <org id> with error: ...").
    static std::optional<OrgPublicKeys> load(std::string_view orgId, KeychainMode mode);
    // Adds or replaces the organisation's cached keys. dataConversionError when the record has no
    // UTF-8 text; itemNotSavedError.
    std::expected<void, KeychainError> save(KeychainMode mode) const;
};

}  // namespace quiven

// All three keys required.
template <>
struct quiven::json::Coder<quiven::OrgPublicKeys> {
    static Result<quiven::OrgPublicKeys> decode(const Node& n);
    static Value encode(const quiven::OrgPublicKeys& keys);
};
