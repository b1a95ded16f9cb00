// A page whose bytes are not valid JSON for its record: the callers hear the short text, the
// log gets the whole description with the key path.
#pragma once

#include "json/Json.h"

#include <string>
#include <string_view>

namespace quiven {

class LogPageDecodeError {
public:
    explicit LogPageDecodeError(json::DecodeError error) : error_(std::move(error)) {}

    std::string_view code() const { return "DECODING_ERROR"; }
    std::string localizedDescription() const
    {
        return "The data couldn't be read because it isn't in the correct format.";
    }
    // "<path>: <message>".
    std::string description() const { return error_.describe(); }
    bool operator==(const LogPageDecodeError& other) const { return description() == other.description(); }

private:
    json::DecodeError error_;
};

}  // namespace quiven
