// What unlocks a project on a device: the project passkey's public X and Y and its signature of
// the device's challenge, each unpadded base64url. Built whole, then only read.
#pragma once

#include <string>

namespace quiven {

struct KelvoraUnlockPayload {
    std::string publicKeyX;
    std::string publicKeyY;
    std::string signature;

    bool operator==(const KelvoraUnlockPayload&) const = default;
};

}  // namespace quiven
