// The keychain services of the system's generic-password items.
#pragma once

namespace quiven::QuivenKeychainServices {

inline constexpr const char* cloud = "com.quiven.cloud";
inline constexpr const char* devices = "com.quiven.devices";

}  // namespace quiven::QuivenKeychainServices
