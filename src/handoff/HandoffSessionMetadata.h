// What a handoff session shows: the container's display name and the names of the source and
// destination hosts (empty when no running port names them), with the hand-over it describes.
#pragma once

#include "handoff/HandoffConfig.h"

#include <string>

namespace quiven {

struct HandoffSessionMetadata {
    std::string containerName;
    std::string srcHostname;
    std::string dstHostname;
    HandoffConfig config;

    // The hand-over's: config.id().
    std::string id() const { return config.id(); }

    friend bool operator==(const HandoffSessionMetadata&, const HandoffSessionMetadata&) = default;
};

}  // namespace quiven
