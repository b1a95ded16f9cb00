/*
 * Keeps the texts of the registration errors in one table and answers the queries from it. A case
 * finds its row by position, and a raw value finds its case by a search through the rows.
 */
#include "account/RegistrationError.h"

#include "foundation/L10n.h"

#include <array>

namespace quiven {

namespace {

struct Entry {
    std::string_view rawValue;
    std::string_view key;
    std::string_view english;
};

// In case order.
constexpr std::array<Entry, 4> kEntries{{
    {"NoAccessTokenError", "NO_ACCESS_TOKEN_ERROR", "Failed to retrieve device access token."},
    {"DeviceRegisteredToAnotherAccount", "ERROR_DEVICE_ALREADY_REGISTERED",
     "Device is registered to a different quiven Cloud account."},
    {"DeviceIsNotPartOfOrg", "ERROR_DEVICE_NOT_PART_OF_ORG", "Device is not part of this quiven Cloud organization."},
    {"NoLocalEmail", "NO_LOCAL_EMAIL_ERROR", "No email for quiven Cloud user."},
}};

const Entry& entry(RegistrationError::Case kind)
{
    // The enumerator's number is the row: deviceIsNotPartOfOrg is 2 and reads the third entry. A
    // new case needs a row at the same position, or this reads the wrong one or past the end.
    return kEntries[static_cast<size_t>(kind)];
}

}  // namespace

std::optional<RegistrationError> RegistrationError::fromRawValue(std::string_view rawValue)
{
    for (size_t i = 0; i < kEntries.size(); ++i)
        if (kEntries[i].rawValue == rawValue)
            return RegistrationError(static_cast<Case>(i));
    return std::nullopt;
}

std::string_view RegistrationError::rawValue() const
{
    return entry(kind_).rawValue;
}

std::string_view RegistrationError::code() const
{
    return entry(kind_).key;
}

std::string RegistrationError::localizedDescription() const
{
    const Entry& e = entry(kind_);
    return L10n::text(e.key, e.english, "");
}

}  // namespace quiven
