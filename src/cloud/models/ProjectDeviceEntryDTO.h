// One entry of a project's device list. The service sends it as an array read by position,
// [fguid, access level, state], the last two absent when the array ends early or they are
// null; further elements are not read. It is written as an object with "fguid" and, when
// present, "accessLevel" and "state", a form that decoding does not accept.
#pragma once

#include <optional>
#include <string>

#include "cloud/models/ACLAccessLevel.h"
#include "cloud/models/ProjectDeviceState.h"
#include "json/Json.h"

namespace quiven {

struct ProjectDeviceEntryDTO {
    std::string fguid;
    std::optional<ACLAccessLevel> accessLevel;
    std::optional<ProjectDeviceState> state;

    bool operator==(const ProjectDeviceEntryDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectDeviceEntryDTO> {
    static Result<quiven::ProjectDeviceEntryDTO> decode(const Node& n);
    static Value encode(const quiven::ProjectDeviceEntryDTO& entry);
};
