/*
 * Answers the account routes from the shared state of organisations, users and activations.
 * Enrolment stores an organisation, an admin who is not yet activated and a one-use token, then
 * mails the link; both that link and the control path end in completeActivation(). Bodies are read
 * through Schema, which gathers field errors, so body.ok() has to hold before the required
 * optionals are dereferenced. Routes that need a token pass an access rule or namedUser() before
 * they read any record.
 */
#include "sim/cloud/AccountService.h"

#include "sim/cloud/Access.h"
#include "sim/cloud/Base64Url.h"
#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceIdToken.h"
#include "sim/cloud/Dto.h"
#include "sim/cloud/MailOutbox.h"
#include "sim/cloud/PasswordPolicy.h"
#include "sim/cloud/Shapes.h"
#include "sim/cloud/State.h"

namespace sim::cloud {

using nlohmann::json;

namespace {

constexpr const char* kAccountDenied = "UserAccessNotAllowedError";

// Wants exactly one "@" with text on both sides. "a@b" passes (at is 1, and 2 < 3); "@b" fails on
// at > 0, "a@" on 2 < 2, and "a@b@c" on the second search.
bool looksLikeEmail(const std::string& e)
{
    size_t at = e.find('@');
    return at != std::string::npos && at > 0 && at + 1 < e.size() && e.find('@', at + 1) == std::string::npos;
}


}  // namespace

void AccountService::install(Router& router)
{
    using A = Router::Access;
    const std::string base = "/account/v2/qca";
    router.add("POST", base + "/org/enroll/{email}", A::Open, [this](const Call& c) { return enroll(c); });
    router.add("PUT", base + "/org/{org}/user/activate/{token}", A::Open, [this](const Call& c) { return activate(c); });
    router.add("GET", base + "/user/{email}", A::Bearer, [this](const Call& c) {
        auto u = namedUser(c);
        // The first star opens the expected, the second follows the User pointer inside it.
        return u ? Reply::json(userDto(ctx_.state, **u)) : u.error();
    });
    router.add("GET", base + "/user/{email}/orgs", A::Bearer, [this](const Call& c) {
        auto u = namedUser(c);
        if (!u)
            return u.error();
        json privileges = (*u)->isAdmin ? json{"admin", "member"} : json{"member"};
        // A user record carries a single orgId, so the list has one entry; owner and "admin" both
        // follow from isAdmin.
        return Reply::json(json::array({{{"org_id", (*u)->orgId}, {"user_owner", (*u)->isAdmin}, {"privileges", privileges}}}));
    });
    router.add("GET", base + "/user/{email}/prefs/alerts/tags", A::Bearer, [this](const Call& c) {
        auto u = namedUser(c);
        return u ? Reply::json((*u)->tags) : u.error();
    });
    router.add("GET", base + "/user/{email}/prefs/alerts/methods", A::Bearer, [this](const Call& c) {
        auto u = namedUser(c);
        return u ? Reply::json((*u)->contactMethods) : u.error();
    });
    router.add("GET", base + "/org/{org}", A::Bearer, [this](const Call& c) {
        if (auto denied = requireOrg(c, c.param("org"), kAccountDenied))
            return *denied;
        // The lookup is dereferenced untested: requireOrg has shown that the path names the
        // caller's own organisation, so this relies on a user's orgId naming a stored one.
        return Reply::json(organizationDto(*ctx_.state.org(c.param("org"))));
    });
    router.add("PUT", base + "/org/{org}", A::Bearer, [this](const Call& c) { return modifyOrganization(c); });
    router.add("GET", base + "/org/{org}/teams", A::Bearer, [this](const Call& c) {
        if (auto denied = requireOrg(c, c.param("org"), kAccountDenied))
            return *denied;
        json out = json::array();
        for (const auto& t : ctx_.state.org(c.param("org"))->teams)
            out.push_back(teamDto(t, c.param("org"), true));
        return Reply::json(out);
    });
    router.add("GET", base + "/org/{org}/users", A::Bearer, [this](const Call& c) {
        if (auto denied = requireAdmin(c, c.param("org"), kAccountDenied))
            return *denied;
        json out = json::array();
        // Users are not grouped by organisation in the state, so the whole map is walked and
        // filtered.
        for (const auto& [k, u] : ctx_.state.users)
            if (u.orgId == c.param("org"))
                out.push_back(userDto(ctx_.state, u));
        return Reply::json(out);
    });
    // Registers the team route and its "/members" variant with one handler. The flag is captured
    // by value because the loop variable is gone by the time a request arrives.
    for (bool members : {false, true})
        router.add("GET", base + "/team/{team}" + (members ? "/members" : ""), A::Bearer, [this, members](const Call& c) {
            if (auto denied = requireUser(c, kAccountDenied))
                return *denied;
            // The path names no organisation, so the owner is found by searching them all. A team
            // of another organisation gives 403, an unknown id 400.
            for (const auto& [id, o] : ctx_.state.orgs)
                for (const auto& t : o.teams) {
                    if (t.id != c.param("team"))
                        continue;
                    if (auto denied = requireOrg(c, id, kAccountDenied))
                        return *denied;
                    return Reply::json(members ? json{{"team_id", t.id}, {"org_id", id}, {"members", t.members}}
                                               : teamDto(t, id, false));
                }
            return Reply::error(400, "AccountDNEError");
        });
}

// Reports the field errors together, then makes the remaining checks one at a time, so the first
// that fails decides the error name. Nothing is stored until all of them have passed.
Reply AccountService::enroll(const Call& call)
{
    const std::string& email = call.param("email");
    Schema body(call.request.body);
    // The address comes from the path but is rejected through the body's Schema, so it is reported
    // along with the body's own errors.
    if (!looksLikeEmail(email))
        body.reject("email", "value is not a valid email address", "value_error.email");
    auto password = body.text("password");
    json given = consents(body, "consents");
    auto deviceAuth = body.text("device_id_auth_token", false);
    auto orgName = body.text("org_name");
    json fullName = contactName(body, "full_name", true);
    auto lang = body.text("preferred_language", false);
    json contact = contactName(body, "acct_contact_name", false);
    json address = physicalAddress(body, "physical_address");
    auto phone = body.text("phone_number", false);
    if (!body.ok())
        return body.reply();
    if (ctx_.state.user(email))
        return Reply::error(400, "UserAlreadyExistsError");
    if (!isAccountPassword(*password))
        return Reply::error(400, "ComplexPasswordRequiredError");
    if (!given["services_agreement"].get<bool>())
        return Reply::error(400, "MissingRequiredConsentsError");
    // The device token may be left out; when it is given, any verdict but Valid stops the
    // enrolment.
    if (deviceAuth &&
        DeviceIdToken::check(ctx_.state, ctx_.clock.now(), *deviceAuth).verdict != DeviceIdToken::Verdict::Valid)
        return Reply::error(400, "InvalidDeviceIDAuthToken");

    // The organisation comes first because the user record needs its id.
    auto org = ctx_.state.addOrg(State::newId(), *orgName);
    if (!org)
        return Reply::error(500, "InternalError");
    (*org)->contactName = contact;
    (*org)->address = address;
    (*org)->phone = phone.value_or("");
    // The first user is made admin, since modifyOrganization() and the user list are open to
    // admins alone. It stays unactivated until completeActivation().
    auto user = ctx_.state.addUser({{"email", email}, {"password", *password}, {"org_id", (*org)->id},
                                    {"is_admin", true}, {"activated", false}, {"consents", given},
                                    {"full_name", fullName}, {"preferred_lang", lang.value_or("")},
                                    {"phone_number", phone.value_or("")}});
    if (!user)
        return Reply::error(500, "InternalError");
    // The lifetime is 7 * 86400 = 604800 seconds of the service's clock: a token made at second
    // 1000 expires at 605800 and is refused from that second on.
    Activation a{randomToken(), (*user)->email, (*org)->id, ctx_.clock.now() + kActivationLifetime, false};
    // The token is also the map key, which is how activate() finds the record from the path.
    ctx_.state.activations[a.token] = a;
    ctx_.mail.send({0, ctx_.clock.now(), (*user)->email, "activation", "Activate your quiven Cloud account",
                    "Follow the link to activate your account: " + ctx_.apiBase + "account/v2/qca/org/" + a.orgId +
                        "/user/activate/" + a.token,
                    {{"org_id", a.orgId}, {"token", a.token}}});
    json reply = {{"org_id", (*org)->id}, {"org_name", (*org)->name}, {"pub_keys", publicKeys(**org)},
                  {"email", (*user)->email}, {"user_id", (*user)->userId}, {"enabled", true}, {"activated", false}};
    // Optional fields that were not sent are left out of the reply rather than written as null.
    if (!address.is_null())
        reply["physical_address"] = address;
    if (!contact.is_null())
        reply["contact_name"] = contact;
    if (phone)
        reply["phone_number"] = *phone;
    return Reply::json(reply);
}

// Checks the client, the token, the password and the consent in that order. The token is spent at
// the very end, so a wrong password or a missing consent leaves the link usable for another try.
Reply AccountService::activate(const Call& call)
{
    Schema body(call.request.body);
    auto client = body.text("client_id");
    auto password = body.text("password");
    json given = consents(body, "consents");
    if (!body.ok())
        return body.reply();
    if (!ctx_.state.clients.count(*client))
        return Reply::error(400, "UnknownOAuthClientError");
    auto it = ctx_.state.activations.find(call.param("token"));
    // Unknown, used, foreign and expired tokens share one 403, the same as a wrong password below,
    // so the reply does not tell which it was.
    if (it == ctx_.state.activations.end() || it->second.used || it->second.orgId != call.param("org") ||
        it->second.expires <= ctx_.clock.now())
        return Reply::error(403, kAccountDenied);
    User* u = ctx_.state.user(it->second.email);
    if (!u || !u->password.matches(*password))
        return Reply::error(403, kAccountDenied);
    if (!given["services_agreement"].get<bool>())
        return Reply::error(400, "MissingRequiredConsentsError");
    u->consents = given;
    completeActivation(it->second, *u);
    return Reply::json({{"activated", true}});
}

// Both arguments refer to the records in the state, so the change lasts. Marking the token used
// and the user activated together is what makes a second visit to the link fail.
void AccountService::completeActivation(Activation& activation, User& user)
{
    activation.used = true;
    user.activated = true;
}

// Does the work of the link without its password and consent checks; the stored consents stay as
// enrolment left them.
std::expected<void, std::string> AccountService::activateByMail(const std::string& email)
{
    User* u = ctx_.state.user(email);
    if (!u)
        return std::unexpected("no user " + email);
    // Both addresses are folded, so the spelling given to the command need not match the stored
    // one. Used and expired tokens are skipped by the same limits as in activate().
    for (auto& [token, a] : ctx_.state.activations)
        if (State::fold(a.email) == State::fold(email) && !a.used && a.expires > ctx_.clock.now()) {
            completeActivation(a, *u);
            return {};
        }
    return std::unexpected("no open activation for " + email);
}

// A partial update: fields that are absent keep their stored value. The whole body is checked
// before the first assignment, so a request with one bad field changes nothing.
Reply AccountService::modifyOrganization(const Call& call)
{
    if (auto denied = requireAdmin(call, call.param("org"), kAccountDenied))
        return *denied;
    Schema body(call.request.body);
    auto name = body.text("org_name", false);
    json contact = contactName(body, "contact_name", false);
    json address = physicalAddress(body, "physical_address");
    auto phone = body.text("phone_number", false);
    if (!body.ok())
        return body.reply();
    Org& o = *ctx_.state.org(call.param("org"));
    if (name)
        o.name = *name;
    // Null stands for "not sent" here, so a stored contact or address can be replaced but not set
    // back to null.
    if (!contact.is_null())
        o.contactName = contact;
    if (!address.is_null())
        o.address = address;
    if (phone)
        o.phone = *phone;
    return Reply::json(organizationDto(o));
}

// Callers get their own record without being admin. For another address the admin test comes
// before the lookup, so a plain user gets the same 403 whether or not that address exists; an
// admin gets 400 for an unknown user and 403 for one of another organisation.
std::expected<User*, Reply> AccountService::namedUser(const Call& call)
{
    if (auto denied = requireUser(call, kAccountDenied))
        return std::unexpected(*denied);
    const User& me = *call.who().user;
    const std::string& email = call.param("email");
    // The caller holds a const User, so the record is fetched again from the state to return a
    // pointer that can be written through.
    if (State::fold(email) == State::fold(me.email))
        return ctx_.state.user(me.email);
    if (!me.isAdmin)
        return std::unexpected(Reply::error(403, kAccountDenied));
    User* other = ctx_.state.user(email);
    if (!other)
        return std::unexpected(Reply::error(400, "UserDNEError"));
    if (other->orgId != me.orgId)
        return std::unexpected(Reply::error(403, kAccountDenied));
    return other;
}

}  // namespace sim::cloud
