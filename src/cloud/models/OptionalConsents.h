// The optional consents a user can give. On the wire each is the text of its raw value; any
// other text is an error, never skipped, so that a consent the client does not know is not
// silently dropped from what it writes back.
#pragma once

#include "json/Json.h"

#include <optional>
#include <string_view>

namespace quiven {

enum class OptionalConsents { marketing, telemetry };

// "marketing_comms", "device_telemetry".
std::string_view rawValue(OptionalConsents consent);
// The consent whose text is exactly this one (case-sensitive); none for any other text.
std::optional<OptionalConsents> optionalConsentsFromRawValue(std::string_view text);

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::OptionalConsents> {
    static Result<quiven::OptionalConsents> decode(const Node& n);
    static Value encode(quiven::OptionalConsents consent);
};
