// The control commands on organisation keys and Kelvoras: add, rotate, end, spoil and drop keys;
// revoke and end Kelvoras. A key is named by its kid; without one the first key is meant.
#include "sim/cloud/Service.h"

#include "platform/oslog/Immortal.h"

#include <map>

namespace sim::cloud {

using nlohmann::json;

namespace {

json refused(const std::string& why) { return {{"error", why}}; }

OrgKey* findKey(Org& org, const json& r)
{
    if (org.keys.empty())
        return nullptr;
    if (!r.contains("kid"))
        return &org.keys.front();
    for (auto& k : org.keys)
        if (k.kid() == r["kid"].get<std::string>())
            return &k;
    return nullptr;
}

}  // namespace

json Service::keyCommand(const std::string& op, const json& r)
{
    if (op == "kelvora.revoke" || op == "kelvora.expire") {
        auto it = state_.kelvoras.find(r.value("id", ""));
        if (it == state_.kelvoras.end())
            return refused("no Kelvora " + r.value("id", ""));
        if (op == "kelvora.revoke")
            it->second.revoked = true;
        else
            it->second.expires = clock_.now();  // expired from this second on
        return {{"kv_id", it->first}, {"revoked", it->second.revoked}, {"expires", it->second.expires}};
    }
    if (!op.starts_with("org."))
        return refused("unknown command \"" + op + "\"");
    Org* org = state_.org(r.value("org", ""));
    if (!org)
        return refused("no organisation " + r.value("org", ""));
    if (op == "org.add-key" || op == "org.rotate-key") {
        auto k = state_.addOrgKey(org->id, op == "org.rotate-key");
        if (!k)
            return refused(k.error());
        // Published members that make the key unfit: "use", "kty", "crv".
        OrgKey& added = op == "org.rotate-key" ? org->keys.front() : org->keys.back();
        json overrides = json::object();
        for (const char* member : {"use", "kty", "crv"})
            if (r.contains(member))
                overrides[member] = r[member];
        added.overridePublished(overrides);
        return {{"kid", added.kid()}, {"kguid", added.kguid()}};
    }
    if (op == "org.drop-keys") {
        org->keysDropped = r.value("drop", true);
        return {{"org_id", org->id}, {"dropped", org->keysDropped}};
    }
    OrgKey* key = findKey(*org, r);
    if (!key)
        return refused("no such key of " + org->id);
    if (op == "org.expire-key") {
        if (r.value("clear", false)) {
            key->clearExpiry();
        } else {
            static const platform::oslog::Immortal<std::map<std::string, OrgKey::ExpForm>> forms(std::map<std::string, OrgKey::ExpForm>{
                {"plain", OrgKey::ExpForm::plain}, {"fraction", OrgKey::ExpForm::fraction}, {"date", OrgKey::ExpForm::date}});
            auto form = forms->find(r.value("form", "plain"));
            if (form == forms->end())
                return refused("form is plain, fraction or date");
            key->expireAt(r.value("at", clock_.now()), form->second);
        }
        return {{"kid", key->kid()}, {"key", key->view(org->id)}};
    }
    if (op == "org.spoil-key") {
        const std::string how = r.value("how", "other");
        if (how != "other" && how != "off-curve")
            return refused("how is other or off-curve");
        if (!key->spoil(how == "other" ? OrgKey::Spoil::other : OrgKey::Spoil::offCurve))
            return refused("cannot make a key");
        return {{"kid", key->kid()}, {"key", key->view(org->id)}};
    }
    return refused("unknown command \"" + op + "\"");
}

}  // namespace sim::cloud
