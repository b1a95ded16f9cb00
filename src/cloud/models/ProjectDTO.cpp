/*
 * Converts a project to and from a JSON object. Decoding stops at the first member that fails, so
 * no partly filled project is returned, and encoding repeats the same keys with the same split
 * between required and optional members. A key or its optionality must therefore be changed in
 * both directions together.
 */
#include "cloud/models/ProjectDTO.h"

namespace quiven::json {

Result<ProjectDTO> Coder<ProjectDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    ProjectDTO project;
    QV_TRY(project.orgId, obj.required<std::string>("org_id"));
    QV_TRY(project.projectName, obj.required<std::string>("project_name"));
    QV_TRY(project.projectId, obj.required<std::string>("project_id"));
    QV_TRY(project.projectTs, obj.required<std::string>("project_ts"));
    QV_TRY(project.contactInfo, obj.optional<std::string>("contact_info"));
    QV_TRY(project.coverArtURI, obj.optional<std::string>("cover_art_uri"));
    // The extra parentheses keep the comma between the map's template arguments from splitting the
    // macro's argument.
    QV_TRY(project.deviceTemplates, (obj.optional<std::map<std::string, std::string>>("device_templates")));
    QV_TRY(project.archivedTs, obj.optional<std::string>("archived_ts"));
    // Required, so a 0 in a decoded project was sent as 0 and is not the struct's default.
    QV_TRY(project.retainTTL, obj.required<int64_t>("retain_ttl"));
    QV_TRY(project.tags, obj.optional<std::vector<std::string>>("tags"));
    return project;
}

Value Coder<ProjectDTO>::encode(const ProjectDTO& project)
{
    ObjectWriter w;
    w.set("org_id", project.orgId);
    w.set("project_name", project.projectName);
    w.set("project_id", project.projectId);
    w.set("project_ts", project.projectTs);
    w.setOptional("contact_info", project.contactInfo);
    w.setOptional("cover_art_uri", project.coverArtURI);
    w.setOptional("device_templates", project.deviceTemplates);
    w.setOptional("archived_ts", project.archivedTs);
    w.set("retain_ttl", project.retainTTL);
    w.setOptional("tags", project.tags);
    return w.take();
}

}  // namespace quiven::json
