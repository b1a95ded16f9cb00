/*
 * Exercises the ECDSA layer on P-256 from digests and key forms through signing and verifying to
 * the stored key pairs. Keys come from randomKey or the labelled keychain lookup, leave as raw
 * bytes, and are rebuilt from those bytes or from base64 coordinates. Signatures travel as 64 raw
 * bytes, r then s, and turn into DER only for exchange with other tools such as the openssl
 * command line. The fixtures based on KeychainSandbox serve the cases that need files or keychain
 * items.
 */
#include "security/Base64.h"
#include "security/CryptoECDSA.h"
#include "security/EcdsaSignature.h"
#include "security/Encoding.h"

#include "platform/security/KeychainSandbox.h"
#include "security/SecurityTestSupport.h"
#include "platform/security/SecKey.h"

#include <cstdlib>

#include <fmt/format.h>

using namespace quiven;
namespace sec = platform::security;

namespace {

// Message variant: signing and verifying take the message itself and hash it with SHA-256, so the
// tests must not pass a digest.
constexpr auto kAlgo = sec::kSecKeyAlgorithmECDSASignatureMessageX962SHA256;

// Makes a fresh key for each call, so two calls give unrelated pairs. The size is a parameter
// because one test needs a 384-bit key to be turned away.
sec::SecKeyRef randomKey(int bits = 256)
{
    sec::SecError error;
    auto key = sec::SecKeyCreateRandomKey(
        {{sec::kSecAttrKeyType, sec::kSecAttrKeyTypeECSECPrimeRandom}, {sec::kSecAttrKeySizeInBits, int64_t(bits)}},
        &error);
    // A failure is recorded but the null key is still returned, so the caller goes on.
    EXPECT_TRUE(key) << error.description;
    return key;
}

std::vector<uint8_t> bytesOf(std::string_view s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

TEST(CryptoTest, DigestsAndHexText)
{
    // The digest of no bytes at all is a defined value, so empty input has to work and is no
    // error.
    EXPECT_EQ(hexOf(Crypto::Digest(Crypto::Hash::sha256).compute({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::hashStr(bytesOf("abc"), Crypto::Hash::sha256).value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::keySize(Crypto::Curve::p256), 256u);
    EXPECT_EQ(Crypto::digestSize(Crypto::Hash::sha256), 32u);
}

TEST(CryptoTest, KeysTravelInTheirExternalForms)
{
    auto privateKey = randomKey();
    auto priv = sec::SecKeyCopyExternalRepresentation(privateKey, nullptr).value();
    auto pub = sec::SecKeyCopyExternalRepresentation(sec::SecKeyCopyPublicKey(privateKey), nullptr).value();
    // The public form is one marker byte plus two 32-byte coordinates, 1 + 32 + 32 = 65. The
    // private form appends the 32-byte scalar, 65 + 32 = 97.
    ASSERT_EQ(pub.size(), 65u);
    ASSERT_EQ(priv.size(), 97u);
    EXPECT_EQ(pub[0], 0x04);
    // The private form starts with the whole public form; the slices at offset 65 further down
    // depend on this.
    EXPECT_TRUE(std::equal(pub.begin(), pub.end(), priv.begin()));

    auto holder = Crypto::ECDSA::withKeys(pub, std::span<const uint8_t>(priv), Crypto::Hash::sha256,
                                          Crypto::Curve::p256, kAlgo);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->exportPublicKey().value(), pub);
    auto signature = Crypto::createSignature(holder->privateKey, bytesOf("message"), kAlgo);
    ASSERT_TRUE(signature);
    // Two 32-byte numbers side by side, not DER, whose length would vary.
    EXPECT_EQ(signature->size(), 64u);
    EXPECT_TRUE(Crypto::verifySignature(holder->publicKey, bytesOf("message"), *signature, kAlgo).value());

    // Coordinates as base64: the export is 0x04 || X || Y again.
    std::span<const uint8_t> x(pub.data() + 1, 32), y(pub.data() + 33, 32);
    auto fromXY = Crypto::ECDSA::withCoordinates(base64Encode(x), base64Encode(y));
    ASSERT_TRUE(fromXY);
    // Coordinates describe only the public point, so such a holder can verify but not sign.
    EXPECT_FALSE(fromXY->privateKey);
    EXPECT_EQ(fromXY->exportPublicKey().value(), pub);
    EXPECT_TRUE(Crypto::verifySignature(fromXY->publicKey, bytesOf("message"), *signature, kAlgo).value());

    // A private form whose scalar does not belong to its point is refused.
    auto other = sec::SecKeyCopyExternalRepresentation(randomKey(), nullptr).value();
    // Bytes 0 to 64 keep the first key's point and bytes 65 to 96 take the second key's scalar.
    // The length stays right at 97, so only the mismatch can cause the refusal.
    std::vector<uint8_t> mixed(priv.begin(), priv.begin() + 65);
    mixed.insert(mixed.end(), other.begin() + 65, other.end());
    EXPECT_FALSE(Crypto::ECDSA::withKeys(pub, std::span<const uint8_t>(mixed), Crypto::Hash::sha256,
                                         Crypto::Curve::p256, kAlgo));
}

TEST(CryptoTest, BadCoordinatesAndPointsAreRefused)
{
    auto pub = sec::SecKeyCopyExternalRepresentation(sec::SecKeyCopyPublicKey(randomKey()), nullptr).value();
    std::span<const uint8_t> x(pub.data() + 1, 32), y(pub.data() + 33, 32);
    std::vector<uint8_t> offCurve(y.begin(), y.end());
    // A given x has at most two matching y values, so flipping the lowest bit of y in practice
    // leaves a point that is not on the curve.
    offCurve[31] ^= 0x01;
    // 32 bytes encode to 44 characters ending in one '='; the URL form drops that sign and has 43.
    std::string url = Encoding::base64ToB64url(base64Encode(x));
    // Each row spoils one thing: a coordinate of 31 bytes, a point off the curve, text outside the
    // strict base64 alphabet or padding, or nothing given at all.
    struct Row {
        std::string x, y;
    } rows[] = {
        {base64Encode(x.first(31)), base64Encode(y)},
        {base64Encode(x), base64Encode(offCurve)},
        {"not base64!", base64Encode(y)},
        {url, base64Encode(y)},  // unpadded base64url text
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA-_8=", base64Encode(y)},  // base64url alphabet, padded
        {"", ""},
    };
    for (const Row& row : rows) {
        auto holder = Crypto::ECDSA::withCoordinates(row.x, row.y);
        // Has to stop the test here, since reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(holder) << row.x;
        EXPECT_EQ(holder.error().kind(), CryptoError::Case::secInternalError);
    }
    std::vector<uint8_t> bad(pub);
    // Index 64 is the last byte of Y (1 + 32 + 31), so the length and the 0x04 marker stay valid
    // and the point itself must be checked.
    bad[64] ^= 0x01;
    EXPECT_FALSE(Crypto::ECDSA::withKeys(bad, std::nullopt, Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo));
}

TEST(CryptoTest, SigningAndVerifyingFailures)
{
    auto message = bytesOf("m");
    EXPECT_EQ(Crypto::createSignature(nullptr, message, kAlgo).error(), CryptoError::missingPrivateKey());
    // The algorithm is a supported one here; the 384-bit key alone is the reason for the refusal.
    EXPECT_EQ(Crypto::createSignature(randomKey(384), message, kAlgo).error(), CryptoError::keyLengthNotSupported());
    // This key is acceptable, so the next error can only come from the RSA algorithm.
    auto key = randomKey();
    EXPECT_EQ(Crypto::createSignature(key, message, sec::kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA256).error(),
              CryptoError::algoNotSupported());

    auto publicKey = sec::SecKeyCopyPublicKey(key);
    auto signature = Crypto::createSignature(key, message, kAlgo).value();
    EXPECT_EQ(Crypto::verifySignature(nullptr, message, signature, kAlgo).error(), CryptoError::missingPublicKey());
    // One byte short of 64 is reported as a length error of its own, apart from a signature that
    // does not match.
    EXPECT_EQ(Crypto::verifySignature(publicKey, message, std::span(signature).first(63), kAlgo).error(),
              CryptoError::invalidSigLength());
    // A mismatch arrives as an error and not as the value false, so a caller has to look at the
    // error branch to learn of it.
    auto mismatch = Crypto::verifySignature(publicKey, bytesOf("other"), signature, kAlgo);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind(), CryptoError::Case::secInternalError);
    auto otherKey = Crypto::verifySignature(sec::SecKeyCopyPublicKey(randomKey()), message, signature, kAlgo);
    ASSERT_FALSE(otherKey);
    EXPECT_EQ(otherKey.error().kind(), CryptoError::Case::secInternalError);

    // Without a detail text the description ends in "unknown" and is never left open after the
    // colon.
    EXPECT_EQ(CryptoError::secInternalError(std::nullopt).localizedDescription(),
              "Security framework internal error: unknown");
    EXPECT_EQ(CryptoError::secInternalError("boom").localizedDescription(), "Security framework internal error: boom");
    EXPECT_EQ(CryptoError::keyLengthNotSupported().code(), "CRYPTO_KEY_NOT_SUPPORTED");
}

TEST(CryptoTest, RawAndDerFormsOfSmallAndLargeNumbers)
{
    // DER INTEGERs are signed and as short as possible. Leading zero bytes are dropped, so r = 1
    // shrinks from 32 bytes to 1, while a first byte of 0x80 would read as negative and gets a
    // zero in front, making 33.
    struct Row {
        uint8_t rFirst, rLast;
        size_t rDerLength;  // length of r's INTEGER content
    } rows[] = {
        {0x00, 0x01, 1},   // r = 1
        {0x80, 0x01, 33},  // top bit set: a leading zero byte
        {0x7f, 0x01, 32},
    };
    for (const Row& row : rows) {
        // Bytes 0 to 31 hold r and bytes 32 to 63 hold s, most significant byte first. The same s
        // is used for each row, so only r changes the result.
        std::vector<uint8_t> raw(64, 0);
        raw[0] = row.rFirst;
        raw[31] = row.rLast;
        raw[32] = 0x01;
        raw[63] = 0x02;
        auto der = EcdsaSignature::rawToDer(raw);
        ASSERT_TRUE(der);
        // Byte 0 is the SEQUENCE tag and byte 1 its length. The content is at most 2 + 33 + 2 + 32
        // = 69 bytes here, below 128, so the length fits one byte and r's tag sits at index 2.
        ASSERT_EQ((*der)[2], 0x02);
        EXPECT_EQ((*der)[3], row.rDerLength);
        // The way back must restore what DER dropped: the one-byte r = 1 is filled up with 31
        // zeros, and the extra zero before 0x80 goes away.
        EXPECT_EQ(EcdsaSignature::derToRaw(*der).value(), raw);
    }
    // The first input is a SEQUENCE without its two numbers, the second does not start with a
    // SEQUENCE at all.
    EXPECT_EQ(EcdsaSignature::derToRaw(std::vector<uint8_t>{0x30, 0x00}).error(), CryptoError::invalidDerSig());
    EXPECT_EQ(EcdsaSignature::derToRaw(std::vector<uint8_t>{0x01, 0x02, 0x03}).error(), CryptoError::invalidDerSig());

    // Many signatures: every one 64 bytes, however long its DER numbers were.
    auto key = randomKey();
    auto pub = sec::SecKeyCopyPublicKey(key);
    // About half of all random r and s values have the top bit set and a few start with zero
    // bytes, so 64 signatures cover differing DER lengths that a single one could miss.
    for (int i = 0; i < 64; ++i) {
        auto message = bytesOf(fmt::format("message {}", i));
        auto signature = Crypto::createSignature(key, message, kAlgo).value();
        ASSERT_EQ(signature.size(), 64u);
        ASSERT_TRUE(Crypto::verifySignature(pub, message, signature, kAlgo));
    }
}

class CryptoOpenSSLTest : public KeychainSandbox {};

// Our encodings checked against the openssl command line, both ways.
TEST_F(CryptoOpenSSLTest, SignaturesAgreeWithTheOpenSSLCommandLine)
{
    auto key = randomKey();
    auto priv = sec::SecKeyCopyExternalRepresentation(key, nullptr).value();
    std::vector<uint8_t> pub(priv.begin(), priv.begin() + 65);
    const std::string message = "the signing input";

    // SubjectPublicKeyInfo and SEC 1 ECPrivateKey structures for P-256, written out by hand.
    std::vector<uint8_t> spki = *Encoding::hexStringToBytes(
        "3059301306072a8648ce3d020106082a8648ce3d030107034200");
    // The header announces 0x59 = 89 bytes: 21 for the algorithm, 3 for the bit string's start and
    // these 65 for the point.
    spki.insert(spki.end(), pub.begin(), pub.end());
    std::vector<uint8_t> sec1 = *Encoding::hexStringToBytes("30770201010420");
    // From offset 65 on the private form holds the bare scalar, the 32 bytes announced by 0x20
    // above.
    sec1.insert(sec1.end(), priv.begin() + 65, priv.end());
    // The tagged curve name and the start of the tagged public key. With the scalar part the
    // lengths add up to 37 + 17 + 65 = 119, which is the 0x77 in the first header.
    auto tail = *Encoding::hexStringToBytes("a00a06082a8648ce3d030107a144034200");
    sec1.insert(sec1.end(), tail.begin(), tail.end());
    sec1.insert(sec1.end(), pub.begin(), pub.end());

    auto raw = Crypto::createSignature(key, bytesOf(message), kAlgo).value();
    // openssl reads and writes signatures as DER, so ours is converted before it goes to the file.
    auto der = EcdsaSignature::rawToDer(raw).value();
    writeFile(dir().parent_path() / "pub.der", std::string(spki.begin(), spki.end()));
    writeFile(dir().parent_path() / "key.der", std::string(sec1.begin(), sec1.end()));
    writeFile(dir().parent_path() / "msg.bin", message);
    writeFile(dir().parent_path() / "sig.der", std::string(der.begin(), der.end()));
    std::string d = dir().parent_path().string();
    // Both output streams go to a file, so a failing run can show what openssl said.
    std::string verify = fmt::format("openssl dgst -sha256 -verify {0}/pub.der -keyform DER -signature {0}/sig.der "
                                     "{0}/msg.bin > {0}/verify.out 2>&1",
                                     d);
    ASSERT_EQ(std::system(verify.c_str()), 0) << readFile(d + "/verify.out");
    EXPECT_NE(readFile(d + "/verify.out").find("Verified OK"), std::string::npos);

    // The other direction: openssl signs with our key, then our code converts and verifies its DER
    // signature. Only the error stream is redirected, because the signature goes to its own file.
    std::string sign = fmt::format("openssl dgst -sha256 -sign {0}/key.der -keyform DER -out {0}/theirs.der "
                                   "{0}/msg.bin 2> {0}/sign.err",
                                   d);
    ASSERT_EQ(std::system(sign.c_str()), 0) << readFile(d + "/sign.err");
    std::string theirs = readFile(d + "/theirs.der");
    auto theirRaw = EcdsaSignature::derToRaw(std::vector<uint8_t>(theirs.begin(), theirs.end()));
    ASSERT_TRUE(theirRaw);
    EXPECT_TRUE(Crypto::verifySignature(sec::SecKeyCopyPublicKey(key), bytesOf(message), *theirRaw, kAlgo).value());
}

class CryptoLabelTest : public KeychainSandbox {
protected:
    // Counts the stored keys under one application tag. Asking for all matches makes the result an
    // array, and any status other than success counts as 0, so a failed search looks the same as
    // no item.
    int keyItems(const std::string& tag)
    {
        sec::Value result;
        sec::OSStatus status = sec::SecItemCopyMatching({{sec::kSecClass, sec::kSecClassKey},
                                                         {sec::kSecAttrApplicationTag, tag},
                                                         {sec::kSecMatchLimit, sec::kSecMatchLimitAll},
                                                         {sec::kSecReturnAttributes, true}},
                                                        &result);
        return status == sec::errSecSuccess ? int(result.asArray()->size()) : 0;
    }
};

TEST_F(CryptoLabelTest, PairIsMadeOnceAndFoundAgain)
{
    auto first = Crypto::ECDSA::withLabel("project-1", Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo);
    ASSERT_TRUE(first);
    // The same label must lead to the stored pair; a new pair would differ in its public key.
    auto again = Crypto::ECDSA::withLabel("project-1", Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo);
    ASSERT_TRUE(again);
    EXPECT_EQ(first->exportPublicKey().value(), again->exportPublicKey().value());
    // The tag is the label plus ":private" or ":public". A count of exactly 1 shows that the
    // second call stored nothing more.
    EXPECT_EQ(keyItems("project-1:private"), 1);
    EXPECT_EQ(keyItems("project-1:public"), 1);
    // Signing with the second holder and verifying with the first proves that the private halves
    // agree too, not just the public ones.
    auto signature = Crypto::createSignature(again->privateKey, bytesOf("x"), kAlgo).value();
    EXPECT_TRUE(Crypto::verifySignature(first->publicKey, bytesOf("x"), signature, kAlgo).value());
}

TEST_F(CryptoLabelTest, AFailingSearchNeverReplacesThePair)
{
    auto first = Crypto::ECDSA::withLabel("project-2", Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo);
    ASSERT_TRUE(first);
    // The open connection is dropped before the key file is damaged, so the next lookup has to
    // open the keychain afresh and meets the damage.
    sec::closeKeychainConnection();
    std::string key = readFile(keyPath());
    writeFile(keyPath(), "damaged");
    auto failed = Crypto::ECDSA::withLabel("project-2", Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo);
    // Were the failure taken for "not found", a new pair would be made here and the old one lost
    // to its users.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CryptoError::Case::secInternalError);
    EXPECT_NE(failed.error().localizedDescription().find("key file"), std::string::npos);

    // With the original bytes back and the connection closed once more, the lookup must find the
    // first pair unchanged.
    writeFile(keyPath(), key);
    sec::closeKeychainConnection();
    auto after = Crypto::ECDSA::withLabel("project-2", Crypto::Hash::sha256, Crypto::Curve::p256, kAlgo);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->exportPublicKey().value(), first->exportPublicKey().value());
    EXPECT_EQ(keyItems("project-2:private"), 1);
}
