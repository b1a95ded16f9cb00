/*
 * Issues, shows and lists the Kelvoras of a project through routes that need a bearer token. Each
 * handler first resolves the project from the call and returns that refusal as it stands. Issuing
 * then checks the body, picks a usable key of the organisation, signs the claims and stores the
 * record in the shared state, where the other two routes find it.
 */
#include "sim/cloud/KelvoraService.h"

#include "sim/cloud/Clock.h"
#include "sim/cloud/Dto.h"
#include "sim/cloud/ProjectService.h"
#include "sim/cloud/Schema.h"
#include "sim/cloud/State.h"

#include <algorithm>

namespace sim::cloud {

using nlohmann::json;

namespace {

// Upper-case digits are refused, so a digest has one spelling and can be compared as text.
bool isDigestHex(const std::string& s)
{
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void KelvoraService::install(Router& router)
{
    using A = Router::Access;
    const std::string p = "/projects/v1/project/{project}/auth";
    router.add("POST", p + "/kelvora", A::Bearer, [this](const Call& c) { return generate(c); });
    router.add("GET", p + "/kelvora/{kv}", A::Bearer, [this](const Call& c) {
        auto pr = ProjectService::project(ctx_, c);
        if (!pr)
            return pr.error();
        auto it = ctx_.state.kelvoras.find(c.param("kv"));
        // A Kelvora of another project gets the same 404 as an unknown one, so the answer does not
        // reveal that it exists.
        if (it == ctx_.state.kelvoras.end() || it->second.projectId != (*pr)->id)
            return Reply::detail(404, "Kelvora not found");
        return Reply::json(kelvoraDetails(it->second));
    });
    router.add("GET", p + "/kelvoras", A::Bearer, [this](const Call& c) { return list(c); });
}

Reply KelvoraService::generate(const Call& call)
{
    auto pr = ProjectService::project(ctx_, call);
    if (!pr)
        return pr.error();
    Schema body(call.request.body);
    auto name = body.text("kv_name");
    auto hash = body.text("passkey_pubh");
    if (hash && !isDigestHex(*hash))
        body.reject("passkey_pubh", "value is not 64 lower-case hexadecimal digits", "value_error.str.regex");
    // The dereferences of name and hash below depend on this return when either is missing.
    if (!body.ok())
        return body.reply();
    const Org* org = ctx_.state.org((*pr)->orgId);
    if (!org)
        return Reply::error(500, "InternalError");
    // The first key a client would verify with: published fit for signing, not ended.
    const int64_t now = ctx_.clock.now();
    auto key = std::find_if(org->keys.begin(), org->keys.end(), [&](const OrgKey& k) { return k.usable(now); });
    if (key == org->keys.end())
        return Reply::error(500, "InternalError");
    Kelvora k;
    k.id = State::newId();
    k.orgId = org->id;
    k.projectId = (*pr)->id;
    k.name = *name;
    k.uid = call.who().user->userId;
    k.passpubh = *hash;
    k.issued = now;
    // In seconds: issued at 1000, it expires at 1000 + 2592000 = 2593000.
    k.expires = k.issued + kLifetime;
    json claims = {{"projid", k.projectId}, {"passpubh", k.passpubh}, {"uid", k.uid}, {"kv_id", k.id},
                   {"iat", k.issued}, {"exp", k.expires}, {"iss", "org:" + k.orgId}};
    auto token = key->sign({{"typ", "JWT"}}, claims);
    // Nothing has been stored yet, so a failed signature leaves no Kelvora behind.
    if (!token)
        return Reply::error(500, "InternalError");
    k.token = *token;
    // std::move is only a cast, so k.id is still whole when it serves as the map key; afterwards
    // only stored may be read.
    auto& stored = ctx_.state.kelvoras[k.id] = std::move(k);
    return Reply::json({{"kv_id", stored.id}, {"kelvora", stored.token}});
}

Reply KelvoraService::list(const Call& call)
{
    auto pr = ProjectService::project(ctx_, call);
    if (!pr)
        return pr.error();
    // Only the exact text "true" turns a filter on; any other value, or none, lists more.
    bool hideRevoked = call.request.queryValue("filter_revoked_status") == "true";
    bool mineOnly = call.request.queryValue("filter_caller_kelvoras_only") == "true";
    json out = json::array();
    // With both filters on, a Kelvora must be unrevoked and belong to the caller to be listed.
    for (const auto& [id, k] : ctx_.state.kelvoras)
        if (k.projectId == (*pr)->id && !(hideRevoked && k.revoked) && !(mineOnly && k.uid != call.who().user->userId))
            out.push_back(kelvoraDetails(k));
    return Reply::json(out);
}

}  // namespace sim::cloud
