// One metadata bundle of a project, attached to the project, a device or a container.
#pragma once

#include <optional>
#include <string>

#include "cloud/models/MetadataBundleClass.h"
#include "cloud/models/MetadataTargetDomain.h"
#include "json/Json.h"

namespace quiven {

struct ProjectMetadataBundleDTO {
    MetadataTargetDomain targetDomain = MetadataTargetDomain::project;  // "target_domain"
    std::string targetGuid;                                             // "target_guid"
    std::optional<std::string> bundleGroup;                             // "bundle_group"
    MetadataBundleClass bundleClass = MetadataBundleClass::quiven;      // "bundle_class"
    std::string bundleId;                                               // "bundle_id"

    bool operator==(const ProjectMetadataBundleDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectMetadataBundleDTO> {
    static Result<quiven::ProjectMetadataBundleDTO> decode(const Node& n);
    static Value encode(const quiven::ProjectMetadataBundleDTO& bundle);
};
