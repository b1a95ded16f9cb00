/*
 * Turns the service's records into the JSON that its answers carry. The builders start with the
 * members that are always there and add the optional ones through putText() and putValue(), which
 * skip empty texts and nulls, so a client finds such a member missing rather than empty. userDto()
 * and deviceDetails() also take the State, because teams and projects hold their members and a
 * user or device does not list its own.
 */
#include "sim/cloud/Dto.h"

#include "sim/cloud/State.h"

#include <QByteArray>

namespace sim::cloud {

using nlohmann::json;

namespace {

void putText(json& j, const char* key, const std::string& value)
{
    if (!value.empty())
        j[key] = value;
}

void putValue(json& j, const char* key, const json& value)
{
    if (!value.is_null())
        j[key] = value;
}

}  // namespace

json publicKeys(const Org& org)
{
    json keys = json::array();
    for (const auto& k : org.keys)
        keys.push_back(k.published(org.id));
    return {{"keys", keys}};
}

json organizationDto(const Org& org)
{
    json j = {{"org_id", org.id}};
    // Dropped keys leave the member out altogether, which differs from an organisation with no
    // keys, whose list is present and empty.
    if (!org.keysDropped)
        j["pub_keys"] = publicKeys(org);
    putText(j, "org_name", org.name);
    putValue(j, "physical_address", org.address);
    putValue(j, "contact_name", org.contactName);
    putText(j, "phone_number", org.phone);
    putText(j, "org_art_uri", org.artUri);
    return j;
}

json userDto(State& state, const User& user)
{
    json j = {{"email", user.email}, {"consents", user.consents}, {"org_id", user.orgId}, {"user_id", user.userId},
              {"is_admin", user.isAdmin}, {"enabled", user.enabled}, {"activated", user.activated}};
    putValue(j, "full_name", user.fullName);
    putText(j, "preferred_lang", user.preferredLang);
    putText(j, "phone_number", user.phone);
    putText(j, "user_art_uri", user.artUri);
    if (const Org* o = state.org(user.orgId)) {
        json teams = json::object();
        // Teams hold mail addresses, so the user's teams are found by searching them all. Both
        // sides are folded, so that spellings which fold alike match, and an address listed twice
        // just sets the same entry again.
        for (const auto& t : o->teams)
            for (const auto& m : t.members)
                if (State::fold(m) == State::fold(user.email))
                    teams[t.id] = t.name;
        if (!teams.empty())
            j["teams"] = teams;
    }
    return j;
}

json teamDto(const Team& team, const std::string& orgId, bool withMemberCount)
{
    json j = {{"team_id", team.id}, {"org_id", orgId}, {"team_name", team.name}, {"enabled", team.enabled}};
    putText(j, "description", team.description);
    if (withMemberCount)
        j["member_count"] = team.members.size();
    return j;
}

json deviceDetails(State& state, const Device& d, bool withRecoveryCode)
{
    // Works on a copy, so the info the device sent stays as it was; anything but an object counts
    // as none sent.
    json info = d.deviceInfo.is_object() ? d.deviceInfo : json::object();
    // A vendor or model that was sent wins over the factory's, but the serial number is always the
    // factory's.
    info["vendor"] = info.value("vendor", d.vendor);
    info["model"] = info.value("model", d.model);
    info["serial_no"] = d.serial;
    putText(info, "device_name", d.name);
    json j = {{"enabled", true}, {"fguid", d.fguid}, {"aliased_fguids", json::array()}, {"device_info", info},
              {"device_auth_pub_key", d.publicHex}, {"addl_product_skus", json::array()},
              {"primary_contact", json::object()}, {"tags", d.tags}};
    if (d.telemetryEnabled)
        j["telemetry_enabled"] = *d.telemetryEnabled;
    putText(j, "target_fguid", d.targetFguid);
    if (d.registeredAt)
        j["customer_registration_date"] = *d.registeredAt;
    if (d.firstPowerOn)
        j["first_poweron_date"] = *d.firstPowerOn;
    // A device that is not registered, or whose organisation has no key, gets neither the
    // provisioned key nor the projects member.
    if (const Org* o = d.orgId.empty() ? nullptr : state.org(d.orgId); o && !o->keys.empty()) {
        // The key the device is provisioned with is the real one, whatever the switches publish.
        json key = o->keys.front().jwk();
        key["iss"] = "org:" + o->id;
        j["provisioned_acct_kguid"] = key["kguid"];
        j["provisioned_acct_pub_key"] = key;
        json projects = json::array();
        for (const auto& [id, p] : state.projects)
            for (const auto& m : p.devices)
                if (m.fguid == d.fguid)
                    projects.push_back({id, p.ts});
        // A list of pairs, each a project's id and its ts, and an empty list when no project holds
        // the device.
        j["projects"] = projects;
    }
    if (auto code = d.secrets.find("ADMIN_RECOVERY_CODE"); withRecoveryCode && code != d.secrets.end()) {
        // Decoding is strict because Qt's default skips invalid characters and would yield a wrong
        // code; text that is not base64 leaves the member out.
        auto plain = QByteArray::fromBase64Encoding(QByteArray::fromStdString(code->second),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (plain)
            putText(j, "admin_recovery_code", plain.decoded.toStdString());
    }
    return j;
}

// A cover set on the project wins. Otherwise the address is joined from apiBase, which must end in
// a slash: project "p1" gives the base followed by static/cover/p1.svg.
json projectDto(const Project& p, const std::string& apiBase)
{
    json j = {{"org_id", p.orgId}, {"project_name", p.name}, {"project_id", p.id}, {"project_ts", p.ts},
              {"contact_info", p.contactInfo}, {"cover_art_uri", p.coverUri ? *p.coverUri : apiBase + "static/cover/" + p.id + ".svg"},
              {"device_templates", p.deviceTemplates}, {"retain_ttl", p.retainTtl}, {"tags", p.tags}};
    return j;
}

// Gives revoked and expires as stored; an expiry in the past is not turned into a flag here.
json kelvoraDetails(const Kelvora& k)
{
    return {{"kv_id", k.id}, {"org_id", k.orgId}, {"kv_name", k.name}, {"uid", k.uid},
            {"issued", k.issued}, {"expires", k.expires}, {"revoked", k.revoked}};
}

}  // namespace sim::cloud
