// The control commands on organisation keys and Kelvoras: add, rotate, end, spoil and drop keys;
// revoke and end Kelvoras. A key is named by its kid; without one the first key is meant.
#include "sim/cloud/Service.h"

#include "platform/oslog/Immortal.h"

#include <expected>
#include <map>
#include <utility>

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

// The organisation the request names ("org"); the refusal when there is none.
std::expected<Org*, json> orgOf(State& state, const json& r)
{
    Org* org = state.org(r.value("org", ""));
    if (!org)
        return std::unexpected(refused("no organisation " + r.value("org", "")));
    return org;
}

// The organisation and the key of it the request names; the refusal when either is missing.
std::expected<std::pair<Org*, OrgKey*>, json> orgKeyOf(State& state, const json& r)
{
    auto org = orgOf(state, r);
    if (!org)
        return std::unexpected(org.error());
    OrgKey* key = findKey(**org, r);
    if (!key)
        return std::unexpected(refused("no such key of " + (*org)->id));
    return std::pair{*org, key};
}

}  // namespace

json Service::kelvoraCommand(const json& r, bool revoke)
{
    auto it = state_.kelvoras.find(r.value("id", ""));
    if (it == state_.kelvoras.end())
        return refused("no Kelvora " + r.value("id", ""));
    if (revoke)
        it->second.revoked = true;
    else
        it->second.expires = clock_.now();  // expired from this second on
    return {{"kv_id", it->first}, {"revoked", it->second.revoked}, {"expires", it->second.expires}};
}

json Service::orgAddKeyCommand(const json& r, bool rotate)
{
    auto found = orgOf(state_, r);
    if (!found)
        return found.error();
    Org* org = *found;
    auto k = state_.addOrgKey(org->id, rotate);
    if (!k)
        return refused(k.error());
    // Published members that make the key unfit: "use", "kty", "crv".
    OrgKey& added = rotate ? org->keys.front() : org->keys.back();
    json overrides = json::object();
    for (const char* member : {"use", "kty", "crv"})
        if (r.contains(member))
            overrides[member] = r[member];
    added.overridePublished(overrides);
    return {{"kid", added.kid()}, {"kguid", added.kguid()}};
}

json Service::orgDropKeysCommand(const json& r)
{
    auto found = orgOf(state_, r);
    if (!found)
        return found.error();
    Org* org = *found;
    org->keysDropped = r.value("drop", true);
    return {{"org_id", org->id}, {"dropped", org->keysDropped}};
}

json Service::orgExpireKeyCommand(const json& r)
{
    auto found = orgKeyOf(state_, r);
    if (!found)
        return found.error();
    auto [org, key] = *found;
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

json Service::orgSpoilKeyCommand(const json& r)
{
    auto found = orgKeyOf(state_, r);
    if (!found)
        return found.error();
    auto [org, key] = *found;
    const std::string how = r.value("how", "other");
    if (how != "other" && how != "off-curve")
        return refused("how is other or off-curve");
    if (!key->spoil(how == "other" ? OrgKey::Spoil::other : OrgKey::Spoil::offCurve))
        return refused("cannot make a key");
    return {{"kid", key->kid()}, {"key", key->view(org->id)}};
}

}  // namespace sim::cloud
