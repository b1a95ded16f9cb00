/*
 * Converts a metadata field to and from a JSON object. Label and value may be missing; the other
 * members are required, so the defaults in the struct don't hide a missing flag or enumeration.
 */
#include "cloud/models/ProjectMetadataFieldDTO.h"

namespace quiven::json {

Result<ProjectMetadataFieldDTO> Coder<ProjectMetadataFieldDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ProjectMetadataFieldDTO field;
    QV_TRY(field.fieldId, obj.required<std::string>("field_id"));
    QV_TRY(field.type, obj.required<MetadataType>("type"));
    QV_TRY(field.editable, obj.required<bool>("editable"));
    QV_TRY(field.visible, obj.required<bool>("visible"));
    QV_TRY(field.label, obj.optional<std::string>("label"));
    // Not checked against the type read above: a field of type `dateRange` with the value "abc"
    // decodes, and whoever uses the value must parse it.
    QV_TRY(field.value, obj.optional<std::string>("value"));
    // These last four keys are also used by `ProjectMetadataBundleDTO`, so a field states its
    // target and bundle by itself; the bundle group is not repeated here.
    QV_TRY(field.targetDomain, obj.required<MetadataTargetDomain>("target_domain"));
    QV_TRY(field.targetGuid, obj.required<std::string>("target_guid"));
    QV_TRY(field.bundleId, obj.required<std::string>("bundle_id"));
    QV_TRY(field.bundleClass, obj.required<MetadataBundleClass>("bundle_class"));
    return field;
}

Value Coder<ProjectMetadataFieldDTO>::encode(const ProjectMetadataFieldDTO& field)
{
    ObjectWriter w;
    w.set("field_id", field.fieldId);
    w.set("type", field.type);
    w.set("editable", field.editable);
    w.set("visible", field.visible);
    w.setOptional("label", field.label);
    w.setOptional("value", field.value);
    w.set("target_domain", field.targetDomain);
    w.set("target_guid", field.targetGuid);
    w.set("bundle_id", field.bundleId);
    w.set("bundle_class", field.bundleClass);
    return w.take();
}

}  // namespace quiven::json
