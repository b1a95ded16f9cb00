// The kinds of storage driver a host attached to a controller port runs, told by the start of
// the port's `hostdrv` text.
#pragma once

#include <optional>
#include <string_view>

namespace quiven {

enum class CtlrPortDriverPrefix { macOS, windows, linux };

// "quiven-macOS", "quiven-windows", "quiven-linux".
std::string_view rawValue(CtlrPortDriverPrefix kind);
// The kind whose raw value is exactly the text (letter case counts); none for any other text.
std::optional<CtlrPortDriverPrefix> ctlrPortDriverPrefixFromRawValue(std::string_view text);

}  // namespace quiven
