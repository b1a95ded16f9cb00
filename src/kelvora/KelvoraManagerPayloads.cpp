// The records that install and unlock a project on a device: the passkey's public coordinates
// with the Kelvora token, or with the passkey's signature of the device's challenge. Nothing is
// stored or logged here.
#include "kelvora/KelvoraManager.h"

#include "security/Base64.h"
#include "security/Encoding.h"

#include <initializer_list>

namespace quiven {
namespace {

// The passkey of a record with its public coordinates.
struct PublicPart {
    PasskeyConfig config;
    std::string x, y;
};

std::expected<PublicPart, KelvoraPayloadFailure> publicPart(const KelvoraManager& manager, const Kelvora& record)
{
    auto config = manager.passkeyConfig(record.keychainLabel);
    if (!config)
        return std::unexpected(config.error());
    // Each coordinate from its own look-up of the public key, as the key-pair check reads them.
    PublicPart part{*config, {}, {}};
    const KeychainPasskeyManager& passkeys = manager.passkeyManager();
    for (std::string* out : {&part.x, &part.y}) {
        auto key = passkeys.getPublicKey(part.config);
        if (!key)
            return std::unexpected(key.error());
        auto text = out == &part.x ? passkeys.publicKeyX(*key) : passkeys.publicKeyY(*key);
        if (!text)
            return std::unexpected(KelvoraError::missingPublicKeyXY());
        *out = std::move(*text);
    }
    return part;
}

}  // namespace

std::expected<KelvoraInstallationPayload, KelvoraPayloadFailure>
KelvoraManager::installationPayload(const Kelvora& record) const
{
    auto part = publicPart(*this, record);
    if (!part)
        return std::unexpected(part.error());
    return KelvoraInstallationPayload{std::move(part->x), std::move(part->y), record.kelvoraDTO.kelvora};
}

std::expected<KelvoraUnlockPayload, KelvoraPayloadFailure>
KelvoraManager::unlockPayload(const Kelvora& record, std::span<const uint8_t> challenge) const
{
    auto part = publicPart(*this, record);
    if (!part)
        return std::unexpected(part.error());
    auto privateKey = passkeyManager_.getPrivateKey(part->config);
    if (!privateKey)
        return std::unexpected(privateKey.error());
    auto signature = Crypto::createSignature(*privateKey, challenge,
                                             platform::security::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
    if (!signature)
        return std::unexpected(signature.error());
    return KelvoraUnlockPayload{std::move(part->x), std::move(part->y), Encoding::base64ToB64url(base64Encode(*signature))};
}

}  // namespace quiven
