/*
 * Splits a compact token into header, claims and signature, and checks the signature over the text
 * as received. Parsing proves only the form; a caller must still call verifiedBy before relying on
 * a claim.
 */
#include "sim/cloud/Jwt.h"
#include "platform/jsondepth/JsonDepth.h"

#include "sim/cloud/Base64Url.h"
#include "sim/commands/P256.h"

namespace sim::cloud {

namespace {

std::optional<nlohmann::json> object(std::string_view segment)
{
    auto text = base64urlText(segment);
    if (!text)
        return std::nullopt;
    auto j = platform::jsondepth::parseJson(*text);
    if (!j || !j->is_object())
        return std::nullopt;
    return std::move(*j);
}

}  // namespace

std::optional<Jwt> Jwt::parse(std::string_view token)
{
    size_t a = token.find('.');
    size_t b = a == std::string_view::npos ? a : token.find('.', a + 1);
    if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos)
        return std::nullopt;
    // For "ab.cd.ef" a is 2 and b is 5, so the claims are the 2 characters from 3 and the
    // signature starts at 6.
    auto header = object(token.substr(0, a));
    auto claims = object(token.substr(a + 1, b - a - 1));
    auto sig = sim::base64urlDecode(token.substr(b + 1));
    if (!header || !claims || !sig || sig->size() != 64)
        return std::nullopt;
    Jwt j;
    j.header_ = std::move(*header);
    j.claims_ = std::move(*claims);
    // The signature covers the encoded text, so it is kept as it came; JSON written out again
    // could differ.
    j.signingInput_ = std::string(token.substr(0, b));
    j.signature_ = std::move(*sig);
    return j;
}

std::optional<std::string> Jwt::text(const char* claim) const
{
    auto it = claims_.find(claim);
    if (it == claims_.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> Jwt::integer(const char* claim) const
{
    auto it = claims_.find(claim);
    // A number such as 5.0 is a float to the JSON library and is refused.
    if (it == claims_.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<int64_t>();
}

bool Jwt::verifiedBy(std::span<const uint8_t> x, std::span<const uint8_t> y) const
{
    auto alg = header_.find("alg");
    // A missing alg, or one that is not a string, fails here too.
    if (alg == header_.end() || *alg != "ES256")
        return false;
    std::span<const uint8_t> input(reinterpret_cast<const uint8_t*>(signingInput_.data()), signingInput_.size());
    return sim::p256Verify(x, y, input, signature_);
}

}  // namespace sim::cloud
