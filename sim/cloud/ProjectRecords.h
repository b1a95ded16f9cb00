// What the service keeps of projects and the Kelvoras issued for them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::cloud {

struct ProjectDevice {
    std::string fguid;
    int level = 1;  // ACL level: 0 admin, 1 read-write, 2 read-only
    int state = 0;  // 0 active, 1 pending removal
};

struct Project {
    std::string id, orgId, name, ts, contactInfo, authkey;
    int64_t retainTtl = 0;
    nlohmann::json deviceTemplates = nlohmann::json::object();
    nlohmann::json tags = nlohmann::json::array();
    nlohmann::json bundles = nlohmann::json::array();  // [ProjectMetadataBundleDTO]
    nlohmann::json fields = nlohmann::json::array();   // [ProjectMetadataFieldDTO]
    std::vector<ProjectDevice> devices;
    // Set by `project set-cover`: the "cover_art_uri" text as given; none: the SVG this service draws.
    std::optional<std::string> coverUri;
};

struct Kelvora {
    std::string id, orgId, projectId, name, uid, passpubh, token;
    int64_t issued = 0, expires = 0;
    bool revoked = false;
};

}  // namespace sim::cloud
