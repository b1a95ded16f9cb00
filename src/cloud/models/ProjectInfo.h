// One project a registered device belongs to, as the cloud's device details list it. Its JSON
// form is an array of two texts, the project id and then the time stamp; further elements are
// ignored. It lives in quiven::cloud because the device's own project log has a record of the
// same name.
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven::cloud {

struct ProjectInfo {
    std::string id;
    std::string ts;  // as the service writes it, not read as a date

    bool operator==(const ProjectInfo&) const = default;
};

}  // namespace quiven::cloud

template <>
struct quiven::json::Coder<quiven::cloud::ProjectInfo> {
    static Result<quiven::cloud::ProjectInfo> decode(const Node& n);
    static Value encode(const quiven::cloud::ProjectInfo& project);
};
