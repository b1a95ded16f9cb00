/*
 * Translates a consent to its wire text and back, and builds the JSON coder on those two
 * functions. The reverse lookup calls rawValue, so the texts are spelled only there.
 */
#include "cloud/models/OptionalConsents.h"

#include <array>
#include <string>

namespace quiven {

std::string_view rawValue(OptionalConsents consent)
{
    switch (consent) {
    case OptionalConsents::marketing: return "marketing_comms";
    case OptionalConsents::telemetry: return "device_telemetry";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast. A new
    // enumerator needs its own case above, or it would be written as telemetry.
    return "device_telemetry";
}

std::optional<OptionalConsents> optionalConsentsFromRawValue(std::string_view text)
{
    // This list must name each enumerator, or its text would be written but not read back.
    for (OptionalConsents consent : {OptionalConsents::marketing, OptionalConsents::telemetry})
        if (rawValue(consent) == text)
            return consent;
    return std::nullopt;
}

}  // namespace quiven

namespace quiven::json {

Result<OptionalConsents> Coder<OptionalConsents>::decode(const Node& n)
{
    QV_TRY(auto text, decodeNode<std::string>(n));
    if (auto consent = optionalConsentsFromRawValue(text))
        return *consent;
    // Dumping the text as a JSON value puts it in the message quoted and escaped.
    return std::unexpected(n.error("unknown optional consent " + Value(text).dump()));
}

Value Coder<OptionalConsents>::encode(OptionalConsents consent) { return std::string(rawValue(consent)); }

}  // namespace quiven::json
