// What the service keeps of organisations, their users and the grants it hands out. JSON-shaped
// fields hold the record exactly as it was sent (null when absent).
#pragma once

#include "sim/cloud/OrgKey.h"
#include "sim/model/Secret.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::cloud {

struct Team {
    std::string id, name, description;
    bool enabled = true;
    std::vector<std::string> members;  // e-mail addresses
};

struct Org {
    std::string id, name, phone, artUri;
    nlohmann::json contactName, address;  // ContactNameDTO, PhysicalAddressDTO or null
    std::vector<OrgKey> keys;             // the first current one signs Kelvoras; the first is provisioned
    bool keysDropped = false;             // the organisation record is answered without "pub_keys"
    std::vector<Team> teams;
};

struct User {
    std::string email, userId, orgId, preferredLang, phone, artUri;
    sim::Secret password;
    bool isAdmin = false, enabled = true, activated = false;
    nlohmann::json consents, fullName;  // ConsentsDTO; ContactNameDTO or null
    nlohmann::json tags = nlohmann::json::array();            // [UserTagDTO]
    nlohmann::json contactMethods = nlohmann::json::object();  // UserContactMethodsDTO

    std::string sub() const { return "qca_" + orgId + "_" + userId; }
};

// The one-use token of an activation mail.
struct Activation {
    std::string token, email, orgId;
    int64_t expires = 0;
    bool used = false;
};

// One issued refresh token, by its "jti": used once, then replaced by the next.
struct RefreshGrant {
    std::string jti, sub, clientId;
    int64_t expires = 0;
    bool used = false;
};

}  // namespace sim::cloud
