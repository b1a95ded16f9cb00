// A compact JSON Web Token as the service reads one: three base64url segments whose first two
// are JSON objects. Verification is ES256 only (raw r || s), with the stand-in device's P-256
// check, so the service accepts exactly what the device and the service itself sign.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::cloud {

class Jwt {
public:
    // nullopt unless the text has three segments, the first two decode to JSON objects and the
    // third to 64 bytes.
    static std::optional<Jwt> parse(std::string_view token);

    const nlohmann::json& header() const { return header_; }
    const nlohmann::json& claims() const { return claims_; }
    // The claim as text or integer; nullopt when absent or of another type.
    std::optional<std::string> text(const char* claim) const;
    std::optional<int64_t> integer(const char* claim) const;
    // True when the header says ES256 and the signature verifies under the point (X, Y).
    bool verifiedBy(std::span<const uint8_t> x, std::span<const uint8_t> y) const;

private:
    nlohmann::json header_, claims_;
    std::string signingInput_;
    std::vector<uint8_t> signature_;
};

}  // namespace sim::cloud
