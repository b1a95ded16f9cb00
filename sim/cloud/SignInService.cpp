/*
 * Answers the sign-in routes, all of them open, since the caller has no token yet. authorize()
 * checks the request's form first, then takes either a device's signed token or a user's name and
 * password, and has the token service issue tokens for that subject and client. token() trades a
 * refresh token for new ones, and resetPassword() sends a mail. These three accept only clients
 * listed in the shared state.
 */
#include "sim/cloud/SignInService.h"

#include "sim/cloud/Clock.h"
#include "sim/cloud/DeviceIdToken.h"
#include "sim/cloud/MailOutbox.h"
#include "sim/cloud/State.h"
#include "sim/cloud/TokenService.h"

#include <QString>
#include <QUrlQuery>

#include <algorithm>
#include <set>
#include <sstream>

namespace sim::cloud {

namespace {

// A set makes order, repeats and extra blanks irrelevant: "token id_token" equals "id_token
// token".
std::set<std::string> words(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

// The pairs of an application/x-www-form-urlencoded body ("+" is a blank there).
std::map<std::string, std::string> form(std::string body)
{
    // Must happen before the percent-decoding, or an encoded plus would be lost too: "a+b%2Bc"
    // becomes "a b%2Bc" here and "a b+c" once decoded.
    std::replace(body.begin(), body.end(), '+', ' ');
    std::map<std::string, std::string> out;
    // emplace() keeps the first value when a key is repeated.
    for (const auto& [k, v] : QUrlQuery(QString::fromStdString(body)).queryItems(QUrl::FullyDecoded))
        out.emplace(k.toStdString(), v.toStdString());
    return out;
}

}  // namespace

void SignInService::install(Router& router)
{
    using A = Router::Access;
    router.add("GET", "/v1/oidc/authorize", A::Open, [this](const Call& c) { return authorize(c); });
    router.add("POST", "/v1/oidc/token", A::Open, [this](const Call& c) { return token(c); });
    router.add("GET", "/v1/oidc/verification_keys", A::Open, [this](const Call&) {
        Reply r = Reply::json(ctx_.tokens.verificationKeys());
        r.contentType = "application/jwk-set+json; charset=utf-8";
        return r;
    });
    router.add("GET", "/v1/util/reset_password/{email}", A::Open, [this](const Call& c) { return resetPassword(c); });
}

Reply SignInService::authorize(const Call& call)
{
    const Request& q = call.request;
    if (!words(q.queryValue("scope").value_or("")).count("openid"))
        return Reply::error(400, "InvalidScopeListError");
    std::string client = q.queryValue("client_id").value_or("");
    if (!ctx_.state.clients.count(client))
        return Reply::error(400, "UnknownOAuthClientError");
    // Only the direct flow exists here: tokens in the answer, no code and no redirect.
    if (words(q.queryValue("response_type").value_or("")) != std::set<std::string>{"id_token", "token"})
        return Reply::error(400, "InvalidResponseTypeAuthCombinationError");
    auto deviceToken = q.queryValue("device_id_token");
    auto username = q.queryValue("qca_username");
    auto password = q.queryValue("qca_password");
    // One stray user field beside a device token is enough to refuse, so it is never ambiguous who
    // is signing in.
    if (deviceToken && (username || password))
        return Reply::error(400, "InvalidDirectAuthCombinationError");
    if (deviceToken) {
        auto checked = DeviceIdToken::check(ctx_.state, ctx_.clock.now(), *deviceToken);
        if (checked.verdict == DeviceIdToken::Verdict::Expired)
            return Reply::error(403, "ExpiredDeviceIDTokenError");
        // Expiry has its own error above; every other failed verdict ends here with the same one.
        if (checked.verdict != DeviceIdToken::Verdict::Valid)
            return Reply::error(403, "InvalidDeviceIDTokenError");
        // The prefix marks the subject as a device, while a user's tokens carry the user's sub().
        return Reply::json(ctx_.tokens.issue("qcsn_" + checked.fguid, client));
    }
    if (username && !password)
        return Reply::error(400, "QuivenCloudAccountPasswordMissing");
    if (!username && !password)
        return Reply::error(400, "RedirectURIRequired");
    // A password without a user name gets this far and ends as 401, because no user is looked up.
    const User* u = username ? ctx_.state.user(*username) : nullptr;
    // An unknown user, a wrong password and an account not activated or disabled give one answer.
    // The null test must stay first: a found user implies a user name, and a name without a
    // password has returned above, so *password is set when it is read.
    if (!u || !u->password.matches(*password) || !u->activated || !u->enabled)
        return Reply::error(401, "InvalidQuivenCloudAccount");
    return Reply::json(ctx_.tokens.issue(u->sub(), client));
}

Reply SignInService::token(const Call& call)
{
    // Looking up a missing field with [] yields an empty string, so a body without grant_type is
    // refused as an unknown grant type.
    auto f = form(call.request.body);
    std::string client = f.count("client_id") ? f["client_id"] : "";
    if (!ctx_.state.clients.count(client))
        return Reply::error(400, "UnknownOAuthClientError");
    if (f["grant_type"] != "refresh_token")
        return Reply::error(400, "UnknownGrantTypeError");
    // The client goes along with the token, and the token service picks the status and error class
    // of a refusal.
    auto next = ctx_.tokens.refresh(f["refresh_token"], client);
    if (!next)
        return Reply::error(next.error().status, next.error().errorClass);
    return Reply::json(*next);
}

Reply SignInService::resetPassword(const Call& call)
{
    if (!ctx_.state.clients.count(call.request.queryValue("client_id").value_or("")))
        return Reply::error(400, "UnknownOAuthClientError");
    // Known or not, the answer is the same, so the call tells nobody which addresses have accounts.
    if (const User* u = ctx_.state.user(call.param("email")))
        ctx_.mail.send({0, ctx_.clock.now(), u->email, "reset", "Reset your quiven Cloud password",
                        "A new password was asked for the quiven Cloud account of " + u->email + ".",
                        nlohmann::json::object()});
    return Reply::json(nlohmann::json::object());
}

}  // namespace sim::cloud
