/*
 * Supplies the table that gives each account error its service name, its strings-table key and its
 * message. The rows stand in the order of Case, so a case's number is its row: weakPassword is 3,
 * and row 3, counted from 0, is "ComplexPasswordRequiredError".
 */
#include "cloud/core/AccountAPIError.h"

#include <array>

namespace quiven {

std::span<const ServerErrorEntry> AccountAPIErrorTable::entries()
{
    // "InvalidDeviceIDAuthToken" carries no "Error" suffix: that is how the service sends it.
    static constexpr std::array<ServerErrorEntry, 12> kEntries = {{
        {"AccountDNEError", "ACCT_USER_ACCOUNT_DNE", "The requested quiven Cloud account doesn't exist."},
        {"CustomerDeviceDNEError", "ACCT_USER_DEVICE_DNE", "The requested device doesn't exist."},
        {"CustomerDeviceNotRegisteredError", "ACCT_USER_NOT_REGISTERED", "The requested device isn't registered."},
        {"ComplexPasswordRequiredError", "ACCT_USER_PASSWORD", "The password is too weak."},
        {"InvalidDeviceIDAuthToken", "ACCT_USER_DEVICE_ID", "The Dorvex failed to authenticate."},
        {"CustomerDeviceAlreadyRegisteredError", "ACCT_USER_DEVICE_REGISTERED", "Customer device already registered."},
        {"CustomerDeviceDisabledError", "ACCT_USER_DEVICE_DISABLED", "Customer device disabled."},
        {"MissingRequiredConsentsError", "ACCT_USER_CONSENTS", "Required consents are missing."},
        {"UserAlreadyExistsError", "ACCT_USER_EXISTS", "A quiven Cloud User already exists for this e-mail."},
        {"UserAccessNotAllowedError", "ACCT_USER_NOT_PERMITTED", "The user ID isn't permitted to access the resource."},
        {"UserDNEError", "ACCT_USER_DNE", "A quiven Cloud User does not exist for this e-mail."},
        {"NoAccountPrivilegesError", "ACCT_USER_NO_PRIVILEGES",
         "The quiven Cloud user doesn't have privileges on any accounts."},
    }};
    // Catches a missing or surplus row as long as noAccountPrivileges stays the last case; two
    // swapped rows would still compile, so order is kept by hand.
    static_assert(kEntries.size() == size_t(Case::noAccountPrivileges) + 1);
    // The array is static, so the span stays valid after the return.
    return kEntries;
}

}  // namespace quiven
