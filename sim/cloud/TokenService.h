// The tokens of the sign-in service: ES256 under the one sign-in key (its kid in the header),
// claims sub, iss (the sign-in base address), aud (the client), iat, exp, scp, use and jti.
// Access and ID tokens live 3600 s unless the run sets another access lifetime (negative: issued
// already expired); refresh tokens 30 days and rotate: each is good for one refresh, and using it
// again is refused as InvalidRefreshTokenError (unless the run turns rotation off, and then each
// stays good until it expires).
#pragma once

#include "sim/cloud/Caller.h"
#include "sim/cloud/EsKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace sim::cloud {

class Clock;
class State;
struct Request;

class TokenService {
public:
    static constexpr int64_t kAccessLifetime = 3600;
    static constexpr int64_t kRefreshLifetime = 30 * 86400;
    // The granted scopes, written as the list the clients read.
    static constexpr const char* kScopes[] = {"openid", "renewable_grant"};

    TokenService(State& state, const Clock& clock, EsKey key);
    // The key kept from an earlier run, in place of the one made at construction.
    void setKey(EsKey key) { key_ = std::move(key); }
    // Called after every change of the refresh grants this service makes (issue, refresh).
    void setGrantsChanged(std::function<void()> changed) { grantsChanged_ = std::move(changed); }
    void setIssuer(std::string issuer) { issuer_ = std::move(issuer); }
    // The lifetime of the access and ID tokens issued from now on, in seconds.
    void setAccessLifetime(int64_t seconds) { accessLifetime_ = seconds; }
    int64_t accessLifetime() const { return accessLifetime_; }
    // Whether a refresh token is spent by its use (the default).
    void setRotateRefresh(bool rotate) { rotateRefresh_ = rotate; }
    bool rotateRefresh() const { return rotateRefresh_; }
    const std::string& issuer() const { return issuer_; }

    // The token reply {access_token, refresh_token, id_token, token_type, expires_in} for the
    // subject ("qca_..." or "qcsn_...") and client.
    nlohmann::json issue(const std::string& sub, const std::string& clientId);
    // The next token reply for a refresh token, or the refusal: its status and error name.
    struct Refusal {
        int status;
        std::string errorClass;
    };
    std::expected<nlohmann::json, Refusal> refresh(const std::string& refreshToken, const std::string& clientId);
    // The caller of an API request by its "Authorization: Bearer" access token, or the detail
    // text of the 401 answer.
    std::expected<Caller, std::string> caller(const Request& request);
    // {"keys": [the sign-in key]}.
    nlohmann::json verificationKeys() const;

private:
    std::string sign(const std::string& sub, const std::string& clientId, const char* use, int64_t lifetime,
                     const std::string& jti);

    State& state_;
    const Clock& clock_;
    EsKey key_;
    std::string issuer_;
    int64_t accessLifetime_ = kAccessLifetime;
    bool rotateRefresh_ = true;
    std::function<void()> grantsChanged_;
};

}  // namespace sim::cloud
