/*
 * Answers the project routes straight from the shared state in the context. Handlers that work on
 * one existing project go through project() first, which either gives a pointer into that state or
 * the refusal to send back. Listing and creating have no project to look up, so they check the
 * organisation themselves. Request bodies are read through Schema, whose errors are gathered and
 * answered before anything is changed.
 */
#include "sim/cloud/ProjectService.h"

#include "sim/cloud/Access.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/Dto.h"
#include "sim/cloud/Schema.h"
#include "sim/cloud/State.h"

#include <QDateTime>

#include <algorithm>

namespace sim::cloud {

using nlohmann::json;

namespace {

constexpr const char* kDeny = "AccessDeniedError";

// Every project has this bundle of the service's own; exclude_reserved leaves it out.
json reservedBundle(const Project& p)
{
    return {{"target_domain", 0}, {"target_guid", p.id}, {"bundle_group", "quiven"}, {"bundle_class", 0},
            {"bundle_id", "quiven-project"}};
}

json reservedFields(const Project& p)
{
    return json::array({{{"field_id", "project_name"}, {"type", 0}, {"editable", false}, {"visible", true},
                         {"label", "Project name"}, {"value", p.name}, {"target_domain", 0}, {"target_guid", p.id},
                         {"bundle_id", "quiven-project"}, {"bundle_class", 0}}});
}

std::string rfc3339(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString("yyyy-MM-ddThh:mm:ss.zzzZ").toStdString();
}

}  // namespace

// The order of the checks matters: requireUser comes first because the organisation comparison
// below dereferences the caller's user. An id that does not exist gives 404, a project of another
// organisation 403. The pointer refers to the stored project itself, so what a caller changes
// through it needs no writing back.
std::expected<Project*, Reply> ProjectService::project(Context& ctx, const Call& call)
{
    if (auto denied = requireUser(call, kDeny))
        return std::unexpected(*denied);
    if (auto denied = requireQueryOrg(call, kDeny))
        return std::unexpected(*denied);
    Project* p = ctx.state.project(call.param("project"));
    if (!p)
        return std::unexpected(Reply::detail(404, "Project not found"));
    if (p->orgId != call.who().user->orgId)
        return std::unexpected(Reply::error(403, kDeny));
    return p;
}

// The handlers capture this, so the service must outlive the router that calls them.
void ProjectService::install(Router& router)
{
    using A = Router::Access;
    const std::string p = "/projects/v1/project/{project}";
    router.add("GET", "/projects/v1/projects", A::Bearer, [this](const Call& c) {
        auto org = c.request.queryValue("org_id");
        if (!org)
            return Reply::missingQuery("org_id");
        if (auto denied = requireOrg(c, *org, kDeny))
            return *denied;
        json ids = json::array();
        for (const auto& [id, pr] : ctx_.state.projects)
            if (pr.orgId == *org)
                ids.push_back(id);
        return Reply::json(ids);
    });
    router.add("POST", "/projects/v1/project", A::Bearer, [this](const Call& c) { return create(c); });
    router.add("GET", p, A::Bearer, [this](const Call& c) {
        auto pr = project(ctx_, c);
        return pr ? Reply::json(projectDto(**pr, ctx_.apiBase)) : pr.error();
    });
    router.add("GET", p + "/metadata/bundles", A::Bearer, [this](const Call& c) { return bundles(c); });
    router.add("GET", p + "/metadata/{bundle}", A::Bearer, [this](const Call& c) { return fields(c); });
    router.add("GET", p + "/devices", A::Bearer, [this](const Call& c) {
        auto pr = project(ctx_, c);
        if (!pr)
            return pr.error();
        json out = json::array();
        // Three plain values in braces become a JSON array, so each device is a row such as ["f1",
        // 1, 0]: id, level, state.
        for (const auto& m : (*pr)->devices)
            out.push_back({m.fguid, m.level, m.state});
        return Reply::json(out);
    });
    router.add("POST", p + "/devices", A::Bearer, [this](const Call& c) { return changeDevices(c); });
    router.add("GET", p + "/auth/authkey", A::Bearer, [this](const Call& c) {
        auto pr = project(ctx_, c);
        return pr ? Reply::json({{"authkey", (*pr)->authkey}}) : pr.error();
    });
}

Reply ProjectService::create(const Call& call)
{
    if (auto denied = requireUser(call, kDeny))
        return *denied;
    // The argument of value_or is evaluated even when org_id is given, so the user must already
    // have been checked. Whichever organisation results still has to pass requireOrg.
    std::string org = call.request.queryValue("org_id").value_or(call.who().user->orgId);
    if (auto denied = requireOrg(call, org, kDeny))
        return *denied;
    Schema body(call.request.body);
    auto name = body.text("project_name");
    auto contact = body.text("contact_info");
    auto templates = body.textMap("device_templates");
    auto ttl = body.integer("retain_ttl");
    auto tags = body.texts("tags");
    // All fields are read before this test, so one reply can report several errors. The optionals
    // may be dereferenced only after it.
    if (!body.ok())
        return body.reply();
    Project p;
    p.id = State::newId();
    p.orgId = org;
    p.name = *name;
    p.ts = rfc3339(ctx_.clock.now());
    p.contactInfo = *contact;
    p.deviceTemplates = *templates;
    p.retainTtl = *ttl;
    p.tags = *tags;
    p.authkey = randomToken();
    // std::move is only a cast here: p.id is still whole when it serves as the key, and the
    // contents move in the assignment that follows. After this line use stored, not p.
    auto& stored = ctx_.state.projects[p.id] = std::move(p);
    return Reply::json(projectDto(stored, ctx_.apiBase));
}

Reply ProjectService::bundles(const Call& call)
{
    auto pr = project(ctx_, call);
    if (!pr)
        return pr.error();
    // Only the exact text "true" excludes; a missing item or any other value keeps the reserved
    // bundles.
    bool excludeReserved = call.request.queryValue("exclude_reserved") == "true";
    json out = json::array();
    if (!excludeReserved)
        out.push_back(reservedBundle(**pr));
    for (const auto& b : (*pr)->bundles)
        if (!excludeReserved || b.value("bundle_class", 2) != 0)
            out.push_back(b);
    return Reply::json(out);
}

Reply ProjectService::fields(const Call& call)
{
    auto pr = project(ctx_, call);
    if (!pr)
        return pr.error();
    const std::string& bundle = call.param("bundle");
    // This bundle is built on the fly and not kept in the project's bundles, so it has to be
    // answered before the search below, which would end in 404.
    if (bundle == "quiven-project")
        return Reply::json(reservedFields(**pr));
    // The bundle is looked up apart from its fields so that a known bundle without fields gives an
    // empty array and only an unknown one gives 404.
    bool known = false;
    for (const auto& b : (*pr)->bundles)
        known = known || b.value("bundle_id", "") == bundle;
    if (!known)
        return Reply::detail(404, "Bundle not found");
    json out = json::array();
    for (const auto& f : (*pr)->fields)
        if (f.value("bundle_id", "") == bundle)
            out.push_back(f);
    return Reply::json(out);
}

Reply ProjectService::changeDevices(const Call& call)
{
    auto pr = project(ctx_, call);
    if (!pr)
        return pr.error();
    Schema body(call.request.body);
    auto add = body.texts("add_devices", false);
    auto remove = body.texts("remove_devices", false);
    // Either list may be absent, but not both. The test for ok() keeps this message from being
    // added to a body that already has errors.
    if (body.ok() && !add && !remove)
        body.reject("add_devices", "add_devices or remove_devices is required", "value_error.missing");
    if (!body.ok())
        return body.reply();
    Project& p = **pr;
    // Searched anew for each id, because push_back and erase below invalidate iterators into the
    // vector.
    auto member = [&](const std::string& f) {
        return std::find_if(p.devices.begin(), p.devices.end(), [&](const ProjectDevice& m) { return m.fguid == f; });
    };
    json added = {{"success", json::array()}, {"failure", json::array()}};
    json removed = added;
    // Each id succeeds or fails by itself and the reply is 200 either way. Adding [A, A, X] with X
    // unknown gives success [A, A] and failure [[X, "DeviceDNEError"]], with A stored once. A
    // device that is already a member keeps its level and state.
    for (const auto& f : add.value_or(std::vector<std::string>{})) {
        const Device* d = ctx_.state.device(f);
        if (!d)
            added["failure"].push_back({f, "DeviceDNEError"});
        else if (d->orgId != p.orgId)
            added["failure"].push_back({f, kDeny});
        else {
            if (member(f) == p.devices.end())
                p.devices.push_back({f, 1, 0});
            added["success"].push_back(f);
        }
    }
    // Runs after the additions, so an id in both lists is added and then removed. Only membership
    // counts here, not whether the state still knows the device; an id listed twice fails the
    // second time.
    for (const auto& f : remove.value_or(std::vector<std::string>{})) {
        auto it = member(f);
        if (it == p.devices.end()) {
            removed["failure"].push_back({f, "DeviceDNEError"});
            continue;
        }
        p.devices.erase(it);
        removed["success"].push_back(f);
    }
    return Reply::json({{"added_devices", added}, {"removed_devices", removed}});
}

}  // namespace sim::cloud
