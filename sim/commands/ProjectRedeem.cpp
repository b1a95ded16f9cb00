// SECURITY SEND NSSF 1: a project claim. The claim is a compact ES256 token signed by the
// provisioned organisation key; its claims name the project ("projid") and the passkey
// ("passpubh", the lowercase hex SHA-256 of X || Y) and may carry "uid" and "kv_id". An accepted
// claim installs the passkey (X, Y) on the project, replacing an earlier one of the same user.
#include "sim/commands/P256.h"
#include "platform/jsondepth/JsonDepth.h"
#include "sim/commands/RequestDocument.h"
#include "sim/commands/SecureCommands.h"

#include <strings.h>

namespace sim {

namespace {

struct Token {
    nlohmann::json header;
    nlohmann::json claims;
    std::string signedPart;          // header "." claims, as signed
    std::vector<uint8_t> signature;  // r || s
};

// Decodes one token segment. Anything but a JSON object is refused, so text() can look up keys in
// the result.
std::optional<nlohmann::json> segmentJson(std::string_view segment)
{
    auto bytes = base64urlDecode(segment);
    if (!bytes)
        return std::nullopt;
    auto j = platform::jsondepth::parseJson(bytes->begin(), bytes->end());
    if (!j || !j->is_object())
        return std::nullopt;
    return std::move(*j);
}

std::optional<Token> parseToken(const std::string& text)
{
    size_t a = text.find('.');
    size_t b = a == std::string::npos ? a : text.find('.', a + 1);
    // Exactly two dots are required. For "aaa.bb.c", a is 3 and b is 6: the header is "aaa", the
    // claims "bb", the signature "c", and signedPart is "aaa.bb".
    if (b == std::string::npos || text.find('.', b + 1) != std::string::npos)
        return std::nullopt;
    auto header = segmentJson(std::string_view(text).substr(0, a));
    auto claims = segmentJson(std::string_view(text).substr(a + 1, b - a - 1));
    auto signature = base64urlDecode(std::string_view(text).substr(b + 1));
    if (!header || !claims || !signature)
        return std::nullopt;
    // The signature covers the encoded text as received. Rebuilding it from the parsed JSON could
    // change key order or spacing and break verification.
    return Token{*header, *claims, text.substr(0, b), *signature};
}

// A missing or non-text claim reads as "", so the checks in projectRedeem refuse it without an
// exception.
std::string text(const nlohmann::json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Checks run from the passkey to the token, then its signature, and only then the claims. Nothing
// on the device changes until all have passed. The project stays locked afterwards; projectUnlock
// opens it with the installed passkey.
CommandResult projectRedeem(CommandContext& ctx)
{
    auto doc = requestDocument(ctx.in);
    if (!doc || !doc->contains("claim"))
        return refuse(nvme::kInvalidField, "redeem", "no redeem document");
    if (documentText(*doc, "curve") != "P-256")
        return refuse(nvme::kInvalidField, "redeem", "the curve is not P-256");
    std::string xText = documentText(*doc, "xbytes"), yText = documentText(*doc, "ybytes");
    auto x = base64urlDecode(xText), y = base64urlDecode(yText);
    if (!x || !y || !p256IsPoint(*x, *y))
        return refuse(nvme::kInvalidField, "redeem", "the passkey is not a P-256 point");
    DeviceSecurity& s = ctx.device.security;
    if (!s.org)
        return refuse(nvme::kMissingKeyData, "redeem", "the device is not provisioned");
    auto token = parseToken(documentText(*doc, "claim"));
    if (!token || text(token->header, "alg") != "ES256")
        return refuse(nvme::kInvalidField, "redeem", "the claim is not an ES256 token");
    auto ox = base64urlDecode(s.org->x), oy = base64urlDecode(s.org->y);
    auto signedPart = std::span(reinterpret_cast<const uint8_t*>(token->signedPart.data()), token->signedPart.size());
    if (!ox || !oy || !p256Verify(*ox, *oy, signedPart, token->signature))
        return refuse(nvme::kAccessDenied, "redeem", "the claim is not signed by the organisation key");
    // Hashes the 64 decoded bytes rather than the text, so padding in xbytes or ybytes does not
    // affect the result.
    std::vector<uint8_t> xy(*x);
    xy.insert(xy.end(), y->begin(), y->end());
    std::string hash = sha256Hex(xy);
    std::string claimed = text(token->claims, "passpubh");
    // The length test comes first because strcasecmp stops at a NUL inside the claim. A missing
    // claim has length 0 against 64 and is refused here.
    if (claimed.size() != hash.size() || ::strcasecmp(claimed.c_str(), hash.c_str()) != 0)
        return refuse(nvme::kAccessDenied, "redeem", "the passkey is not the one the claim names");
    Project* p = s.project(text(token->claims, "projid"));
    if (!p)
        return refuse(nvme::kInvalidField, "redeem", "the claim names no project of this device");
    Passkey key{text(token->claims, "uid"), text(token->claims, "kv_id"), xText, yText, hash};
    // Redeeming the same key again replaces its entry, and so does a new key for the same uid.
    // Keys without a uid do not displace one another unless their hashes match: two different ones
    // both stay, and projectUnlock accepts either for any uid.
    std::erase_if(p->passkeys, [&](const Passkey& k) { return k.hash == hash || (!key.uid.empty() && k.uid == key.uid); });
    p->passkeys.push_back(key);
    ctx.changed = true;
    secureLog().info("claim redeemed for project " + p->projid);
    return {};
}

}  // namespace sim
