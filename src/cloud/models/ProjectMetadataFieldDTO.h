// One field of a metadata bundle. Its value is text whatever its type says (a number, a date,
// a JSON document all travel as a string) and is passed through unread.
#pragma once

#include <optional>
#include <string>

#include "cloud/models/MetadataBundleClass.h"
#include "cloud/models/MetadataTargetDomain.h"
#include "cloud/models/MetadataType.h"
#include "json/Json.h"

namespace quiven {

struct ProjectMetadataFieldDTO {
    std::string fieldId;                                                // "field_id"
    MetadataType type = MetadataType::text;                             // "type"
    bool editable = false;                                              // "editable"
    bool visible = false;                                               // "visible"
    std::optional<std::string> label;                                   // "label"
    std::optional<std::string> value;                                   // "value"
    MetadataTargetDomain targetDomain = MetadataTargetDomain::project;  // "target_domain"
    std::string targetGuid;                                             // "target_guid"
    std::string bundleId;                                               // "bundle_id"
    MetadataBundleClass bundleClass = MetadataBundleClass::quiven;      // "bundle_class"

    bool operator==(const ProjectMetadataFieldDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::ProjectMetadataFieldDTO> {
    static Result<quiven::ProjectMetadataFieldDTO> decode(const Node& n);
    static Value encode(const quiven::ProjectMetadataFieldDTO& field);
};
