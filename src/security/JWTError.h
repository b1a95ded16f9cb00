// The failures of the token type itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "security/CryptoError.h"
#include "security/JSONCodingError.h"

namespace quiven {

class JWTError {
public:
    enum class Case { invalidSegmentCount, decodeFailed, encodeFailed, verificationFailed, claimsExpired };

    constexpr JWTError(Case c) : case_(c) {}
    Case kind() const { return case_; }

    // "JWT_SEG_COUNT", "JWT_DECODE_FAILURE", ...
    std::string_view code() const;
    std::string localizedDescription() const;

    bool operator==(const JWTError&) const = default;

private:
    Case case_;
};

// What a token operation can fail with: its own error, the JSON coder's, or the signature
// layer's.
using JWTFailure = std::variant<JWTError, JSONCodingError, CryptoError>;

// The English text of any of them.
std::string describe(const JWTFailure& failure);

}  // namespace quiven

template <>
struct std::hash<quiven::JWTError> {
    size_t operator()(const quiven::JWTError& e) const noexcept { return size_t(e.kind()); }
};
