/*
 * Loads or creates the key file, then seals and opens byte strings with the key held in memory.
 * Both load and create hand out a box only once its whole key is in place, and create falls back
 * to load when another process installed its key first. Sealing and opening keep no state between
 * calls; they must agree on the layout, the version byte and the additional data, or stored values
 * no longer open.
 */
#include "platform/security/SecretBox.h"

#include "platform/files/Files.h"
#include "platform/security/CryptoExit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace platform::security {

namespace {

constexpr uint8_t kVersion = 1;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Authenticated with each value but not stored in it; changing the text makes existing values fail
// to open. The terminating zero is left out where it is used.
constexpr char kAad[] = "quiven.keychain.v1";


struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

}  // namespace

// Each copy of a box has its own key bytes and wipes them here.
SecretBox::~SecretBox()
{
    OPENSSL_cleanse(key_.data(), key_.size());
}

std::expected<SecretBox, SecretBox::LoadError> SecretBox::load(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A symbolic link at the path is refused by O_NOFOLLOW and so counts as io, not as missing.
    if (fd < 0)
        return std::unexpected(errno == ENOENT ? LoadError::missing : LoadError::io);
    SecretBox box;
    // One byte more than a key, so that an overlong file shows: it gives a total of 33, not 32,
    // and is damaged.
    uint8_t buffer[kKeySize + 1];
    size_t total = 0;
    while (total < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + total, sizeof buffer - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::unexpected(LoadError::io);
        }
        if (n == 0)
            break;
        total += size_t(n);
    }
    ::close(fd);
    if (total != kKeySize) {
        OPENSSL_cleanse(buffer, sizeof buffer);
        return std::unexpected(LoadError::damaged);
    }
    std::copy(buffer, buffer + kKeySize, box.key_.begin());
    OPENSSL_cleanse(buffer, sizeof buffer);
    return box;
}

std::expected<SecretBox, SecretBox::LoadError> SecretBox::create(const std::string& path)
{
    SecretBox box;
    if (RAND_bytes(box.key_.data(), int(box.key_.size())) != 1)
        return std::unexpected(LoadError::io);
    // Written under a private name first and then linked into place, so that no process ever
    // reads a half-written key and two processes cannot both install one.
    std::string temp = fmt::format("{}.{}.tmp", path, ::getpid());
    // O_EXCL refuses a file already under that name instead of writing into it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::unexpected(LoadError::io);
    // The key must be on disk before its final name appears, or a crash could leave a short file
    // there that load calls damaged.
    bool ok = files::writeAll(fd, box.key_.data(), box.key_.size()) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(temp.c_str());
        return std::unexpected(LoadError::io);
    }
    // Unlike a rename, link fails when the target exists. Replacing a key already in use would
    // make everything sealed under it unreadable.
    int linked = ::link(temp.c_str(), path.c_str());
    // Kept because the unlink below may change errno.
    int linkErrno = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (linkErrno == EEXIST)
            return load(path);
        return std::unexpected(LoadError::io);
    }
    return box;
}

std::optional<Bytes> SecretBox::seal(std::span<const uint8_t> plain) const
{
    // Five plain bytes make 34: the version at 0, the nonce at 1, the ciphertext at 13 and the tag
    // at 18.
    Bytes out(1 + kNonceSize + plain.size() + kTagSize);
    out[0] = kVersion;
    uint8_t* nonce = out.data() + 1;
    uint8_t* cipher = nonce + kNonceSize;
    // Every call needs a fresh nonce, as GCM loses its protection when one repeats under the same
    // key.
    if (RAND_bytes(nonce, int(kNonceSize)) != 1)
        return std::nullopt;
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: additional data (null output) goes in before the plain text, and the tag
    // exists only after the final step. GCM doesn't pad, so the ciphertext is as long as the plain
    // text.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(kAad),
                             int(sizeof kAad - 1)) != 1
        || EVP_EncryptUpdate(ctx.get(), cipher, &len, plain.data(), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagSize),
                               cipher + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<Bytes> SecretBox::open(std::span<const uint8_t> sealed) const
{
    // The shortest sealed value, that of an empty secret, has 29 bytes; the check also keeps the
    // subtraction below from wrapping.
    if (sealed.size() < 1 + kNonceSize + kTagSize || sealed[0] != kVersion)
        return std::nullopt;
    const uint8_t* nonce = sealed.data() + 1;
    const uint8_t* cipher = nonce + kNonceSize;
    size_t cipherSize = sealed.size() - 1 - kNonceSize - kTagSize;
    Bytes plain(cipherSize);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    uint8_t tag[kTagSize];
    // The control call takes a non-const pointer, hence a copy of the tag.
    std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);
    // The tag is compared in the final step, so it has to be set before that.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.data(), nonce) != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(kAad),
                             int(sizeof kAad - 1)) != 1
        || EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, int(cipherSize)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) != 1
        || EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
        // Decryption has already written bytes here before the tag was checked; they are wiped,
        // not returned.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace platform::security
