/*
 * Converts the project-creation body between JSON and its struct. All five keys are required on
 * reading, matching a writer that leaves none out, so what is encoded here can be decoded again.
 */
#include "cloud/models/CreateProjectRequestDTO.h"

namespace quiven::json {

Result<CreateProjectRequestDTO> Coder<CreateProjectRequestDTO>::decode(const Node& n)
{
    QV_TRY(auto obj, ObjectReader::from(n));
    CreateProjectRequestDTO request;
    QV_TRY(request.projectName, obj.required<std::string>("project_name"));
    QV_TRY(request.contactInfo, obj.required<std::string>("contact_info"));
    // The extra parentheses keep the comma between the map's two template arguments from splitting
    // the macro's argument.
    QV_TRY(request.deviceTemplates, (obj.required<std::map<std::string, std::string>>("device_templates")));
    QV_TRY(request.retainTTL, obj.required<int64_t>("retain_ttl"));
    QV_TRY(request.tags, obj.required<std::vector<std::string>>("tags"));
    return request;
}

Value Coder<CreateProjectRequestDTO>::encode(const CreateProjectRequestDTO& request)
{
    ObjectWriter w;
    w.set("project_name", request.projectName);
    w.set("contact_info", request.contactInfo);
    w.set("device_templates", request.deviceTemplates);
    w.set("retain_ttl", request.retainTTL);
    w.set("tags", request.tags);
    return w.take();
}

}  // namespace quiven::json
