// Where Kelvora records, organisation keys and project passkeys live. The full applications
// (`app`) keep them synchronised in access groups named from the Info.plist value TeamIDPrefix;
// the lightweight companion client (`appClip`) keeps them unsynchronised and without a group.
#pragma once

#include <optional>
#include <string>

namespace quiven {

enum class KeychainMode { app, appClip };

// TeamIDPrefix + "com.quiven.kelvora" in `app`. Absent in `appClip`, and also in `app` when the
// Info.plist holds no TeamIDPrefix text: unlike the keychain store's own groups there is no
// unprefixed fallback. Read from the Info.plist on every call.
std::optional<std::string> kelvoraAccessGroup(KeychainMode mode);
// The same for project passkeys, with "com.quiven.passkeys".
std::optional<std::string> passkeyAccessGroup(KeychainMode mode);
// Whether the mode's items and passkeys are synchronised: true for `app` only.
bool synchronizes(KeychainMode mode);

}  // namespace quiven
