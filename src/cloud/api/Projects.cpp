/*
 * Builds the descriptions of the project calls: metadata, kelvoras, devices and the auth key.
 * Paths for one project go through projectPath, and an optional organisation joins the query
 * through withOrg. Only listProjects and generateKelvora name a canned reply, so under the mock
 * client the others fail with its 404.
 */
#include "cloud/api/Projects.h"

namespace quiven {

namespace {

std::string projectPath(const std::string& projectId, const std::string& rest = "")
{
    // Only the project identifier is encoded here; the rest is appended as given, so callers
    // encode whatever they insert into it. Project "p/1" with "/devices" gives
    // "/projects/v1/project/p%2F1/devices".
    return "/projects/v1/project/" + pathSegment(projectId) + rest;
}

// {"<key>": [fguid, ...]}, in the given order.
CatalogueEndpoint::Body deviceListBody(std::string key, std::vector<std::string> fguids)
{
    // The lambda owns its key and identifiers, because it runs later, when the body is asked for
    // and the factory's arguments may be gone. An empty list still sends the key, and duplicates
    // are passed on as given.
    return [key = std::move(key), fguids = std::move(fguids)]() {
        json::Value body = json::Value::object();
        body[key] = fguids;
        return CatalogueEndpoint::written(body);
    };
}

}  // namespace

Projects Projects::listProjects(const std::string& orgId)
{
    // The mock client answers this from "mockProjects.json" in the bundle.
    return {Case::listProjects,
            {RequestMethod::get, "/projects/v1/projects", withOrg(std::nullopt, orgId), {}, "mockProjects"}};
}

Projects Projects::createProject(const std::optional<std::string>& orgId, CreateProjectRequestDTO request)
{
    return {Case::createProject, {RequestMethod::post, "/projects/v1/project", withOrg(std::nullopt, orgId),
                                  jsonBody(std::move(request)), std::nullopt}};
}

Projects Projects::getProject(const std::string& projectId)
{
    // The one call here that takes no organisation, so its address has no query.
    return {Case::getProject, {RequestMethod::get, projectPath(projectId), std::nullopt, {}, std::nullopt}};
}

Projects Projects::listMetadataBundles(const std::string& projectId, bool excludeReserved,
                                       const std::optional<std::string>& orgId)
{
    // The flag is sent whether true or false. With true and organisation "o1" the query holds
    // exclude_reserved=true and org_id=o1; without an organisation only the flag remains.
    return {Case::listMetadataBundles, {RequestMethod::get, projectPath(projectId, "/metadata/bundles"),
                                        withOrg(Fields{{"exclude_reserved", flag(excludeReserved)}}, orgId), {},
                                        std::nullopt}};
}

Projects Projects::retrieveMetadataBundleFields(const std::string& projectId, const std::string& bundleId,
                                                const std::optional<std::string>& orgId)
{
    // The bundle identifier becomes one encoded segment after "/metadata/".
    return {Case::retrieveMetadataBundleFields, {RequestMethod::get, projectPath(projectId, "/metadata/" + pathSegment(bundleId)),
                                                 withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Projects Projects::generateKelvora(const std::string& projectId, const std::optional<std::string>& orgId,
                                   KelvoraRequestDTO request)
{
    return {Case::generateKelvora, {RequestMethod::post, projectPath(projectId, "/auth/kelvora"),
                                    withOrg(std::nullopt, orgId), jsonBody(std::move(request)), "mockKelvora"}};
}

Projects Projects::retrieveKelvora(const std::string& projectId, const std::string& kelvoraId,
                                   const std::optional<std::string>& orgId)
{
    return {Case::retrieveKelvora, {RequestMethod::get, projectPath(projectId, "/auth/kelvora/" + pathSegment(kelvoraId)),
                                    withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Projects Projects::listKelvoras(const std::string& projectId, bool filterRevoked, bool userOnly,
                                const std::optional<std::string>& orgId)
{
    // Both filters are sent in each request, false ones as "false", so the service is told the
    // choice explicitly.
    return {Case::listKelvoras,
            {RequestMethod::get, projectPath(projectId, "/auth/kelvoras"),
             withOrg(Fields{{"filter_revoked_status", flag(filterRevoked)}, {"filter_caller_kelvoras_only", flag(userOnly)}},
                     orgId),
             {}, std::nullopt}};
}

Projects Projects::listDevices(const std::string& projectId, const std::optional<std::string>& orgId)
{
    return {Case::listDevices,
            {RequestMethod::get, projectPath(projectId, "/devices"), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Projects Projects::retrieveAuthKey(const std::string& projectId, const std::optional<std::string>& orgId)
{
    return {Case::retrieveAuthKey,
            {RequestMethod::get, projectPath(projectId, "/auth/authkey"), withOrg(std::nullopt, orgId), {}, std::nullopt}};
}

Projects Projects::addDevices(const std::string& projectId, const std::vector<std::string>& fguids,
                              const std::optional<std::string>& orgId)
{
    // Adding and removing share the method and path; only the key in the body, "add_devices" or
    // "remove_devices", tells them apart. For "d1" and "d2" this one writes {"add_devices": ["d1",
    // "d2"]}.
    return {Case::addDevices, {RequestMethod::post, projectPath(projectId, "/devices"), withOrg(std::nullopt, orgId),
                               deviceListBody("add_devices", fguids), std::nullopt}};
}

Projects Projects::removeDevices(const std::string& projectId, const std::vector<std::string>& fguids,
                                 const std::optional<std::string>& orgId)
{
    // The key must stay different from the one addDevices uses, or a removal would be sent as an
    // addition.
    return {Case::removeDevices, {RequestMethod::post, projectPath(projectId, "/devices"), withOrg(std::nullopt, orgId),
                                  deviceListBody("remove_devices", fguids), std::nullopt}};
}

}  // namespace quiven
