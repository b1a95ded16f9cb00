// Which organisation keys the Kelvora manager trusts, the verdict over a key list, the cache
// record of an organisation's keys and the status rule of the cloud's details, all at an
// injected instant.
#include "kelvora/KelvoraManager.h"

#include "platform/security/SecKey.h"
#include "security/Base64.h"
#include "security/Encoding.h"

#include <gtest/gtest.h>

using namespace quiven;
using namespace std::chrono;
namespace sec = platform::security;

namespace {

using Time = KelvoraManager::Time;

// 2030-01-01T00:00:00Z.
const Time k2030 = Time(seconds(1893456000));

std::string b64url(std::span<const uint8_t> bytes) { return Encoding::base64ToB64url(base64Encode(bytes)); }
std::string b64url(std::string_view text)
{
    return b64url(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A P-256 pair that signs tokens, and its JSON Web Key.
struct Signer {
    Crypto::ECDSA ec;
    Signer()
    {
        sec::SecError error;
        ec.privateKey = sec::SecKeyCreateRandomKey(
            {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom}, {sec::kSecAttrKeySizeInBits, int64_t(256)}},
            &error);
        ec.publicKey = sec::SecKeyCopyPublicKey(ec.privateKey);
    }
    PublicKeyDTO key(std::optional<std::string> exp = std::nullopt) const
    {
        std::vector<uint8_t> point = ec.exportPublicKey().value();
        return {"EC", "sig", "P-256", b64url(std::span(point).subspan(1, 32)), b64url(std::span(point).subspan(33, 32)),
                "org:acme", std::move(exp), "kguid-1", "kid-1"};
    }
    std::string token(const std::string& header = R"({"typ":"JWT","alg":"ES256"})") const
    {
        std::string input = b64url(header) + "." + b64url(std::string(R"({"projid":"p-1","exp":1893456000})"));
        auto signature = Crypto::createSignature(
            ec.privateKey, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), ec.signingAlgo);
        return input + "." + b64url(signature.value());
    }
};

PublicKeyDTO with(PublicKeyDTO key, void (*change)(PublicKeyDTO&))
{
    change(key);
    return key;
}

}  // namespace

TEST(KelvoraSigningTest, UsableKeysFollowTheTable)
{
    const Signer s;
    const Time before = k2030 - seconds(1);
    struct Row {
        const char* name;
        PublicKeyDTO key;
        Time now;
        bool usable;
    } rows[] = {
        {"plain signing key without exp", s.key(), before, true},
        {"use enc", with(s.key(), [](PublicKeyDTO& k) { k.use = "enc"; }), before, false},
        {"use SIG in capitals", with(s.key(), [](PublicKeyDTO& k) { k.use = "SIG"; }), before, false},
        {"kty RSA", with(s.key(), [](PublicKeyDTO& k) { k.kty = "RSA"; }), before, false},
        {"crv P-384", with(s.key(), [](PublicKeyDTO& k) { k.crv = "P-384"; }), before, false},
        {"exp in internet date-time, before it", s.key("2030-01-01T00:00:00Z"), before, true},
        {"exp with .500, before it", s.key("2030-01-01T00:00:00.500Z"), before, true},
        {"exp with .500, at the whole second", s.key("2030-01-01T00:00:00.500Z"), k2030, true},
        {"exp with an offset, before it", s.key("2030-01-01T01:00:00+01:00"), before, true},
        {"exp a bare date", s.key("2030-01-01"), before, false},
        {"exp not a date", s.key("soon"), before, false},
        {"exp equal to now", s.key("2030-01-01T00:00:00Z"), k2030, false},
        {"exp passed", s.key("2030-01-01T00:00:00Z"), k2030 + seconds(1), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(KelvoraManager::isUsableSigningKey(r.key, r.now), r.usable) << r.name;
        EXPECT_EQ(KelvoraManager::signingKey(r.key, r.now).has_value(), r.usable) << r.name;
    }

    // Coordinates that are no P-256 point (or no base64) give no key, even when usable.
    PublicKeyDTO offCurve = with(s.key(), [](PublicKeyDTO& k) { k.y = k.x; });
    EXPECT_TRUE(KelvoraManager::isUsableSigningKey(offCurve, before));
    EXPECT_FALSE(KelvoraManager::signingKey(offCurve, before));
    EXPECT_FALSE(KelvoraManager::signingKey(with(s.key(), [](PublicKeyDTO& k) { k.x = "*"; }), before));
}

TEST(KelvoraSigningTest, VerdictOverAKeyList)
{
    const Signer issuer, other;
    const Time now = k2030 - hours(1);
    const std::string token = issuer.token();
    const PublicKeyDTO enc = with(issuer.key(), [](PublicKeyDTO& k) { k.use = "enc"; });
    using V = KelvoraSignatureVerdict;

    EXPECT_EQ(KelvoraManager::verifyToken(token, {issuer.key()}, now), V::valid);
    EXPECT_EQ(KelvoraManager::verifyToken(token, {other.key(), issuer.key()}, now), V::valid) << "only the second";
    EXPECT_EQ(KelvoraManager::verifyToken(token, {other.key()}, now), V::invalid);
    EXPECT_EQ(KelvoraManager::verifyToken(token, {}, now), V::unverifiable);
    EXPECT_EQ(KelvoraManager::verifyToken(token, {enc}, now), V::unverifiable) << "no usable key";
    EXPECT_EQ(KelvoraManager::verifyToken(token, {issuer.key("2030-01-01T00:00:00Z")}, k2030), V::unverifiable)
        << "the issuer's key has ended";

    const std::string twoSegments = token.substr(0, token.rfind('.'));
    EXPECT_EQ(KelvoraManager::verifyToken(twoSegments, {issuer.key()}, now), V::invalid);
    // A correct ES256 signature under a header that names another algorithm is not accepted.
    EXPECT_EQ(KelvoraManager::verifyToken(issuer.token(R"({"typ":"JWT","alg":"HS256"})"), {issuer.key()}, now),
              V::invalid);
    EXPECT_EQ(KelvoraManager::verifyToken(issuer.token(R"({"typ":"JWT","alg":"none"})"), {issuer.key()}, now),
              V::invalid);
    EXPECT_EQ(KelvoraManager::verifyToken("not a token", {issuer.key()}, now), V::invalid);
}

TEST(KelvoraSigningTest, CacheRecordKeepsTheUsableKeysInOrder)
{
    const Signer a, b;
    const Time now = Time(seconds(1700000000) + milliseconds(999));
    const PublicKeyDTO rsa = with(a.key(), [](PublicKeyDTO& k) { k.kty = "RSA"; });
    OrganizationDTO org;
    org.orgId = "id-inside-the-record";
    org.pubKeys = PublicKeys{{rsa, b.key(), a.key("2030-01-01T00:00:00Z")}};

    auto record = KelvoraManager::orgPublicKeys(org, "acme", now);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->orgId, "acme");
    EXPECT_EQ(record->fetchedAt, 1700000000) << "whole seconds, fraction dropped";
    EXPECT_EQ(record->keys, (std::vector<PublicKeyDTO>{b.key(), a.key("2030-01-01T00:00:00Z")}));

    org.pubKeys = PublicKeys{{rsa}};
    EXPECT_FALSE(KelvoraManager::orgPublicKeys(org, "acme", now));
    org.pubKeys.reset();
    EXPECT_FALSE(KelvoraManager::orgPublicKeys(org, "acme", now));
}

TEST(KelvoraSigningTest, StatusRuleAndTheTokensOwnExpiry)
{
    const Time now = Time(seconds(1800000000) + milliseconds(400));
    KelvoraDetailsDTO details{"kv-1", "acme", "u:p", "u", 1700000000, 1800000000, false};
    EXPECT_TRUE(KelvoraManager::kelvoraStatus(details, now).expired) << "expires = the current whole second";
    details.expires = 1800000001;
    EXPECT_FALSE(KelvoraManager::kelvoraStatus(details, now).expired);
    details.revoked = true;
    EXPECT_TRUE(KelvoraManager::kelvoraStatus(details, now).revoked);

    const std::string token = Signer().token();  // exp 2030-01-01T00:00:00Z
    EXPECT_FALSE(KelvoraManager::tokenExpired(token, k2030 - seconds(1)));
    EXPECT_TRUE(KelvoraManager::tokenExpired(token, k2030));
    EXPECT_FALSE(KelvoraManager::tokenExpired("no token", k2030));
}
