// What the stand-in device keeps for its organisation and projects: the provisioned signing key
// of the organisation, and per project its authorisation key (as a salted hash) and the project
// passkeys that redeemed claims have installed. Saved with the device.
#pragma once

#include "sim/model/Secret.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct OrgKey {
    std::string curve;
    std::string orgId;
    std::string kuuid;
    std::string x;  // base64url coordinates, as provisioned
    std::string y;
};

// A project passkey installed by a redeemed claim.
struct Passkey {
    std::string uid;
    std::string kvId;
    std::string x;  // base64url coordinates
    std::string y;
    std::string hash;  // lowercase hex SHA-256 of X || Y
};

struct Project {
    std::string projid;
    Secret authkey;
    std::vector<Passkey> passkeys;
};

struct DeviceSecurity {
    std::optional<OrgKey> org;
    std::map<std::string, Project> projects;  // by project id as created

    // The project whose id equals projid ignoring case, or null.
    Project* project(const std::string& projid);
};

// Reads the "organisation" and "projects" members of a device (absent: nothing provisioned).
DeviceSecurity securityFromJson(const nlohmann::json& device);
// Writes them into the device's JSON.
void securityToJson(const DeviceSecurity& s, nlohmann::json& device);

}  // namespace sim
