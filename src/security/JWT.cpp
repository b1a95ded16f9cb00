/*
 * Turns compact tokens into JWT records and back. Decoding splits the text at its dots, checks the
 * signature over the raw text when asked, and only then decodes and parses the header and claims.
 * Exporting runs the other way: both parts are encoded, joined with a dot and signed, and the
 * signature becomes the third segment. Each step returns its error at once, so a JWT comes out
 * only when all steps succeed. Expiry is a separate step, validateClaims, which a caller runs on
 * the decoded record.
 */
#include "security/JWT.h"
#include "platform/jsondepth/JsonDepth.h"

#include "security/Base64.h"
#include "security/Encoding.h"
#include "security/PackageResources.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quiven {

namespace sec = platform::security;

namespace {

constexpr const char* kAlgorithm = "ES256";

// Empty segments are kept, so the count is always the number of dots plus one: "a.b." gives "a",
// "b" and "", and an empty text gives one empty segment. The views point into text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        segments.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return segments;
        start = dot + 1;
    }
}

std::optional<std::vector<uint8_t>> segmentBytes(std::string_view segment)
{
    return base64Decode(Encoding::b64urlToBase64(segment));
}

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// False covers a wrong segment count, an undecodable signature and a failed check alike; decode
// reports them all as verificationFailed.
bool signatureMatches(std::string_view token, const Crypto::ECDSA& ec)
{
    auto segments = split(token);
    if (segments.size() != 3)
        return false;
    // The signed input is the text as received, "h.c" for a token "h.c.s". Re-encoding the parsed
    // JSON could change spacing or key order and so break a valid signature.
    std::string input = std::string(segments[0]) + "." + std::string(segments[1]);
    auto signature = segmentBytes(segments[2]);
    if (!signature)
        return false;
    // The algorithm is ours, never the token's.
    auto verified = Crypto::verifySignature(ec.publicKey, bytesOf(input), *signature,
                                            sec::kSecKeyAlgorithmECDSASignatureMessageX962SHA256);
    if (verified)
        return true;
    // The detailed reason goes only to the log, since the caller gets a plain false.
    packageLog().log(fmt::format("token verify failed: {}", verified.error().localizedDescription()));
    return false;
}

std::expected<nlohmann::json, JSONCodingError> parse(const std::vector<uint8_t>& bytes)
{
    auto value = platform::jsondepth::parseJson(bytes.begin(), bytes.end());
    // Excessive nesting keeps its own message; other parse failures share the general one below.
    if (!value && value.error().kind == platform::jsondepth::ParseError::Kind::tooDeep)
        return std::unexpected(JSONCodingError{"The given data was " + value.error().message + "."});
    if (!value)
        return std::unexpected(JSONCodingError{"The given data was not valid JSON."});
    return std::move(*value);
}

}  // namespace

std::expected<JWT, JWTFailure> JWT::decode(std::string_view base64url, const std::optional<Crypto::ECDSA>& ec,
                                           bool verifySignature)
{
    auto segments = split(base64url);
    if (segments.size() != 2 && segments.size() != 3)
        return std::unexpected(JWTError(JWTError::Case::invalidSegmentCount));
    // This runs before anything is decoded, so a token that fails the check never reaches the JSON
    // parser. A missing key fails here too, as does a two-segment token, which is accepted only
    // without verification. The test of ec must come first because the call dereferences it.
    if (verifySignature && (!ec || !signatureMatches(base64url, *ec)))
        return std::unexpected(JWTError(JWTError::Case::verificationFailed));
    auto headerBytes = segmentBytes(segments[0]);
    if (!headerBytes)
        return std::unexpected(JWTError(JWTError::Case::decodeFailed));
    auto claimsBytes = segmentBytes(segments[1]);
    if (!claimsBytes)
        return std::unexpected(JWTError(JWTError::Case::decodeFailed));
    auto headerJSON = parse(*headerBytes);
    if (!headerJSON)
        return std::unexpected(headerJSON.error());
    auto header = JWTHeader::fromJSON(*headerJSON);
    if (!header)
        return std::unexpected(header.error());
    auto claimsJSON = parse(*claimsBytes);
    if (!claimsJSON)
        return std::unexpected(claimsJSON.error());
    auto claims = JWTClaims::fromJSON(*claimsJSON);
    if (!claims)
        return std::unexpected(claims.error());
    // A verified token must say that it is what was verified: a header naming another
    // algorithm is refused rather than trusted.
    if (verifySignature && header->algo != kAlgorithm)
        return std::unexpected(JWTError(JWTError::Case::verificationFailed));
    return JWT{std::move(*header), std::move(*claims)};
}

std::expected<std::string, JWTFailure> JWT::exportBase64url(const Crypto::ECDSA& ec) const
{
    auto headerSegment = header.encode();
    if (!headerSegment)
        return std::unexpected(headerSegment.error());
    auto claimsSegment = claims.encode();
    if (!claimsSegment)
        return std::unexpected(claimsSegment.error());
    // This must be the same "header.claims" form that signatureMatches rebuilds, or the exported
    // token would not verify.
    std::string input = *headerSegment + "." + *claimsSegment;
    auto signature = Crypto::createSignature(ec.privateKey, bytesOf(input), ec.signingAlgo);
    if (!signature)
        return std::unexpected(signature.error());
    return input + "." + Encoding::base64ToB64url(base64Encode(*signature));
}

std::expected<void, JWTError> JWT::validateClaims(Date now) const
{
    // A token without "exp" passes, and so does one whose "exp" equals now.
    if (claims.exp && *claims.exp < now)
        return std::unexpected(JWTError(JWTError::Case::claimsExpired));
    return {};
}

std::expected<nlohmann::json, JSONCodingError> JWT::toJSON() const
{
    auto claimsJSON = claims.toJSON();
    if (!claimsJSON)
        return std::unexpected(claimsJSON.error());
    // nlohmann reads a braced list of pairs that start with a string as an object, so this gives
    // two members, not nested arrays.
    return nlohmann::json{{"header", header.toJSON()}, {"claims", *claimsJSON}};
}

std::expected<JWT, JSONCodingError> JWT::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object() || !json.contains("header") || !json.contains("claims"))
        return std::unexpected(JSONCodingError{"A token record needs the keys \"header\" and \"claims\"."});
    auto header = JWTHeader::fromJSON(json["header"]);
    if (!header)
        return std::unexpected(header.error());
    auto claims = JWTClaims::fromJSON(json["claims"]);
    if (!claims)
        return std::unexpected(claims.error());
    return JWT{std::move(*header), std::move(*claims)};
}

std::expected<std::string, JSONCodingError> JWT::encode() const
{
    auto json = toJSON();
    if (!json)
        return std::unexpected(json.error());
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw out of a function that reports errors by value.
    std::string text = json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Encoding::base64ToB64url(base64Encode(bytesOf(text)));
}

}  // namespace quiven
