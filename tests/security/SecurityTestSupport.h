// Readable test output for the package's error types, and a hex helper.
#pragma once

#include "security/CryptoError.h"
#include "security/KeychainError.h"
#include "security/KeychainPasskeyError.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include <fmt/format.h>

namespace quiven {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the error types.
inline void PrintTo(const KeychainError& error, std::ostream* os)
{
    *os << error.code() << " " << error.localizedDescription();
}

inline void PrintTo(const CryptoError& error, std::ostream* os)
{
    *os << error.code() << " " << error.localizedDescription();
}

inline void PrintTo(const KeychainPasskeyError& error, std::ostream* os)
{
    *os << error.code() << " " << error.message();
}

inline std::string hexOf(std::span<const uint8_t> bytes)
{
    std::string out;
    // Two digits per byte keep leading zeros: 0x0a gives "0a", and an empty span gives an empty
    // string.
    for (uint8_t b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace quiven
