// One entry of the event queue: the event's ID (also its file's name in the store), the device
// it belongs to (events go up device by device) and the moment after which it is deleted rather
// than sent.
#pragma once

#include <string>

#include "security/Rfc3339.h"

namespace quiven {

struct EventMetadata {
    std::string eventID;
    std::string deviceID;
    Date expires;

    bool operator==(const EventMetadata&) const = default;
};

}  // namespace quiven
