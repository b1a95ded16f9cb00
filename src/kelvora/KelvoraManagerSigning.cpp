// The pure part of the signature verdict: which organisation keys are usable, the verdict over a
// key list, the cache record of an organisation's keys and the status rule of the details.
#include "kelvora/KelvoraManager.h"

#include "security/Encoding.h"
#include "security/JWT.h"
#include "security/Rfc3339.h"

namespace quiven {
namespace {

int64_t wholeSeconds(KelvoraManager::Time t)
{
    // Towards zero, as the cache and the status rule count.
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

bool KelvoraManager::isUsableSigningKey(const PublicKeyDTO& key, Time now)
{
    if (key.use != "sig" || key.kty != "EC" || key.crv != "P-256")
        return false;
    if (!key.exp)
        return true;
    // Internet date-time with or without fractional seconds; a bare date or anything else is
    // never usable.
    std::optional<Date> exp = fromRfc3339(*key.exp);
    if (!exp)
        return false;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(*exp) > now;
}

std::optional<Crypto::ECDSA> KelvoraManager::signingKey(const PublicKeyDTO& key, Time now)
{
    if (!isUsableSigningKey(key, now))
        return std::nullopt;
    auto ec = Crypto::ECDSA::withCoordinates(Encoding::b64urlToBase64(key.x), Encoding::b64urlToBase64(key.y));
    if (!ec)
        return std::nullopt;
    return *ec;
}

KelvoraSignatureVerdict KelvoraManager::verifyToken(std::string_view token, const std::vector<PublicKeyDTO>& keys,
                                                    Time now)
{
    std::vector<Crypto::ECDSA> usable;
    for (const PublicKeyDTO& key : keys)
        if (auto ec = signingKey(key, now))
            usable.push_back(*ec);
    if (usable.empty())
        return KelvoraSignatureVerdict::unverifiable;
    for (const Crypto::ECDSA& ec : usable)
        // Three segments, "alg" ES256 and a raw r || s signature of the first two: the decoder
        // refuses anything else, so a token cannot pick its own algorithm.
        if (JWT::decode(token, ec, true))
            return KelvoraSignatureVerdict::valid;
    return KelvoraSignatureVerdict::invalid;
}

std::optional<OrgPublicKeys> KelvoraManager::orgPublicKeys(const OrganizationDTO& organization,
                                                           const std::string& orgId, Time now)
{
    OrgPublicKeys record{orgId, wholeSeconds(now), {}};
    if (organization.pubKeys)
        for (const PublicKeyDTO& key : organization.pubKeys->keys)
            if (isUsableSigningKey(key, now))
                record.keys.push_back(key);
    if (record.keys.empty())
        return std::nullopt;
    return record;
}

ProjectSecurityState::CloudStatus KelvoraManager::kelvoraStatus(const KelvoraDetailsDTO& details, Time now)
{
    return {details.revoked, wholeSeconds(now) >= details.expires};
}

bool KelvoraManager::tokenExpired(std::string_view token, Time now)
{
    auto decoded = JWT::decode(token, std::nullopt, false);
    if (!decoded || !decoded->claims.exp)
        return false;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(*decoded->claims.exp) <= now;
}

}  // namespace quiven
