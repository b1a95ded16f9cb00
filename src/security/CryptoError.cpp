/*
 * Gives each CryptoError case a text code and a readable message. Both start from one table,
 * entryOf, whose key and text are handed to packageText for the message; only the secInternalError
 * text has a placeholder, which is filled with the error's detail.
 */
#include "security/CryptoError.h"

#include "security/PackageResources.h"

namespace quiven {

namespace {

struct Entry {
    const char* key;
    const char* text;
};

Entry entryOf(CryptoError::Case kind)
{
    switch (kind) {
    case CryptoError::Case::secInternalError:
        return {"CRYPTO_SEC_INTERNAL", "Security framework internal error: %@"};
    case CryptoError::Case::invalidRSLength:
        return {"CRYPTO_RS_LENGTH", "r or s have incorrect length"};
    case CryptoError::Case::invalidSigLength:
        return {"CRYPTO_SIG_LENGTH", "signature length is incorrect"};
    case CryptoError::Case::invalidDerSig:
        return {"CRYPTO_DER_SIG", "invalid DER signature"};
    case CryptoError::Case::missingPrivateKey:
        return {"CRYPTO_NO_PRIVKEY", "private key is missing"};
    case CryptoError::Case::missingPublicKey:
        return {"CRYPTO_NO_PUBKEY", "public key is missing"};
    case CryptoError::Case::algoNotSupported:
        return {"CRYPTO_ALGO_NOT_SUPPORTED", "the algorithm is not supported"};
    case CryptoError::Case::keyLengthNotSupported:
        return {"CRYPTO_KEY_NOT_SUPPORTED", "the key length is not supported"};
    }
    // Reached only for a value the switch does not list; a case added without an entry would be
    // reported as an internal error.
    return {"CRYPTO_SEC_INTERNAL", "Security framework internal error: %@"};
}

}  // namespace

std::string_view CryptoError::code() const
{
    return entryOf(kind_).key;
}

std::string CryptoError::localizedDescription() const
{
    Entry entry = entryOf(kind_);
    if (kind_ != Case::secInternalError)
        return packageText(entry.key, entry.text, entry.text);
    std::string format = packageText(entry.key, entry.text, "Security framework error");
    auto at = format.find("%@");
    // A text without the placeholder is returned as it is, and the detail is dropped.
    if (at == std::string::npos)
        return format;
    // Plain splicing, so a percent sign in the detail is not interpreted. With the table's text,
    // the detail "bad key" gives "Security framework internal error: bad key".
    return format.substr(0, at) + detail_.value_or("unknown") + format.substr(at + 2);
}

}  // namespace quiven
