// Building the state from a scenario, from the stand-in device's state and from control commands.
#include "sim/cloud/State.h"

#include "sim/cloud/Base64Url.h"
#include "sim/commands/P256.h"
#include "sim/model/Hex.h"

#include <fmt/format.h>

namespace sim::cloud {

namespace {

using nlohmann::json;

// A missing key, a null and a value of another type all give the fallback, so a mistyped text is
// no error here. The calls to value() below differ: they throw when a key is present with the
// wrong type.
std::string text(const json& j, const char* key, const std::string& fallback = {})
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// The public point of a device key given as hex 04 || X || Y.
bool parsePoint(const std::string& hex, std::vector<uint8_t>& x, std::vector<uint8_t>& y)
{
    // 130 characters are the two of "04" plus 64 hex digits for each of X and Y.
    if (hex.size() != 130 || hex.compare(0, 2, "04") != 0)
        return false;
    const std::vector<uint8_t> bytes = hexBytes(hex.substr(2));
    // The length is checked again after decoding, since the split below takes exactly 32 bytes for
    // X and the rest for Y.
    if (bytes.size() != 64)
        return false;
    x.assign(bytes.begin(), bytes.begin() + 32);
    y.assign(bytes.begin() + 32, bytes.end());
    return sim::p256IsPoint(x, y);
}

// Calls add for each object in the list under key and stops at the first error. An absent key
// counts as an empty list, but a null one is an error. Entries added before the error stay added,
// so a caller that needs all or nothing must work on a separate State, as loadChecked does.
template <class T>
std::expected<void, std::string> each(const json& scenario, const char* key, T&& add)
{
    if (!scenario.contains(key))
        return {};
    if (!scenario[key].is_array())
        return std::unexpected(fmt::format("\"{}\" is not a list", key));
    for (const auto& item : scenario[key]) {
        if (!item.is_object())
            return std::unexpected(fmt::format("an entry of \"{}\" is not an object", key));
        if (auto r = add(item); !r)
            return std::unexpected(r.error());
    }
    return {};
}

}  // namespace

// Fills a local record and stores it last, so a refused device changes nothing. A device already
// stored under the same fguid is replaced whole; a caller that wants to keep the old one must look
// first, as addSimDevices does.
std::expected<Device*, std::string> State::addDevice(const json& spec)
{
    Device d;
    d.fguid = text(spec, "fguid");
    d.publicHex = text(spec, "publicKey");
    if (d.fguid.empty() || !parsePoint(d.publicHex, d.x, d.y))
        return std::unexpected("a device needs \"fguid\" and \"publicKey\" (hex 04 || X || Y of a P-256 point)");
    d.model = text(spec, "model", text(spec, "platform"));
    // The stand-in's `state` answer has no serial number; one follows from the fguid then.
    std::string hex;
    // Takes the first ten hex digits of the fguid in upper case and skips the rest:
    // "ab12-cd34-ef56-7890" gives "AB12CD34EF" and the serial "QVAB12CD34EF".
    for (char c : d.fguid)
        if (std::isxdigit(static_cast<unsigned char>(c)) && hex.size() < 10)
            hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    d.serial = text(spec, "serial", "QV" + hex);
    d.vendor = text(spec, "vendor", "quiven");
    d.orgId = text(spec, "org_id");
    // Only a device with an organisation gets a registration time, 0 when the scenario names none.
    // Without an organisation the field stays unset, which view prints as null.
    if (!d.orgId.empty()) {
        if (!org(d.orgId))
            return std::unexpected("device " + d.fguid + " names an unknown organisation " + d.orgId);
        d.registeredAt = spec.value("registered_at", int64_t(0));
    }
    if (spec.contains("first_poweron") && spec["first_poweron"].is_number_integer())
        d.firstPowerOn = spec["first_poweron"].get<int64_t>();
    d.name = text(spec, "device_name");
    d.tags = spec.value("tags", std::vector<std::string>{});
    d.containers = spec.value("containers", json::array());
    d.secrets = spec.value("secrets", std::map<std::string, std::string>{});
    d.deviceInfo = nullptr;
    // std::move is only a cast here, so the fguid is still whole when it is read as the key. A map
    // does not move its entries, so the pointer returned stays good until the entry is erased or
    // load replaces the state.
    auto& stored = devices[d.fguid] = std::move(d);
    return &stored;
}

// The password is required even in a scenario, and an e-mail address already in use is refused
// rather than replaced. The organisation is made before the user is stored because the record
// needs its id.
std::expected<User*, std::string> State::addUser(const json& spec)
{
    User u;
    u.email = text(spec, "email");
    std::string password = text(spec, "password");
    if (u.email.empty() || password.empty())
        return std::unexpected("a user needs \"email\" and \"password\"");
    if (user(u.email))
        return std::unexpected("user exists: " + u.email);
    u.orgId = text(spec, "org_id");
    // An organisation id that is given but unknown is kept for the new organisation; only an empty
    // one gets a fresh id.
    bool newOrg = u.orgId.empty() || !org(u.orgId);
    if (newOrg) {
        auto o = addOrg(u.orgId.empty() ? newId() : u.orgId, text(spec, "org_name", u.email));
        if (!o)
            return std::unexpected(o.error());
        u.orgId = (*o)->id;
    }
    u.userId = text(spec, "user_id", newId());
    u.password.set(password);
    // An explicit "is_admin" wins, even false for the user whose organisation was just made.
    u.isAdmin = spec.value("is_admin", newOrg);
    u.activated = spec.value("activated", true);
    u.enabled = spec.value("enabled", true);
    // The default has no optional consents, so the telemetry route rejects this user's events
    // until "device_telemetry" is among them.
    u.consents = spec.value("consents", json{{"services_agreement", true}, {"optional_consents", json::array()}});
    u.fullName = spec.value("full_name", json());
    u.preferredLang = text(spec, "preferred_lang");
    u.phone = text(spec, "phone_number");
    u.artUri = text(spec, "user_art_uri");
    u.tags = spec.value("tags", json::array());
    u.contactMethods = spec.value("contact_methods", json{{"email", u.email}});
    // The key is case folded while the record keeps the address as it was written.
    auto& stored = users[fold(u.email)] = std::move(u);
    return &stored;
}

std::expected<void, std::string> State::addSimDevices(const json& simState)
{
    if (!simState.is_object() || !simState.contains("devices"))
        return std::unexpected("not a quiven-sim state: no \"devices\"");
    return each(simState, "devices", [&](const json& d) -> std::expected<void, std::string> {
        // Known devices must be passed over before addDevice, which would overwrite their
        // registration, name and secrets.
        if (device(text(d, "fguid")))
            return {};
        auto r = addDevice(d);
        if (!r)
            return std::unexpected(r.error());
        return {};
    });
}

std::expected<void, std::string> State::load(const json& scenario, int64_t now)
{
    if (!scenario.is_object())
        return std::unexpected("the scenario is not a JSON object");
    // The value() and get() calls further down throw on a wrong type; here that becomes an
    // ordinary error. The state is untouched then, as loadChecked has only filled its local copy.
    try {
        return loadChecked(scenario, now);
    } catch (const json::exception& e) {
        return std::unexpected(std::string("the scenario has a value of the wrong type: ") + e.what());
    }
}

// The order of the lists matters. Devices and projects must name an organisation that exists, and
// users may create one, so organisations and users come first. Each later step runs only while r
// holds no error.
std::expected<void, std::string> State::loadChecked(const json& scenario, int64_t now)
{
    State next;
    next.clients = scenario.value("clients", std::set<std::string>{kDevelopmentClientId});
    auto r = each(scenario, "orgs", [&](const json& o) -> std::expected<void, std::string> {
        auto made = next.addOrg(text(o, "org_id", newId()), text(o, "org_name"));
        if (!made)
            return std::unexpected(made.error());
        Org& org = **made;
        org.contactName = o.value("contact_name", json());
        org.address = o.value("physical_address", json());
        org.phone = text(o, "phone_number");
        org.artUri = text(o, "org_art_uri");
        // Starts at 1 because addOrg has already made one key: "keys": 3 adds two more, while 0 or
        // 1 leaves the one.
        for (int i = 1; i < o.value("keys", 1); ++i)
            next.addOrgKey(org.id, false);
        for (const auto& t : o.value("teams", json::array()))
            org.teams.push_back({text(t, "team_id", newId()), text(t, "team_name"), text(t, "description"),
                                 t.value("enabled", true), t.value("members", std::vector<std::string>{})});
        return {};
    });
    if (r)
        r = each(scenario, "users", [&](const json& u) -> std::expected<void, std::string> {
            auto made = next.addUser(u);
            return made ? std::expected<void, std::string>{} : std::unexpected(made.error());
        });
    if (r)
        r = each(scenario, "devices", [&](const json& d) -> std::expected<void, std::string> {
            auto made = next.addDevice(d);
            return made ? std::expected<void, std::string>{} : std::unexpected(made.error());
        });
    if (r)
        r = each(scenario, "projects", [&](const json& p) -> std::expected<void, std::string> {
            Project pr;
            pr.id = text(p, "project_id", newId());
            // A device takes a project only under a UUID, so the cloud hands out no other ids.
            if (!sim::uuidBytes(pr.id))
                return std::unexpected("project " + pr.id + " has no UUID for an id");
            pr.orgId = text(p, "org_id");
            if (!next.org(pr.orgId))
                return std::unexpected("project " + pr.id + " names an unknown organisation");
            pr.name = text(p, "project_name", pr.id);
            pr.ts = text(p, "project_ts", "2024-01-01T00:00:00.000Z");
            pr.contactInfo = text(p, "contact_info");
            pr.retainTtl = p.value("retain_ttl", int64_t(0));
            pr.tags = p.value("tags", json::array());
            pr.deviceTemplates = p.value("device_templates", json::object());
            pr.bundles = p.value("bundles", json::array());
            pr.fields = p.value("fields", json::array());
            pr.authkey = text(p, "authkey", randomToken());
            // An entry is a list of fguid and two optional numbers, so ["f1"] is read as "f1", 1,
            // 0. Entries of another shape are skipped without an error, and the fguid need not
            // belong to a known device.
            for (const auto& e : p.value("devices", json::array()))
                if (e.is_array() && !e.empty() && e[0].is_string())
                    pr.devices.push_back({e[0], e.size() > 1 ? e[1].get<int>() : 1, e.size() > 2 ? e[2].get<int>() : 0});
            next.projects[pr.id] = std::move(pr);
            return {};
        });
    // Goes through recordEvent so that the identities, duplicate counts and first power-on agree
    // with the events. A repeated event does not fail the load, as the result is not read.
    if (r)
        r = each(scenario, "events", [&](const json& e) -> std::expected<void, std::string> {
            next.recordEvent(text(e, "fguid"), e.value("event", json::object()), now);
            return {};
        });
    // Must come before the assignment, which replaces everything, including grants, watchers and
    // verdicts that a scenario cannot give. Pointers into the old state are invalid after it.
    if (!r)
        return r;
    *this = std::move(next);
    return {};
}

}  // namespace sim::cloud
