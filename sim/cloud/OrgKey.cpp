/*
 * Keeps a key's real state apart from what is published about it: the setters record an expiry,
 * spoiled coordinates or replaced members, and published() lays these over the plain JWK. usable()
 * reads the same overrides and expiry, so a change to either affects signing as well as
 * publishing. view() adds a mark for spoiled coordinates, which usable() leaves out.
 */
#include "sim/cloud/OrgKey.h"

#include "sim/cloud/Base64Url.h"

#include <QDateTime>

namespace sim::cloud {

void OrgKey::expireAt(int64_t at, ExpForm form)
{
    expiresAt_ = at;
    QDateTime t = QDateTime::fromSecsSinceEpoch(at, Qt::UTC);
    switch (form) {
    case ExpForm::plain:
        expText_ = t.toString("yyyy-MM-ddTHH:mm:ssZ").toStdString();
        break;
    case ExpForm::fraction:
        expText_ = t.toString("yyyy-MM-ddTHH:mm:ss.500Z").toStdString();
        break;
    // Only the text is cut to the day: for at = 90000 it reads 1970-01-02, while current() still
    // ends the key at second 90000.
    case ExpForm::date:
        expText_ = t.toString("yyyy-MM-dd").toStdString();
        break;
    }
}

void OrgKey::clearExpiry()
{
    expiresAt_.reset();
    expText_.clear();
}

bool OrgKey::spoil(Spoil how)
{
    spoiled_ = how;
    if (how == Spoil::other) {
        auto other = EsKey::generate("spoiled");
        if (!other)
            return false;
        spoiledX_ = other->x();
        spoiledY_ = other->y();
    } else if (how == Spoil::offCurve) {
        std::vector<uint8_t> y = yBytes();
        y.back() ^= 0x01;  // the point no longer lies on the curve
        spoiledX_ = x();
        spoiledY_ = base64url(y);
    }
    return true;
}

bool OrgKey::usable(int64_t now) const
{
    const nlohmann::json fit = {{"use", "sig"}, {"kty", "EC"}, {"crv", "P-256"}};
    for (const auto& [member, value] : fit.items())
        if (overrides_.contains(member) && overrides_[member] != value)
            return false;
    return current(now);
}

nlohmann::json OrgKey::published(const std::string& orgId) const
{
    nlohmann::json j = jwk();
    j["iss"] = "org:" + orgId;
    if (!expText_.empty())
        j["exp"] = expText_;
    if (spoiled_ != Spoil::none) {
        j["x"] = spoiledX_;
        j["y"] = spoiledY_;
    }
    // Overrides go in last, so they win over every member set above.
    j.update(overrides_);
    return j;
}

nlohmann::json OrgKey::view(const std::string& orgId) const
{
    nlohmann::json j = published(orgId);
    if (spoiled_ != Spoil::none)
        j["spoiled"] = spoiled_ == Spoil::other ? "other" : "off-curve";
    return j;
}

}  // namespace sim::cloud
