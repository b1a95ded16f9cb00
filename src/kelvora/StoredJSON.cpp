/*
 * Holds the parts of the stored-record helpers that do not depend on the record type, so the
 * templates in the header can share them.
 */
#include "kelvora/StoredJSON.h"

namespace quiven::stored_json {

std::expected<std::string, KeychainError> text(const json::Value& value)
{
    try {
        // dump throws type_error on a string that is not UTF-8; the catch turns that into an error
        // value.
        return value.dump();
    } catch (const json::Value::type_error&) {
        return std::unexpected(KeychainError::dataConversionError());
    }
}

void logLoadFailure(std::string_view failurePrefix, std::string_view user, std::string_view error)
{
    Logger::shared().logDebug(std::string(failurePrefix) + std::string(user) + " with error: " + std::string(error),
                              LogCategory::general);
}

}  // namespace quiven::stored_json
