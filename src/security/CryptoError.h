// The error of the elliptic-curve layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quiven {

// A small value: the case, plus a detail text that only secInternalError can carry. The
// constructor is private, so errors are made through the named functions and a detail cannot be
// attached to another case.
class CryptoError {
public:
    enum class Case {
        secInternalError,
        invalidRSLength,
        invalidSigLength,
        invalidDerSig,
        missingPrivateKey,
        missingPublicKey,
        algoNotSupported,
        keyLengthNotSupported,
    };

    // detail: the description of the failing platform call's error, when it reported one.
    static CryptoError secInternalError(std::optional<std::string> detail) { return {Case::secInternalError, std::move(detail)}; }
    static CryptoError invalidRSLength() { return {Case::invalidRSLength, {}}; }
    static CryptoError invalidSigLength() { return {Case::invalidSigLength, {}}; }
    static CryptoError invalidDerSig() { return {Case::invalidDerSig, {}}; }
    static CryptoError missingPrivateKey() { return {Case::missingPrivateKey, {}}; }
    static CryptoError missingPublicKey() { return {Case::missingPublicKey, {}}; }
    static CryptoError algoNotSupported() { return {Case::algoNotSupported, {}}; }
    static CryptoError keyLengthNotSupported() { return {Case::keyLengthNotSupported, {}}; }

    Case kind() const { return kind_; }
    const std::optional<std::string>& detail() const { return detail_; }

    // "CRYPTO_SEC_INTERNAL", "CRYPTO_RS_LENGTH", ...
    std::string_view code() const;
    // For secInternalError the detail is put into the message, with "unknown" in its place when
    // there is none.
    std::string localizedDescription() const;

    // Compares the detail as well, so two secInternalError values with different platform texts
    // are unequal; compare kind() to test for the case alone.
    bool operator==(const CryptoError&) const = default;

private:
    CryptoError(Case kind, std::optional<std::string> detail) : kind_(kind), detail_(std::move(detail)) {}
    Case kind_;
    std::optional<std::string> detail_;
};

}  // namespace quiven
