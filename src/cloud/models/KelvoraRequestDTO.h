// The body that asks the service to issue a Kelvora: its name and the hash of the project
// passkey's public key (64 lowercase hex digits of SHA-256 over X || Y, not checked here).
#pragma once

#include "json/Json.h"

#include <string>

namespace quiven {

struct KelvoraRequestDTO {
    std::string name;            // "kv_name"
    std::string passkeyPubHash;  // "passkey_pubh"

    bool operator==(const KelvoraRequestDTO&) const = default;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::KelvoraRequestDTO> {
    static Result<quiven::KelvoraRequestDTO> decode(const Node& n);
    static Value encode(const quiven::KelvoraRequestDTO& request);
};
