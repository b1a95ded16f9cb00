// The control commands of the service, the same in process (CloudMock::control) and over the
// daemon's socket, each a row of one table and a handler: state, log, mail, device add and set,
// user add, activate, inject, images, release, tokens, clock, watch and stop; the handlers of the
// organisation-key and Kelvora commands are in KeyControl.cpp, the grant's in GrantControl.cpp.
#include "sim/cloud/Service.h"

#include "sim/cloud/Base64Url.h"
#include "platform/oslog/Immortal.h"
#include "security/Rfc3339.h"

#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

namespace sim::cloud {

using nlohmann::json;

namespace {

// A refusal is an object that holds "error" alone, the same shape control() gives for an unknown
// command or a value of the wrong type.
json failed(const std::string& why) { return {{"error", why}}; }

}  // namespace

// Maps each "op" to a lambda that takes the service and the whole request. Short commands are
// answered in the row itself, the others forward to a member function. The lambdas capture nothing
// and get the service as an argument, so the one table, built at first use, serves whichever
// Service asks.
const std::map<std::string, Service::ControlHandler, std::less<>>& Service::controlTable()
{
    using J = const json&;
    using Table = std::map<std::string, ControlHandler, std::less<>>;
    // Immortal: a control request may still come in while the process exits.
    static const platform::oslog::Immortal<Table> table(Table{
        {"events.verdicts", [](Service& s, J r) { return s.eventVerdictsCommand(r); }},
        {"state", [](Service& s, J) { return s.stateCommand(); }},
        {"log", [](Service& s, J r) -> json {
             // The default is typed uint64_t because json::value() returns the type of its
             // default: a plain 0 would read the number as an int and narrow a large one.
             return {{"entries", s.log_.list(r.value("since", uint64_t(0)), r.value("route", ""))}};
         }},
        {"mail", [](Service& s, J r) -> json { return {{"mails", s.mail_.list(r.value("to", ""))}}; }},
        {"device.add", [](Service& s, J r) {
             // The whole request is the device's spec, so its fields stand beside "op" rather than
             // in an object of their own.
             auto d = s.state_.addDevice(r);
             return d ? json{{"fguid", (*d)->fguid}} : failed(d.error());
         }},
        {"project.set-cover", [](Service& s, J r) { return s.projectCoverCommand(r); }},
        {"device.set", [](Service& s, J r) { return s.deviceSetCommand(r); }},
        {"user.add", [](Service& s, J r) { return s.userAddCommand(r); }},
        {"activate", [](Service& s, J r) {
             auto done = s.account_.activateByMail(r.value("email", ""));
             return done ? json{{"activated", true}} : failed(done.error());
         }},
        {"inject", [](Service& s, J r) { return s.injectCommand(r); }},
        // The published images from now on, in place of the scenario's; a list that fails
        // leaves the catalogue as it was.
        {"images", [](Service& s, J r) {
             // Without "images" the load gets an empty array instead of throwing on a missing key.
             auto loaded = s.catalogue_.load(r.value("images", json::array()));
             return loaded ? json{{"images", s.catalogue_.view()}} : failed(loaded.error());
         }},
        // Keys the catalogue's key set lists before its signing key, from now on.
        {"firmware.keys", [](Service& s, J r) {
             // Without "before" an empty array is passed. The answer is the key set read after the
             // change.
             s.catalogue_.setLeadingKeys(r.value("before", json::array()));
             return s.catalogue_.verificationKeys();
         }},
        {"release", [](Service& s, J) -> json { return {{"released", s.switches_.release()}}; }},
        {"tokens", [](Service& s, J r) { return s.tokensCommand(r); }},
        {"tls", [](Service& s, J r) { return s.tlsCommand(r); }},
        {"clock", [](Service& s, J r) { return s.clockCommand(r); }},
        {"kelvora.revoke", [](Service& s, J r) { return s.kelvoraCommand(r, true); }},
        {"kelvora.expire", [](Service& s, J r) { return s.kelvoraCommand(r, false); }},
        {"org.add-key", [](Service& s, J r) { return s.orgAddKeyCommand(r, false); }},
        {"org.rotate-key", [](Service& s, J r) { return s.orgAddKeyCommand(r, true); }},
        {"org.drop-keys", [](Service& s, J r) { return s.orgDropKeysCommand(r); }},
        {"org.expire-key", [](Service& s, J r) { return s.orgExpireKeyCommand(r); }},
        {"org.spoil-key", [](Service& s, J r) { return s.orgSpoilKeyCommand(r); }},
        {"grant.revoke", [](Service& s, J r) { return s.grantRevokeCommand(r); }},
        {"watch", [](Service& s, J r) { return s.watchCommand(r); }},
        {"stop", [](Service& s, J) { return s.stopCommand(); }},
    });
    return *table;
}

// Runs the handler that the request's "op" names. Handlers read fields with value() and get<>(),
// which throw when a field has another type, and rely on the catch here to make an error answer of
// it. Nothing is rolled back: a tokens request with access_lifetime 60 and a text for
// rotate_refresh answers an error, yet the lifetime is already 60.
json Service::control(const json& request)
{
    // Reading "op" is inside the try as well, since value() throws on a request that is not an
    // object.
    try {
        const std::string op = request.value("op", "");
        const auto& table = controlTable();
        auto it = table.find(op);
        if (it == table.end())
            return failed("unknown command \"" + op + "\"");
        return it->second(*this, request);
    } catch (const json::exception& e) {
        return failed(std::string("a value of the request has the wrong type: ") + e.what());
    }
}

// Builds a whole new EventVerdicts and stores it over the device's earlier one. Fields left out go
// back to their defaults instead of keeping what an earlier request set: after a request with
// after 2, one with only omit 1 leaves after at 0.
json Service::eventVerdictsCommand(const json& r)
{
    const std::string fguid = r.value("fguid", "");
    if (!state_.device(fguid))
        return failed("no device " + fguid);
    EventVerdicts v;
    v.after = r.value("after", 0);
    v.omit = r.value("omit", 0);
    v.reject = r.value("reject", 0);
    v.retryable = r.value("retryable", false);
    // The struct's own text serves as the default, so it is written in one place.
    v.reason = r.value("reason", v.reason);
    v.phantom = r.value("phantom", 0);
    // Checked before the store, so a refused request leaves the device's earlier verdicts in
    // force.
    if (v.after < 0 || v.omit < 0 || v.reject < 0 || v.phantom < 0)
        return failed("after, omit, reject and phantom are counts of 0 or more");
    state_.eventVerdicts[fguid] = v;
    return {{"after", v.after}, {"omit", v.omit}, {"reject", v.reject}, {"retryable", v.retryable}, {"reason", v.reason},
            {"phantom", v.phantom}};
}

// The state's own view, taken at the service's clock, does not cover the catalogue and the blobs,
// which the service holds apart; they are added under their own keys.
json Service::stateCommand()
{
    nlohmann::json view = state_.view(clock_.now());
    view["images"] = catalogue_.view();
    view["uploads"] = blobs_.view();
    return view;
}

json Service::projectCoverCommand(const json& r)
{
    // Any text as the project's cover address, as the service would hand it out.
    Project* p = state_.project(r.value("id", ""));
    if (!p)
        return failed("no project " + r.value("id", ""));
    // The type is tested here so that the caller reads which option is wrong, not the general
    // wrong-type answer of control().
    if (!r.contains("uri") || !r["uri"].is_string())
        return failed("--uri takes a text");
    // From now on projectDto() hands this text out in place of the address it builds, even when
    // the text is empty, because it asks only whether coverUri is set.
    p->coverUri = r["uri"].get<std::string>();
    return json{{"id", p->id}, {"cover_art_uri", *p->coverUri}};
}

// The three fields are applied one after the other, each only when the request has it. A refusal
// at a later field leaves the earlier ones applied, and a request with none of them just reads the
// current values.
json Service::deviceSetCommand(const json& r)
{
    // Seeds how the cloud holds a known device: its admin recovery code ("none" removes it)
    // and its customer registration time (an RFC 3339 date or seconds since 1970; "none"
    // removes it), and its owner's telemetry consent (true, false, or absent: the record then
    // leaves the field out).
    static constexpr const char* kWhenUsage = "--customer-registration takes a date, seconds since 1970 or none";
    Device* d = state_.device(r.value("fguid", ""));
    if (!d)
        return failed("no device " + r.value("fguid", ""));
    if (r.contains("recovery_code")) {
        // Secrets are held as base64 text, which deviceDetails() decodes again: the code "abc" is
        // kept as "YWJj".
        const std::string code = r["recovery_code"].get<std::string>();
        if (code == "none")
            d->secrets.erase("ADMIN_RECOVERY_CODE");
        else if (code.empty())
            return failed("--recovery-code takes a text or none");
        else
            d->secrets["ADMIN_RECOVERY_CODE"] = QByteArray::fromStdString(code).toBase64().toStdString();
    }
    if (r.contains("customer_registration")) {
        // The forms are tried in order: the word none, an integer, an RFC 3339 date, a text of
        // digits. The text "1700000000" is no date, so it reaches stoll and gives the same time as
        // the number 1700000000. A boolean, a fraction or null is refused.
        const json& when = r["customer_registration"];
        if (when.is_string() && when.get<std::string>() == "none") {
            d->registeredAt.reset();
        } else if (when.is_number_integer()) {
            d->registeredAt = when.get<int64_t>();
        } else if (!when.is_string()) {
            return failed(kWhenUsage);
        } else if (auto date = quiven::fromRfc3339(when.get<std::string>())) {
            // A part of a second, if the date has one, is cut off.
            d->registeredAt = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
        } else {
            // stoll throws when the text does not start with a number and when the number does not
            // fit; both end in the usage answer.
            try {
                size_t used = 0;
                const std::string text = when.get<std::string>();
                const int64_t at = std::stoll(text, &used);
                // stoll stops at the first character that is no digit, so "12ab" yields 12 with 2
                // of 4 characters used and is refused here.
                if (used != text.size())
                    return failed(kWhenUsage);
                d->registeredAt = at;
            } catch (const std::exception&) {
                return failed(kWhenUsage);
            }
        }
    }
    if (r.contains("telemetry")) {
        const json& consent = r["telemetry"];
        // A value that is neither a boolean nor a text leaves this empty, matches no word below
        // and gets the usage answer.
        const std::string text = consent.is_string() ? consent.get<std::string>() : std::string();
        if (consent.is_boolean())
            d->telemetryEnabled = consent.get<bool>();
        else if (text == "true" || text == "false")
            d->telemetryEnabled = text == "true";
        else if (text == "absent")
            d->telemetryEnabled.reset();
        else
            return failed("--telemetry takes true, false or absent");
    }
    // Reports what the device holds after the request, changed or not. The recovery code is shown
    // only as present or missing, never its text; a missing registration time is null, while
    // missing consent is the word "absent".
    return {{"fguid", d->fguid},
            {"recovery_code", d->secrets.contains("ADMIN_RECOVERY_CODE")},
            {"telemetry", d->telemetryEnabled ? json(*d->telemetryEnabled) : json("absent")},
            {"customer_registration", d->registeredAt ? json(*d->registeredAt) : json()}};
}

// Translates the command's names into those of a user spec, "org" to "org_id" and "admin" to
// "is_admin". A user added this way counts as activated unless the request says otherwise.
json Service::userAddCommand(const json& r)
{
    json spec = {{"email", r.value("email", "")}, {"password", r.value("password", "")},
                 {"activated", r.value("activated", true)}};
    // These two are copied only when given, so addUser() can tell a missing value from a set one.
    // They go over as raw JSON, with no type check here.
    if (r.contains("org"))
        spec["org_id"] = r["org"];
    if (r.contains("admin"))
        spec["is_admin"] = r["admin"];
    auto u = state_.addUser(spec);
    return u ? json{{"email", (*u)->email}, {"org_id", (*u)->orgId}, {"user_id", (*u)->userId}} : failed(u.error());
}

// "clear" wins over "route": a request with both empties the switches and adds nothing. With
// neither, the command only lists them.
json Service::injectCommand(const json& r)
{
    if (r.value("clear", false)) {
        switches_.clear();
        return {{"switches", switches_.list()}};
    }
    // The switch is read from the request itself, so its settings stand beside "route".
    if (r.contains("route"))
        if (auto added = switches_.add(r); !added)
            return failed(added.error());
    return {{"switches", switches_.list()}, {"held", switches_.heldCount()}};
}

// Each setting changes only when it is given, and the answer holds the values in force afterwards,
// so a request with neither is a plain read.
json Service::tokensCommand(const json& r)
{
    if (r.contains("access_lifetime"))
        tokens_.setAccessLifetime(r["access_lifetime"].get<int64_t>());
    if (r.contains("rotate_refresh"))
        tokens_.setRotateRefresh(r["rotate_refresh"].get<bool>());
    return {{"access_lifetime", tokens_.accessLifetime()}, {"rotate_refresh", tokens_.rotateRefresh()}};
}

// Chooses which certificate the service presents from now on; without "certificate" it only names
// the current one. An unknown name leaves the choice as it was.
json Service::tlsCommand(const json& r)
{
    if (!tls_)
        return failed("the service does not serve TLS (serve --tls)");
    if (r.contains("certificate")) {
        auto which = TlsMaterial::certificateNamed(r["certificate"].get<std::string>());
        if (!which)
            return failed("no certificate \"" + r["certificate"].get<std::string>() +
                          "\": good, other-ca, expired or wrong-host");
        presented_ = *which;
    }
    // Indexed by the enum's value, so the names must stand in the order in which TlsMaterial
    // declares its certificates. A new certificate needs its name here at the same place, or the
    // lookup names the wrong one or reads past the end.
    static constexpr const char* kNames[] = {"good", "other-ca", "expired", "wrong-host"};
    return {{"certificate", kNames[static_cast<int>(presented_)]}};
}

// "set" runs before "advance", so in a request with both the advance counts from the newly set
// time.
json Service::clockCommand(const json& r)
{
    if (r.contains("set"))
        clock_.set(r["set"].get<int64_t>());
    if (r.contains("advance"))
        clock_.advance(r["advance"].get<int64_t>());
    return {{"now", clock_.now()}, {"offset", clock_.offset()}};
}

// Adds, refreshes or removes one client on a device's watch list. Without "client" a new name is
// made up on each call, so the caller needs the name in the answer to refresh or remove that entry
// later.
json Service::watchCommand(const json& r)
{
    std::string fguid = r.value("device", "");
    if (!state_.device(fguid))
        return failed("no device " + fguid);
    std::string client = r.value("client", "ctl-" + randomToken(6));
    bool updater = r.value("updater", false);
    auto& w = state_.watchers;
    // The old entry goes first in each case. Adding again then renews lastSeen and the updater
    // flag instead of making a second entry that metrics() would count twice, and removing is the
    // same step without the push.
    std::erase_if(w, [&](const Watcher& x) { return x.fguid == fguid && x.clientId == client; });
    if (!r.value("remove", false))
        w.push_back({fguid, client, updater, clock_.now()});
    return {{"client", client}, {"watchers", state_.view(clock_.now())["watchers"]}};
}

// Only schedules the stop, so it takes effect once control is back in the Qt event loop. The
// lambda holds a copy of onStop_ and does not reach into the service when it runs; with no
// callback set, the answer is all that happens.
json Service::stopCommand()
{
    // After this answer has gone out: the stop may end the service at once.
    QTimer::singleShot(0, [stop = onStop_] {
        if (stop)
            stop();
    });
    return {{"stopping", true}};
}

}  // namespace sim::cloud
