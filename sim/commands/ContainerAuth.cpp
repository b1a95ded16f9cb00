// AUTH on a container (its namespace id): CDW10 2 changes the container's password, 3 answers
// with a backup of the container's media key, 4 restores the key from such a backup. Every one
// carries the password document; the current password is the container's own, or the device
// password when "is_device" is true. A backup is the text "qvkb1." and the base64 of a salt, an
// IV and the key sealed with AES-256-GCM under a key derived from the password (PBKDF2), bound to
// the container's GUID: only the same container with the same password can take it back.
#include "sim/commands/AdminTable.h"
#include "sim/commands/ContainerPassword.h"
#include "sim/commands/RequestDocument.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace sim {

namespace {

constexpr uint32_t kChangePassword = 2, kBackup = 3, kRestore = 4;
constexpr int kIterations = 20000;
constexpr size_t kSalt = 16, kIv = 12, kKey = 32, kTag = 16;
constexpr std::string_view kPrefix = "qvkb1.";

struct Wiped {
    std::string text;
    ~Wiped() { wipe(text); }
};

std::array<uint8_t, kKey> deriveKey(const std::string& password, const uint8_t* salt)
{
    std::array<uint8_t, kKey> key{};
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSalt, kIterations, EVP_sha256(),
                      kKey, key.data());
    return key;
}

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Seals or opens the media key; false when the tag does not match (wrong password or container).
bool crypt(bool seal, const std::string& password, const std::string& nguid, uint8_t* blob)
{
    uint8_t* salt = blob;
    uint8_t* iv = blob + kSalt;
    uint8_t* data = iv + kIv;
    uint8_t* tag = data + kKey;
    auto key = deriveKey(password, salt);
    Cipher c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    bool ok = c && EVP_CipherInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key.data(), iv, seal ? 1 : 0) == 1 &&
              EVP_CipherUpdate(c.get(), nullptr, &n, reinterpret_cast<const uint8_t*>(nguid.data()),
                               static_cast<int>(nguid.size())) == 1 &&
              (seal || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1) &&
              EVP_CipherUpdate(c.get(), data, &n, data, kKey) == 1 && EVP_CipherFinal_ex(c.get(), data + n, &n) == 1 &&
              (!seal || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1);
    OPENSSL_cleanse(key.data(), key.size());
    return ok;
}

CommandResult changePassword(CommandContext& ctx, Namespace& ns, const nlohmann::ordered_json& doc)
{
    Wiped current{documentText(doc, "current_password")}, next{documentText(doc, "new_password")};
    if (!containerAccepts(ctx.device, ns, current.text, doc.value("is_device", false)))
        return {nvme::kIncorrectPassword, 0};
    ns.secret.set(next.text);
    ns.pwd = next.text.empty() ? 0 : 1;
    ctx.changed = true;
    return {};
}

CommandResult backup(CommandContext& ctx, Namespace& ns, const nlohmann::ordered_json& doc)
{
    Wiped password{documentText(doc, "current_password")};
    if (!containerAccepts(ctx.device, ns, password.text, doc.value("is_device", false)))
        return {nvme::kIncorrectPassword, 0};
    if (ns.settings.keyHex.empty()) {
        ns.settings.ensureKey();
        ctx.changed = true;
    }
    std::array<uint8_t, kSalt + kIv + kKey + kTag> blob{};
    RAND_bytes(blob.data(), kSalt + kIv);
    auto key = ns.settings.keyBytes();
    if (key.size() != kKey)
        return {nvme::kMissingKeyData, 0};
    std::copy(key.begin(), key.end(), blob.begin() + kSalt + kIv);
    OPENSSL_cleanse(key.data(), key.size());
    if (!crypt(true, password.text, ns.nguid, blob.data()))
        return {nvme::kInternalError, 0};
    std::array<uint8_t, 4 * ((blob.size() + 2) / 3) + 1> b64{};
    int n = EVP_EncodeBlock(b64.data(), blob.data(), static_cast<int>(blob.size()));
    std::string text = std::string(kPrefix) + std::string(reinterpret_cast<char*>(b64.data()), static_cast<size_t>(n));
    if (text.size() + 1 > ctx.outCapacity)
        return {nvme::kInvalidField, 0};
    // The answer replaces the whole buffer, the request document with it.
    ctx.out.assign(ctx.outCapacity, 0);
    std::copy(text.begin(), text.end(), ctx.out.begin());
    return {nvme::kSuccess, static_cast<uint32_t>(text.size())};
}

CommandResult restore(CommandContext& ctx, Namespace& ns, const nlohmann::ordered_json& doc)
{
    Wiped password{documentText(doc, "current_password")};
    if (!containerAccepts(ctx.device, ns, password.text, doc.value("is_device", false)))
        return {nvme::kIncorrectPassword, 0};
    std::string text = documentText(doc, "duplicate");
    if (text.compare(0, kPrefix.size(), kPrefix) != 0)
        return {nvme::kMissingKeyData, 0};
    std::string body = text.substr(kPrefix.size());
    std::array<uint8_t, kSalt + kIv + kKey + kTag + 3> blob{};
    constexpr size_t kBlob = kSalt + kIv + kKey + kTag;
    if (body.size() != 4 * ((kBlob + 2) / 3) ||
        EVP_DecodeBlock(blob.data(), reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size())) < 0 ||
        !crypt(false, password.text, ns.nguid, blob.data()))
        return {nvme::kMissingKeyData, 0};
    ns.settings.setKey(blob.data() + kSalt + kIv, kKey);
    OPENSSL_cleanse(blob.data(), blob.size());
    ctx.changed = true;
    return {};
}

}  // namespace

CommandResult containerAuth(CommandContext& ctx)
{
    Namespace* ns = ctx.device.ns(ctx.sqe.nsid);
    if (!ns)
        return {nvme::kInvalidNamespace, 0};
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("current_password"))
        return {nvme::kInvalidField, 0};
    switch (ctx.sqe.cdw10) {
    case kChangePassword: return changePassword(ctx, *ns, *doc);
    case kBackup: return backup(ctx, *ns, *doc);
    case kRestore: return restore(ctx, *ns, *doc);
    default: return {nvme::kInvalidField, 0};
    }
}

}  // namespace sim
