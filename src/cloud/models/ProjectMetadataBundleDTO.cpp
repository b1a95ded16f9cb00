/*
 * Converts a metadata bundle to and from a JSON object, with the enumerations handled by their own
 * coders. The bundle group is the one member that may be missing; lacking another key fails the
 * decode.
 */
#include "cloud/models/ProjectMetadataBundleDTO.h"

namespace quiven::json {

Result<ProjectMetadataBundleDTO> Coder<ProjectMetadataBundleDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ProjectMetadataBundleDTO bundle;
    // Required, so the struct's default of `project` does not stand in for a missing key.
    QV_TRY(bundle.targetDomain, obj.required<MetadataTargetDomain>("target_domain"));
    QV_TRY(bundle.targetGuid, obj.required<std::string>("target_guid"));
    QV_TRY(bundle.bundleGroup, obj.optional<std::string>("bundle_group"));
    QV_TRY(bundle.bundleClass, obj.required<MetadataBundleClass>("bundle_class"));
    QV_TRY(bundle.bundleId, obj.required<std::string>("bundle_id"));
    return bundle;
}

Value Coder<ProjectMetadataBundleDTO>::encode(const ProjectMetadataBundleDTO& bundle)
{
    ObjectWriter w;
    w.set("target_domain", bundle.targetDomain);
    w.set("target_guid", bundle.targetGuid);
    // Omitted when absent, so a bundle without a group reads back without one.
    w.setOptional("bundle_group", bundle.bundleGroup);
    w.set("bundle_class", bundle.bundleClass);
    w.set("bundle_id", bundle.bundleId);
    return w.take();
}

}  // namespace quiven::json
