// The body that creates a project. Every key is always written, an empty contact text and
// empty templates and tags included.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json/Json.h"

namespace quiven {

struct CreateProjectRequestDTO {
    std::string projectName;                             // "project_name"
    std::string contactInfo;                             // "contact_info"
    std::map<std::string, std::string> deviceTemplates;  // "device_templates"
    int64_t retainTTL = 0;                               // "retain_ttl": the service's unit
    std::vector<std::string> tags;                       // "tags"

    bool operator==(const CreateProjectRequestDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::CreateProjectRequestDTO> {
    static Result<quiven::CreateProjectRequestDTO> decode(const Node& n);
    static Value encode(const quiven::CreateProjectRequestDTO& request);
};
