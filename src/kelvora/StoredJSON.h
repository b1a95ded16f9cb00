// The keychain holds records as their JSON text. These helpers turn a record into that text and
// read it back, so that every stored record is written and read alike.
#pragma once

#include "json/Json.h"
#include "foundation/logger/Logger.h"
#include "security/KeychainError.h"
#include "security/KeychainItemProtocol.h"
#include "security/KeychainPersistence.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quiven::stored_json {

// The compact JSON text of a value. Text members that are not UTF-8 cannot be written as JSON:
// dataConversionError, as for any value that does not become UTF-8 text.
std::expected<std::string, KeychainError> text(const json::Value& value);

// Saves the record's JSON text for user under item; a failure of the keychain is
// itemNotSavedError.
template <class T>
std::expected<void, KeychainError> save(const T& record, std::string_view user, const KeychainItemProtocol& item)
{
    auto encoded = text(json::encodeValue(record));
    if (!encoded)
        return std::unexpected(encoded.error());
    return KeychainPersistence::saveToKeychain(*encoded, user, item);
}

// Writes the debug line "<failurePrefix><user> with error: <error>" of category general.
void logLoadFailure(std::string_view failurePrefix, std::string_view user, std::string_view error);

// The record stored for user under item; none, with the failure logged, when it is missing or
// its text does not decode. The logged error names the keychain failure or the key path only,
// never stored content.
template <class T>
std::optional<T> load(std::string_view user, const KeychainItemProtocol& item, std::string_view failurePrefix)
{
    auto stored = KeychainPersistence::getFromKeychain(user, item);
    if (!stored) {
        logLoadFailure(failurePrefix, user, stored.error().localizedDescription());
        return std::nullopt;
    }
    auto decoded = json::decode<T>(*stored);
    if (!decoded) {
        logLoadFailure(failurePrefix, user, decoded.error().describe());
        return std::nullopt;
    }
    return std::move(*decoded);
}

}  // namespace quiven::stored_json
