// Encryption of stored secrets: AES-256-GCM under one random key kept in a key file (mode 0600)
// beside the database. A sealed value is: version byte, 12-byte nonce, ciphertext, 16-byte tag.
#pragma once

#include "platform/security/SecValue.h"

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace platform::security {

class SecretBox {
public:
    enum class LoadError { missing, damaged, io };
    static constexpr size_t kKeySize = 32;

    // Reads the key file. Returns LoadError::missing when there is none, damaged when it is not
    // exactly one key long, io when it cannot be read.
    static std::expected<SecretBox, LoadError> load(const std::string& path);
    // Creates a key file with a fresh random key, atomically: when another process created one
    // meanwhile, that one is loaded instead. Returns LoadError::io when it cannot be written.
    static std::expected<SecretBox, LoadError> create(const std::string& path);

    SecretBox(const SecretBox&) = default;
    SecretBox& operator=(const SecretBox&) = default;
    ~SecretBox();

    // Returns the sealed bytes, or nothing when the cipher fails.
    std::optional<Bytes> seal(std::span<const uint8_t> plain) const;
    // Returns the plain bytes, or nothing when the value was not sealed under this key or was
    // altered.
    std::optional<Bytes> open(std::span<const uint8_t> sealed) const;

private:
    SecretBox() = default;
    std::array<uint8_t, kKeySize> key_{};
};

}  // namespace platform::security
