// The state as `state` prints it: every record without its secrets.
#include "sim/cloud/State.h"

namespace sim::cloud {

using nlohmann::json;

// Copies chosen fields one by one, so a field added to a record stays out of the answer until it
// is named here. Activations, which are keyed by their token, and a project's authkey are left out
// on purpose of the secrecy rule.
json State::view(int64_t now) const
{
    json out = {{"now", now}, {"clients", clients}};
    // Each list is set to an empty array first, so that a state without entries prints [] and not
    // a missing key.
    out["orgs"] = json::array();
    for (const auto& [id, o] : orgs) {
        json keys = json::array();
        for (const auto& k : o.keys)
            keys.push_back(k.view(id));
        json teams = json::array();
        for (const auto& t : o.teams)
            teams.push_back({{"team_id", t.id}, {"team_name", t.name}, {"members", t.members}});
        out["orgs"].push_back({{"org_id", id}, {"org_name", o.name}, {"keys", keys}, {"teams", teams}});
    }
    out["users"] = json::array();
    for (const auto& [k, u] : users)
        out["users"].push_back({{"email", u.email}, {"org_id", u.orgId}, {"user_id", u.userId}, {"sub", u.sub()},
                                {"is_admin", u.isAdmin}, {"enabled", u.enabled}, {"activated", u.activated},
                                {"consents", u.consents}});
    out["devices"] = json::array();
    for (const auto& [f, d] : devices) {
        // An empty organisation id is printed as null, so that an unregistered device is told
        // apart from a registered one.
        json j = {{"fguid", f}, {"serial", d.serial}, {"model", d.model}, {"publicKey", d.publicHex},
                  {"org_id", d.orgId.empty() ? json() : json(d.orgId)}, {"device_name", d.name}};
        // Tests whether the time is set, not its value: a registration time of 0 prints as 0, an
        // unset one as null.
        j["registered_at"] = d.registeredAt ? json(*d.registeredAt) : json();
        j["first_poweron"] = d.firstPowerOn ? json(*d.firstPowerOn) : json();
        // Only the names of the secrets go out; the values are passed over.
        json secretKeys = json::array();
        for (const auto& [key, value] : d.secrets)
            secretKeys.push_back(key);
        j["secrets"] = secretKeys;
        out["devices"].push_back(j);
    }
    out["projects"] = json::array();
    for (const auto& [id, p] : projects) {
        json members = json::array();
        // The same three-element form that the scenario reads for a project's devices.
        for (const auto& m : p.devices)
            members.push_back({m.fguid, m.level, m.state});
        out["projects"].push_back({{"project_id", id}, {"org_id", p.orgId}, {"project_name", p.name}, {"devices", members}});
    }
    out["kelvoras"] = json::array();
    for (const auto& [id, k] : kelvoras)
        out["kelvoras"].push_back({{"kv_id", id}, {"project_id", k.projectId}, {"org_id", k.orgId}, {"kv_name", k.name},
                                   {"uid", k.uid}, {"issued", k.issued}, {"expires", k.expires}, {"revoked", k.revoked}});
    // Counts grants that are unused and expire later than now; one that expires exactly at now is
    // no longer counted. Each comparison adds 0 or 1.
    size_t liveGrants = 0;
    for (const auto& [jti, g] : grants)
        liveGrants += !g.used && g.expires > now;
    out["refresh_grants"] = liveGrants;
    // Only the number of kept events; events sent again are counted apart, by fguid, under
    // "duplicates".
    out["events"] = events.size();
    out["duplicates"] = json::object();
    for (const auto& [fguid, count] : duplicateEvents)
        out["duplicates"][fguid] = count;
    out["watchers"] = json::array();
    for (const auto& w : watchers)
        out["watchers"].push_back({{"fguid", w.fguid}, {"client_id", w.clientId}, {"updater", w.updater},
                                   {"last_seen", w.lastSeen}});
    return out;
}

}  // namespace sim::cloud
