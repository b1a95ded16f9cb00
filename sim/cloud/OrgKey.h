// One signing key of an organisation: the pair that signs its Kelvoras (the private half stays
// here) and how the service publishes it, which the switches change: an end ("exp") in one of
// three text forms, coordinates that are spoiled (another key's, or a point off the curve), and
// members of the published JSON Web Key replaced (use, kty, crv).
#pragma once

#include "sim/cloud/EsKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace sim::cloud {

class OrgKey : public EsKey {
public:
    enum class ExpForm { plain, fraction, date };  // "…T…Z", "…T….500Z", "YYYY-MM-DD"
    enum class Spoil { none, other, offCurve };

    explicit OrgKey(EsKey key) : EsKey(std::move(key)) {}

    // The key ends at `at` (seconds of the service's clock), published in the given form.
    void expireAt(int64_t at, ExpForm form);
    void clearExpiry();
    // Published with coordinates that do not verify what it signs.
    bool spoil(Spoil how);
    // Members of the published key that replace the real ones ("use", "kty", "crv").
    void overridePublished(const nlohmann::json& members) { overrides_.update(members); }

    // Not ended at `now`: no end, or an end later than now.
    bool current(int64_t now) const { return !expiresAt_ || *expiresAt_ > now; }
    // What a client may verify Kelvoras with, so what signs them: published as "sig", "EC",
    // "P-256" and not ended at `now`. Spoiled coordinates do not count: the client cannot tell.
    bool usable(int64_t now) const;
    // {kty, use, crv, x, y, kid, kguid, iss: "org:" + org id, exp when it has an end}.
    nlohmann::json published(const std::string& orgId) const;
    // What `state` shows of the key: the published form, with "spoiled" when it is.
    nlohmann::json view(const std::string& orgId) const;

private:
    std::optional<int64_t> expiresAt_;
    std::string expText_;
    Spoil spoiled_ = Spoil::none;
    std::string spoiledX_, spoiledY_;
    nlohmann::json overrides_ = nlohmann::json::object();
};

}  // namespace sim::cloud
