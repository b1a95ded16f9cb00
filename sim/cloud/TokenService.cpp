/*
 * Issues signed tokens, exchanges refresh tokens for new ones, and turns a request's bearer token
 * into a Caller. issue stores a RefreshGrant in the shared State under the jti of the refresh
 * token, and refresh needs that grant as well as a valid signature. Access tokens leave no such
 * record: caller judges them by signature, use, expiry and subject. The same key signs and
 * verifies, so after setKey puts in a different key, tokens signed with the earlier one are
 * refused.
 */
#include "sim/cloud/TokenService.h"

#include "sim/cloud/Clock.h"
#include "sim/cloud/Jwt.h"
#include "sim/cloud/Request.h"
#include "sim/cloud/State.h"

namespace sim::cloud {

using nlohmann::json;

namespace {

// A subject that still stands for someone the service knows: a user who can sign in, or a device.
bool subjectKnown(State& state, const std::string& sub)
{
    // The prefix is five characters long, so "qcsn_ab12" looks up the device "ab12".
    if (sub.rfind("qcsn_", 0) == 0)
        return state.device(sub.substr(5)) != nullptr;
    const User* u = state.userBySub(sub);
    return u && u->enabled && u->activated;
}

}  // namespace

TokenService::TokenService(State& state, const Clock& clock, EsKey key)
    : state_(state), clock_(clock), key_(std::move(key))
{
}

std::string TokenService::sign(const std::string& sub, const std::string& clientId, const char* use,
                               int64_t lifetime, const std::string& jti)
{
    int64_t now = clock_.now();
    // With now at 1000 and a lifetime of 3600, exp is 4600; a negative lifetime puts exp in the
    // past. The "use" claim is what keeps a refresh token from passing as an access token, and the
    // reverse.
    json claims = {{"iss", issuer_}, {"sub", sub}, {"aud", clientId}, {"iat", now}, {"exp", now + lifetime},
                   {"scp", json::array({kScopes[0], kScopes[1]})}, {"use", use}, {"jti", jti}};
    // Only a user's ID token carries the address; a device subject matches no user and gets none.
    if (const User* u = state_.userBySub(sub); u && std::string(use) == "id")
        claims["email"] = u->email;
    return key_.sign({{"typ", "JWT"}}, claims).value_or("");
}

json TokenService::issue(const std::string& sub, const std::string& clientId)
{
    // The grant and the refresh token share one jti, which is how refresh finds its way back from
    // the token to the grant.
    RefreshGrant grant{State::newId(), sub, clientId, clock_.now() + kRefreshLifetime, false};
    std::string refresh = sign(sub, clientId, "refresh", kRefreshLifetime, grant.jti);
    state_.grants[grant.jti] = grant;
    if (grantsChanged_)
        grantsChanged_();
    return {{"access_token", sign(sub, clientId, "access", accessLifetime_, State::newId())},
            {"refresh_token", refresh},
            {"id_token", sign(sub, clientId, "id", accessLifetime_, State::newId())},
            {"token_type", "Bearer"},
            {"expires_in", accessLifetime_}};
}

std::expected<json, TokenService::Refusal> TokenService::refresh(const std::string& refreshToken, const std::string& clientId)
{
    auto jwt = Jwt::parse(refreshToken);
    // The signature is checked before any claim is read, so the claims used below are ones this
    // key signed.
    if (!jwt || !jwt->verifiedBy(key_.xBytes(), key_.yBytes()) || jwt->text("use") != "refresh")
        return std::unexpected(Refusal{400, "InvalidRefreshTokenError"});
    auto it = state_.grants.find(jwt->text("jti").value_or(""));
    if (it == state_.grants.end() || it->second.clientId != clientId)
        return std::unexpected(Refusal{400, "InvalidRefreshTokenError"});
    RefreshGrant& grant = it->second;
    // Expiry is read from the stored grant, not from the token's exp; a grant that ends exactly
    // now has already expired.
    if (grant.expires <= clock_.now())
        return std::unexpected(Refusal{400, "ExpiredRefreshTokenError"});
    // A grant used before is forbidden rather than malformed: someone holds a copy of it.
    if (grant.used)
        return std::unexpected(Refusal{403, "InvalidRefreshTokenError"});
    // The user may have been disabled, or the device removed, since the grant was made.
    if (!subjectKnown(state_, grant.sub))
        return std::unexpected(Refusal{400, "InvalidRefreshTokenError"});
    // Marked before issue runs, because issue calls grantsChanged_: that one call then covers both
    // the spent grant and its successor. With rotation off the grant stays unused.
    grant.used = rotateRefresh_;
    return issue(grant.sub, clientId);
}

std::expected<Caller, std::string> TokenService::caller(const Request& request)
{
    auto header = request.header("authorization");
    const std::string prefix = "Bearer ";
    // The scheme is compared with its exact case, and "Bearer " with nothing after it is refused
    // like a missing header.
    if (!header || header->compare(0, prefix.size(), prefix) != 0 || header->size() == prefix.size())
        return std::unexpected("Not authenticated");
    auto jwt = Jwt::parse(header->substr(prefix.size()));
    if (!jwt || !jwt->verifiedBy(key_.xBytes(), key_.yBytes()) || jwt->text("use") != "access")
        return std::unexpected("Could not validate credentials");
    // A token without exp counts as 0 and so is treated as expired.
    if (jwt->integer("exp").value_or(0) <= clock_.now())
        return std::unexpected("Token has expired");
    Caller c;
    c.sub = jwt->text("sub").value_or("");
    if (c.sub.rfind("qcsn_", 0) == 0) {
        c.kind = Caller::Kind::Device;
        c.fguid = c.sub.substr(5);
        if (!state_.device(c.fguid))
            return std::unexpected("Could not validate credentials");
        return c;
    }
    c.user = state_.userBySub(c.sub);
    if (!c.user || !c.user->enabled)
        return std::unexpected("Could not validate credentials");
    return c;
}

json TokenService::verificationKeys() const
{
    json k = key_.jwk();
    return {{"keys", json::array({k})}};
}

}  // namespace sim::cloud
