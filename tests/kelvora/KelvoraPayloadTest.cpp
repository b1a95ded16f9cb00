// The installation and unlock payloads of a project's passkey: their text forms, their
// signatures (checked here and by the openssl tool) and what a missing pair gives.
#include "kelvora/Kelvora.h"
#include "kelvora/KelvoraManager.h"

#include "platform/oslog/OSLog.h"
#include "security/Base64.h"
#include "security/Encoding.h"

#include "KelvoraTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace quiven;
using namespace quiven::kelvora_test;

namespace {

const std::string kPayloadLabel = "user-1:project-1";
const Kelvora kPayloadRecord{kPayloadLabel, KelvoraDTO{"kv-1", "header.claims.signature"}};

std::vector<uint8_t> fromB64url(const std::string& text) { return base64Decode(Encoding::b64urlToBase64(text)).value(); }

// DER INTEGER of a big-endian unsigned number.
void derInteger(std::vector<uint8_t>& out, std::span<const uint8_t> n)
{
    while (n.size() > 1 && n[0] == 0)
        n = n.subspan(1);
    bool pad = n[0] & 0x80;
    out.push_back(0x02);
    out.push_back(uint8_t(n.size() + pad));
    if (pad)
        out.push_back(0);
    out.insert(out.end(), n.begin(), n.end());
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Whether `openssl dgst -sha256 -verify` accepts the payload's signature of the challenge.
bool opensslVerifies(const KelvoraUnlockPayload& p, std::span<const uint8_t> challenge, const std::filesystem::path& dir)
{
    // SubjectPublicKeyInfo of a P-256 point: the fixed prefix, then 04 || X || Y.
    std::vector<uint8_t> spki = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
    for (const std::string* c : {&p.publicKeyX, &p.publicKeyY}) {
        auto bytes = fromB64url(*c);
        spki.insert(spki.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> rs = fromB64url(p.signature), body;
    derInteger(body, std::span(rs).first(32));
    derInteger(body, std::span(rs).last(32));
    std::vector<uint8_t> der = {0x30, uint8_t(body.size())};
    der.insert(der.end(), body.begin(), body.end());
    writeFile(dir / "pub.der", spki);
    writeFile(dir / "sig.der", der);
    writeFile(dir / "msg.bin", challenge);
    const std::string command = "openssl dgst -sha256 -verify " + (dir / "pub.der").string() + " -keyform DER -signature " +
                                (dir / "sig.der").string() + " " + (dir / "msg.bin").string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool verifies(const KelvoraUnlockPayload& p, std::span<const uint8_t> challenge)
{
    auto ec = Crypto::ECDSA::withCoordinates(Encoding::b64urlToBase64(p.publicKeyX), Encoding::b64urlToBase64(p.publicKeyY));
    auto signature = fromB64url(p.signature);
    auto ok = Crypto::verifySignature(ec.value().publicKey, challenge, signature, ec->signingAlgo);
    return ok && *ok;
}

}  // namespace

class KelvoraPayloadTest : public KelvoraSandbox {
protected:
    KelvoraManager manager;
    void SetUp() override
    {
        KelvoraSandbox::SetUp();
        ASSERT_TRUE(manager.passkeyManager().createKeyPair(manager.passkeyConfig(kPayloadLabel).value()));
    }
};

TEST_F(KelvoraPayloadTest, PayloadsCarryThePasskeyAndVerify)
{
    const std::vector<uint8_t> challenge = {0x00, 0xff, 0x10, 0x20, 0x30};
    platform::oslog::ScopedCapture log;
    auto first = manager.unlockPayload(kPayloadRecord, challenge);
    auto second = manager.unlockPayload(kPayloadRecord, challenge);
    auto empty = manager.unlockPayload(kPayloadRecord, {});
    auto install = manager.installationPayload(kPayloadRecord);
    ASSERT_TRUE(first && second && empty && install);

    EXPECT_EQ(first->publicKeyX, second->publicKeyX);
    EXPECT_EQ(first->publicKeyY, second->publicKeyY);
    EXPECT_EQ(install->publicKeyX, first->publicKeyX);
    EXPECT_EQ(install->publicKeyY, first->publicKeyY);
    EXPECT_EQ(install->kelvora, kPayloadRecord.kelvoraDTO.kelvora) << "the token exactly as stored";
    std::vector<uint8_t> point = manager.passkeyManager().exportPublicKeyData(manager.passkeyConfig(kPayloadLabel).value()).value();
    std::vector<uint8_t> xy = fromB64url(first->publicKeyX), y = fromB64url(first->publicKeyY);
    xy.insert(xy.end(), y.begin(), y.end());
    EXPECT_EQ(std::vector<uint8_t>(point.begin() + 1, point.end()), xy) << "X and Y of the passkey's public point";
    for (const KelvoraUnlockPayload* p : {&*first, &*second, &*empty}) {
        EXPECT_EQ(p->publicKeyX.size(), 43u);
        EXPECT_EQ(p->publicKeyY.size(), 43u);
        EXPECT_EQ(p->signature.size(), 86u);
        for (const std::string* text : {&p->publicKeyX, &p->publicKeyY, &p->signature})
            EXPECT_EQ(text->find_first_of("=+/"), std::string::npos) << *text;
    }
    EXPECT_TRUE(verifies(*first, challenge));
    EXPECT_TRUE(verifies(*second, challenge));
    EXPECT_TRUE(verifies(*empty, {}));
    EXPECT_FALSE(verifies(*first, std::vector<uint8_t>{0x01}));

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-payload-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(opensslVerifies(*first, challenge, dir));
    EXPECT_TRUE(opensslVerifies(*empty, {}, dir));
    EXPECT_FALSE(opensslVerifies(*first, std::vector<uint8_t>{0x01}, dir)) << "the check can fail";
    std::filesystem::remove_all(dir);

    for (const auto& r : log.records())
        for (const std::string* secret : std::initializer_list<const std::string*>{&first->signature, &first->publicKeyX, &kPayloadRecord.kelvoraDTO.kelvora})
            EXPECT_EQ(r.message.find(*secret), std::string::npos) << r.message;
}

TEST_F(KelvoraPayloadTest, ADeletedPairGivesTheRetrievalError)
{
    ASSERT_TRUE(manager.passkeyManager().deleteKeys(manager.passkeyConfig(kPayloadLabel).value()));
    for (auto failure : {manager.installationPayload(kPayloadRecord).error(),
                         manager.unlockPayload(kPayloadRecord, std::vector<uint8_t>{1}).error()}) {
        ASSERT_TRUE(std::holds_alternative<KeychainPasskeyError>(failure)) << describe(failure);
        EXPECT_EQ(std::get<KeychainPasskeyError>(failure).kind(), KeychainPasskeyError::Case::retrievalFailed);
    }

    setInfo(nlohmann::json::object());
    auto failure = manager.installationPayload(kPayloadRecord).error();
    EXPECT_EQ(std::get<KelvoraError>(failure), KelvoraError::couldntFindTeamID());
}
