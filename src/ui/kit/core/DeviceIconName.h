// The image asset that stands for a device or container, in sheets and as a volume's icon.
#pragma once

namespace quiven {

inline constexpr const char* deviceIconName = "device-os11";

}  // namespace quiven
