// A project as the service returns it. The timestamps are kept as the texts the service sends;
// nothing here parses them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/Json.h"

namespace quiven {

struct ProjectDTO {
    std::string orgId;                                                  // "org_id"
    std::string projectName;                                            // "project_name"
    std::string projectId;                                              // "project_id"
    std::string projectTs;                                              // "project_ts"
    std::optional<std::string> contactInfo;                             // "contact_info"
    std::optional<std::string> coverArtURI;                             // "cover_art_uri"
    std::optional<std::map<std::string, std::string>> deviceTemplates;  // "device_templates"
    std::optional<std::string> archivedTs;                              // "archived_ts"
    int64_t retainTTL = 0;                                              // "retain_ttl"
    std::optional<std::vector<std::string>> tags;                       // "tags"

    bool operator==(const ProjectDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectDTO> {
    static Result<quiven::ProjectDTO> decode(const Node& n);
    static Value encode(const quiven::ProjectDTO& project);
};
