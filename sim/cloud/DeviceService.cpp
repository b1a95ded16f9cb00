/*
 * Answers the HTTP requests about devices, working directly on the records in the shared State.
 * install() binds the routes. Handlers settle the caller's rights first, many of them through
 * target(), then read the body through Schema, and change a record only once the body has passed.
 * Registration and change requests share DeviceChange, and answers that show a device come from
 * deviceDetails(), which gets the recovery code released only for an admin of the device's
 * organisation.
 */
#include "sim/cloud/DeviceService.h"

#include "sim/cloud/Access.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceIdToken.h"
#include "sim/cloud/Dto.h"
#include "sim/cloud/PasswordPolicy.h"
#include "sim/cloud/Schema.h"
#include "sim/cloud/Shapes.h"
#include "sim/cloud/State.h"

namespace sim::cloud {

using nlohmann::json;

namespace {

constexpr const char* kDeviceDenied = "AccessDeniedError";
constexpr const char* kRecoverySecret = "ADMIN_RECOVERY_CODE";

// The fields that registration and change requests both carry, as far as they were sent.
struct DeviceChange {
    // An unset optional, or a null info, leaves the device's value alone; a value that is set but
    // empty overwrites it.
    std::optional<std::string> name, targetFguid;
    json info;
    std::optional<std::vector<std::string>> tags;

    // Does not stop at a bad field: errors collect in the body, so the caller must check body.ok()
    // before it uses applyTo().
    static DeviceChange read(Schema& body)
    {
        DeviceChange c;
        c.name = body.text("device_name", false);
        c.info = deviceInfo(body, "device_info");
        c.targetFguid = body.text("target_fguid", false);
        c.tags = body.texts("tags", false);
        return c;
    }
    void applyTo(Device& d) const
    {
        if (name)
            d.name = *name;
        if (!info.is_null())
            d.deviceInfo = info;
        if (targetFguid)
            d.targetFguid = *targetFguid;
        if (tags)
            d.tags = *tags;
    }
};

// Compares with the organisation the device has at this moment, so registerDevice() must set orgId
// before it asks. A device as caller is never an admin.
bool isAdminOf(const Call& call, const Device& d)
{
    return call.caller && call.caller->isUser() && call.who().user->isAdmin && call.who().user->orgId == d.orgId;
}

}  // namespace

// The handlers capture this object, so it must live as long as the router may call them.
void DeviceService::install(Router& router)
{
    using A = Router::Access;
    const std::string d = "/devices/v2/device/{fguid}";
    router.add("GET", "/devices/v2/devices", A::Bearer, [this](const Call& c) { return listDevices(c); });
    router.add("GET", d, A::Bearer, [this](const Call& c) { return retrieve(c); });
    router.add("POST", d, A::Bearer, [this](const Call& c) { return registerDevice(c); });
    router.add("PUT", d, A::Bearer, [this](const Call& c) { return modify(c); });
    router.add("DELETE", d, A::Bearer, [this](const Call& c) { return unregister(c); });
    router.add("GET", d + "/containers", A::Bearer, [this](const Call& c) {
        auto dev = target(c, true);
        return dev ? Reply::json((*dev)->containers) : dev.error();
    });
    // One handler serves all three methods and branches on the request's method.
    for (const char* method : {"GET", "PUT", "DELETE"})
        router.add(method, d + "/secrets/{key}", A::Bearer, [this](const Call& c) { return secret(c); });
    router.add("GET", d + "/watchlist/metrics", A::Bearer, [this](const Call& c) { return metrics(c); });
    router.add("DELETE", d + "/watchlist/unwatch/{client}", A::Bearer, [this](const Call& c) {
        auto dev = target(c, false);
        if (!dev)
            return dev.error();
        auto& w = ctx_.state.watchers;
        size_t before = w.size();
        std::erase_if(w, [&](const Watcher& x) { return x.fguid == (*dev)->fguid && x.clientId == c.param("client"); });
        // True when an entry went, false when the client had none; a second unwatch is no error.
        return Reply::json(w.size() != before);
    });
}

// A device caller is settled at once by comparing its own fguid with the path's. A user passes the
// check of the query's organisation, then the device must exist, then belong to the user's
// organisation. So an unknown device answers 400 and one of another organisation 403, while
// retrieve() answers 400 for both.
std::expected<Device*, Reply> DeviceService::target(const Call& call, bool allowSelf, bool adminOnly)
{
    const Caller& who = call.who();
    if (who.isDevice()) {
        if (!allowSelf || who.fguid != call.param("fguid"))
            return std::unexpected(Reply::error(403, kDeviceDenied));
        return ctx_.state.device(who.fguid);
    }
    if (auto denied = requireQueryOrg(call, kDeviceDenied))
        return std::unexpected(*denied);
    Device* d = ctx_.state.device(call.param("fguid"));
    if (!d)
        return std::unexpected(Reply::error(400, "DeviceDNEError"));
    if (d->orgId != who.user->orgId || (adminOnly && !who.user->isAdmin))
        return std::unexpected(Reply::error(403, kDeviceDenied));
    return d;
}

Reply DeviceService::listDevices(const Call& call)
{
    auto org = call.request.queryValue("org_id");
    if (!org)
        return Reply::missingQuery("org_id");
    if (auto denied = requireOrg(call, *org, kDeviceDenied))
        return *denied;
    json out = json::array();
    // Walks all devices and filters them, so an organisation without any gets an empty array, not
    // an error.
    for (auto& [f, d] : ctx_.state.devices)
        if (d.orgId == *org)
            out.push_back(deviceDetails(ctx_.state, d, isAdminOf(call, d)));
    return Reply::json(out);
}

Reply DeviceService::retrieve(const Call& call)
{
    // A user reads a record through an organisation, and a device outside it does not exist
    // for that user; without "org_id" only the device itself reads its own record.
    if (!call.who().isDevice()) {
        auto org = call.request.queryValue("org_id");
        if (!org)
            return Reply::error(403, kDeviceDenied);
        if (auto denied = requireOrg(call, *org, kDeviceDenied))
            return *denied;
        Device* d = ctx_.state.device(call.param("fguid"));
        if (!d || d->orgId != *org)
            return Reply::error(400, "DeviceDNEError");
        return Reply::json(deviceDetails(ctx_.state, *d, isAdminOf(call, *d)));
    }
    auto d = target(call, true);
    if (!d)
        return d.error();
    // Only a device gets this far, so isAdminOf() is false and its own record comes without the
    // recovery code.
    return Reply::json(deviceDetails(ctx_.state, **d, isAdminOf(call, **d)));
}

// Checks run from the caller's rights over the body, the device and its token to an existing
// registration, and the record is untouched until all have passed.
Reply DeviceService::registerDevice(const Call& call)
{
    if (auto denied = requireUser(call, kDeviceDenied))
        return *denied;
    auto org = call.request.queryValue("org_id");
    if (!org)
        return Reply::missingQuery("org_id");
    if (auto denied = requireOrg(call, *org, kDeviceDenied))
        return *denied;
    Schema body(call.request.body);
    auto auth = body.text("device_id_auth_token");
    auto change = DeviceChange::read(body);
    if (!body.ok())
        return body.reply();
    Device* d = ctx_.state.device(call.param("fguid"));
    if (!d)
        return Reply::error(400, "DeviceDNEError");
    auto token = DeviceIdToken::check(ctx_.state, ctx_.clock.now(), *auth);
    // A valid token is not enough: it must come from the device in the path, or one device's token
    // could register another.
    if (token.verdict != DeviceIdToken::Verdict::Valid || token.fguid != d->fguid)
        return Reply::error(400, "InvalidDeviceIDAuthToken");
    if (!d->orgId.empty())
        return d->orgId == *org ? Reply::error(400, "CustomerDeviceAlreadyRegisteredError") : Reply::error(403, kDeviceDenied);
    // Set before the answer is built, since both isAdminOf() and the organisation's part of
    // deviceDetails() depend on it; otherwise an admin would not receive the new recovery code.
    d->orgId = *org;
    d->registeredAt = ctx_.clock.now();
    change.applyTo(*d);  // an unregistered device has none of these
    // Each registration makes a new code; unregister() has cleared the one before.
    d->secrets[kRecoverySecret] = base64(newRecoveryCode());
    return Reply::json(deviceDetails(ctx_.state, *d, isAdminOf(call, *d)));
}

// Fields that were not sent keep their value. Tags and device info are replaced whole, not merged
// with the old ones.
Reply DeviceService::modify(const Call& call)
{
    auto d = target(call, false);
    if (!d)
        return d.error();
    Schema body(call.request.body);
    auto change = DeviceChange::read(body);
    if (!body.ok())
        return body.reply();
    change.applyTo(**d);
    return Reply::json(deviceDetails(ctx_.state, **d, isAdminOf(call, **d)));
}

// Takes the device out of the projects that list it and clears what registration and later changes
// filled in. The factory identity stays, and the empty orgId is what lets registerDevice() accept
// the device again.
Reply DeviceService::unregister(const Call& call)
{
    auto d = target(call, false);
    if (!d)
        return d.error();
    Device& dev = **d;
    for (auto& [id, p] : ctx_.state.projects)
        std::erase_if(p.devices, [&](const ProjectDevice& m) { return m.fguid == dev.fguid; });
    dev.orgId.clear();
    dev.registeredAt.reset();
    dev.name.clear();
    dev.targetFguid.clear();
    dev.tags.clear();
    dev.deviceInfo = nullptr;
    dev.secrets.clear();
    return Reply::json({{"serial_no", dev.serial}, {"unregistered", true}});
}

// For admins of the device's organisation only; the device itself is refused. A PUT falls through
// to the read below, so its answer shows what is now stored. Deleting a missing key answers false,
// while reading one answers 404.
Reply DeviceService::secret(const Call& call)
{
    auto d = target(call, false, true);
    if (!d)
        return d.error();
    auto& secrets = (*d)->secrets;
    const std::string& key = call.param("key");
    const std::string& method = call.request.method;
    if (method == "DELETE")
        return Reply::json(secrets.erase(key) > 0);
    if (method == "PUT") {
        Schema body(call.request.body);
        auto bytes = body.text("secret_bytes");
        if (!body.ok())
            return body.reply();
        // Kept as sent. For the recovery code, deviceDetails() decodes the text and leaves the
        // code out when that fails.
        secrets[key] = *bytes;
    }
    auto it = secrets.find(key);
    if (it == secrets.end())
        return Reply::detail(404, "Secret not found");
    return Reply::json({{"device_id", (*d)->fguid}, {"secret_key", key}, {"secret_bytes", it->second}});
}

// Plain watchers count however long ago they were seen; updaters count only within the window.
// With now at 1000, an updater last seen at 941 counts and one at 940 does not.
Reply DeviceService::metrics(const Call& call)
{
    auto d = target(call, true);
    if (!d)
        return d.error();
    int64_t watchers = 0, updaters = 0, now = ctx_.clock.now();
    for (const auto& w : ctx_.state.watchers)
        if (w.fguid == (*d)->fguid) {
            if (!w.updater)
                ++watchers;
            else if (w.lastSeen > now - kUpdaterWindow)
                ++updaters;
        }
    return Reply::json({{"watchers", watchers}, {"updaters", updaters}});
}

}  // namespace sim::cloud
