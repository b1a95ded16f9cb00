/*
 * Moves a device's provisioned organisation key and projects between JSON and memory, and finds a
 * project by id. Both directions use the same member names, so what securityToJson writes,
 * securityFromJson reads back.
 */
#include "sim/model/DeviceSecurity.h"

#include <strings.h>
#include <nlohmann/json.hpp>

namespace sim {

using nlohmann::json;

// Scans the map instead of using find, because the map's keys are case-sensitive. Where two ids
// differ only in case, the first in map order wins. The pointer leads into the map, so it is valid
// only while that entry exists.
Project* DeviceSecurity::project(const std::string& projid)
{
    for (auto& [id, p] : projects)
        if (id.size() == projid.size() && ::strcasecmp(id.c_str(), projid.c_str()) == 0)
            return &p;
    return nullptr;
}

DeviceSecurity securityFromJson(const json& device)
{
    DeviceSecurity s;
    // A member that is not an object counts as no key; missing fields become empty strings.
    if (auto it = device.find("organisation"); it != device.end() && it->is_object())
        s.org = OrgKey{it->value("curve", ""), it->value("org_id", ""), it->value("kuuid", ""), it->value("xbytes", ""),
                       it->value("ybytes", "")};
    for (const auto& p : device.value("projects", json::array())) {
        Project project;
        // The id becomes the map key, so an entry without one is dropped.
        project.projid = p.value("projid", "");
        if (project.projid.empty())
            continue;
        if (p.contains("authkey")) {
            project.authkey.salt = p["authkey"].value("salt", "");
            project.authkey.hash = p["authkey"].value("hash", "");
        }
        for (const auto& k : p.value("passkeys", json::array()))
            project.passkeys.push_back({k.value("uid", ""), k.value("kv_id", ""), k.value("xbytes", ""),
                                        k.value("ybytes", ""), k.value("passpubh", "")});
        // A repeated projid replaces the earlier project, passkeys included.
        s.projects[project.projid] = std::move(project);
    }
    return s;
}

void securityToJson(const DeviceSecurity& s, json& device)
{
    // Without a key the JSON's own member stays untouched, while "projects" is always overwritten.
    if (s.org)
        device["organisation"] = {{"curve", s.org->curve}, {"org_id", s.org->orgId}, {"kuuid", s.org->kuuid},
                                  {"xbytes", s.org->x}, {"ybytes", s.org->y}};
    json projects = json::array();
    for (const auto& [id, p] : s.projects) {
        json keys = json::array();
        for (const auto& k : p.passkeys)
            keys.push_back({{"uid", k.uid}, {"kv_id", k.kvId}, {"xbytes", k.x}, {"ybytes", k.y}, {"passpubh", k.hash}});
        projects.push_back({{"projid", id}, {"authkey", {{"salt", p.authkey.salt}, {"hash", p.authkey.hash}}},
                            {"passkeys", keys}});
    }
    device["projects"] = projects;
}

}  // namespace sim
