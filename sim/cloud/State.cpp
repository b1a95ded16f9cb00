/*
 * Holds the lookups and the changes of the service's in-memory records. Lookups return a pointer
 * into the stored record, or null when there is none, so callers change the state directly through
 * it. Organisations are never left without a key by a failed addOrg(), and events are recorded
 * once per identity, the first power-on of a device being drawn from them.
 */
#include "sim/cloud/State.h"

#include "sim/cloud/Base64Url.h"

#include "security/Rfc3339.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace sim::cloud {

std::string State::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::string State::fold(const std::string& email) { return QString::fromStdString(email).toCaseFolded().toStdString(); }

std::expected<Org*, std::string> State::addOrg(const std::string& id, const std::string& name)
{
    if (id.empty() || orgs.count(id))
        return std::unexpected("organisation id empty or taken: " + id);
    Org o;
    o.id = id;
    o.name = name;
    // The organisation has to be stored before its key is made, as addOrgKey() finds it by id;
    // when that fails, the entry is taken out again and the id is free for another try.
    auto& stored = orgs[id] = std::move(o);
    if (auto k = addOrgKey(id, false); !k) {
        orgs.erase(id);
        return std::unexpected(k.error());
    }
    return &stored;
}

std::expected<const EsKey*, std::string> State::addOrgKey(const std::string& orgId, bool rotate)
{
    Org* o = org(orgId);
    if (!o)
        return std::unexpected("no organisation " + orgId);
    auto key = EsKey::generate("org-" + randomToken(6), newId());
    if (!key)
        return std::unexpected("cannot make a key");
    // Rotation replaces the first key and keeps the count: [A, B] becomes [C, B], where a plain
    // add gives [A, B, C]. With no key yet, rotation simply adds one.
    if (rotate && !o->keys.empty()) {
        o->keys.front() = OrgKey(std::move(*key));
        return &o->keys.front();
    }
    o->keys.push_back(OrgKey(std::move(*key)));
    return &o->keys.back();
}

namespace {

// The parts of an event's identifier; the time as its millisecond text, so that one time
// written with or without fractional seconds is one event.
std::string eventIdentity(const nlohmann::json& event)
{
    // A missing part or one that is not a string counts as empty, so incomplete events still get
    // an identity.
    auto text = [&](const nlohmann::json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>()
                                                                                      : std::string();
    };
    std::string ts = text(event, "ts");
    // A time that cannot be parsed stays as written and is compared as plain text.
    if (auto date = quiven::fromRfc3339(ts))
        ts = quiven::toRfc3339(*date);
    const nlohmann::json data = event.is_object() ? event.value("evt_data", nlohmann::json::object()) : nlohmann::json();
    return text(event, "device_id") + "_" + ts + "_" + text(event, "evt_sub") + "_" + text(data, "evt_type");
}

}  // namespace

// True for a new event, false for a repeat, which is only counted. The emplace both tests and
// records the identity, so the event list gets no second copy.
bool State::recordEvent(const std::string& fguid, const nlohmann::json& event, int64_t now)
{
    if (!eventIdentities.emplace(fguid, eventIdentity(event)).second) {
        ++duplicateEvents[fguid];
        return false;
    }
    events.push_back({fguid, event, now});
    Device* d = device(fguid);
    const nlohmann::json data = event.value("evt_data", nlohmann::json::object());
    // The event is already stored at this point, even for an unknown device. The rest only sets
    // the first power-on, and once that is set later events do not move it.
    if (!d || d->firstPowerOn || !data.is_object() || data.value("event", "") != "hw.1pod")
        return true;
    int64_t at = now;
    const auto payload = data.value("data", nlohmann::json::object());
    // The time in the payload is preferred, cut to whole seconds; if it is missing or unreadable,
    // the time of receipt is used.
    if (payload.is_object() && payload.contains("1pod_ts") && payload["1pod_ts"].is_string()) {
        auto t = QDateTime::fromString(QString::fromStdString(payload["1pod_ts"].get<std::string>()), Qt::ISODateWithMs);
        if (t.isValid())
            at = t.toSecsSinceEpoch();
    }
    d->firstPowerOn = at;
    return true;
}

Org* State::org(const std::string& id)
{
    auto it = orgs.find(id);
    return it == orgs.end() ? nullptr : &it->second;
}

User* State::user(const std::string& email)
{
    auto it = users.find(fold(email));
    return it == users.end() ? nullptr : &it->second;
}

User* State::userBySub(const std::string& sub)
{
    // Users are keyed by e-mail, so finding one by subject takes a walk through them.
    for (auto& [k, u] : users)
        if (u.sub() == sub)
            return &u;
    return nullptr;
}

Device* State::device(const std::string& fguid)
{
    auto it = devices.find(fguid);
    return it == devices.end() ? nullptr : &it->second;
}

Project* State::project(const std::string& id)
{
    auto it = projects.find(id);
    return it == projects.end() ? nullptr : &it->second;
}

}  // namespace sim::cloud
