// What the keychain keeps after a device has refused a password: the stored password of the
// account is retired to the expired item only when it is the text that was refused. A typed
// password that fails is stored nowhere, and a stored password that was not the one tried stays.
// The account is the one the password belongs to: the device GUID for the device's (inherited)
// password, the container GUID for a container's own. Failures of the keychain are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

// True when a stored password was retired.
bool retireRejectedPassword(std::string_view account, const std::optional<std::string>& rejected);

}  // namespace quiven
