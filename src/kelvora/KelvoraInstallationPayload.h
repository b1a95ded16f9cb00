// What installs a project on a device: the project passkey's public X and Y (unpadded base64url)
// and the Kelvora token. Built whole, then only read.
#pragma once

#include <string>

namespace quiven {

struct KelvoraInstallationPayload {
    std::string publicKeyX;
    std::string publicKeyY;
    std::string kelvora;

    bool operator==(const KelvoraInstallationPayload&) const = default;
};

}  // namespace quiven
