/*
 * Converts the header and claims of a token between their structs and JSON, and packs that JSON
 * into base64url segments. Reading checks the type of each known key before taking its value, and
 * stops at the first mismatch with a message naming the key. Writing builds a JSON object with
 * toJSON, which segmentOf then dumps and encodes for both structs. The "exp" claim needs the most
 * care, since it moves between JSON numbers and microsecond instants.
 */
#include "security/JWTClaims.h"
#include "security/JWTHeader.h"

#include "security/Base64.h"
#include "security/Encoding.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace quiven {

namespace {

using nlohmann::json;

JSONCodingError typeMismatch(const std::string& key, const char* expected)
{
    return {"Type mismatch for key \"" + key + "\": expected " + expected + "."};
}

// The dump has no added whitespace, and invalid UTF-8 is replaced instead of raising an exception.
std::string segmentOf(const json& value)
{
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    return Encoding::base64ToB64url(base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// An empty array passes, so an empty list of scopes is valid input.
bool isStringList(const json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& element : value)
        if (!element.is_string())
            return false;
    return true;
}

}  // namespace

json JWTHeader::toJSON() const
{
    return json{{"typ", type}, {"alg", algo}};
}

std::expected<JWTHeader, JSONCodingError> JWTHeader::fromJSON(const json& value)
{
    if (!value.is_object())
        return std::unexpected(JSONCodingError{"Expected to decode a dictionary for the token header."});
    JWTHeader header;
    // Pairs each JSON key with a pointer to the field it fills, so both get the same checks. A
    // null value counts as a wrong type here, unlike in the claims, where null reads as absent.
    for (auto [key, field] : {std::pair{"typ", &header.type}, std::pair{"alg", &header.algo}}) {
        auto it = value.find(key);
        if (it == value.end())
            return std::unexpected(JSONCodingError{std::string("No value associated with key \"") + key + "\"."});
        if (!it->is_string())
            return std::unexpected(typeMismatch(key, "a text"));
        *field = it->get<std::string>();
    }
    return header;
}

std::expected<std::string, JSONCodingError> JWTHeader::encode() const
{
    return segmentOf(toJSON());
}

std::expected<json, JSONCodingError> JWTClaims::toJSON() const
{
    json out = json::object();
    if (sub)
        out["sub"] = *sub;
    if (exp) {
        // Whole seconds, cut towards zero; the representable range starts just after -1 s.
        auto micros = exp->time_since_epoch().count();
        // Anything after -1 s is cut to 0, so -999,999 microseconds is written as 0 while
        // -1,000,000 fails. On the positive side 1,500,000 becomes 1.
        if (micros <= -1'000'000)
            return std::unexpected(JSONCodingError{"The instant of \"exp\" lies before 1970 and cannot be encoded."});
        out["exp"] = uint64_t(micros < 0 ? 0 : micros / 1'000'000);
    }
    if (scopes)
        out["scp"] = *scopes;
    if (privs)
        out["prvs"] = *privs;
    return out;
}

std::expected<JWTClaims, JSONCodingError> JWTClaims::fromJSON(const json& value)
{
    if (!value.is_object())
        return std::unexpected(JSONCodingError{"Expected to decode a dictionary for the token claims."});
    JWTClaims claims;
    // Returns a pointer into value, or null for both a missing key and an explicit null, so the
    // blocks below treat the two alike.
    auto present = [&](const char* key) -> const json* {
        auto it = value.find(key);
        return it == value.end() || it->is_null() ? nullptr : &*it;
    };
    if (const json* sub = present("sub")) {
        if (!sub->is_string())
            return std::unexpected(typeMismatch("sub", "a text"));
        claims.sub = sub->get<std::string>();
    }
    if (const json* exp = present("exp")) {
        if (!exp->is_number())
            return std::unexpected(typeMismatch("exp", "a number"));
        double seconds = exp->get<double>();
        // Keep integers exact; a double covers the fraction.
        double micros = exp->is_number_float() ? std::round(seconds * 1e6) : 0;
        // This must precede the conversions below. The limit of 9.0e12 seconds is 9.0e18
        // microseconds, just under the int64_t maximum of about 9.22e18, so neither the cast nor
        // the change of unit can overflow. For integers the double serves only this check; their
        // value is read again exactly.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12)
            return std::unexpected(JSONCodingError{"The number of \"exp\" is out of range for an instant."});
        if (exp->is_number_float())
            claims.exp = Date(std::chrono::microseconds(int64_t(micros)));
        else if (exp->is_number_unsigned())
            claims.exp = Date(std::chrono::seconds(int64_t(exp->get<uint64_t>())));
        else
            claims.exp = Date(std::chrono::seconds(exp->get<int64_t>()));
    }
    if (const json* scp = present("scp")) {
        // An empty list gives a present but empty scopes, which toJSON writes as [] and not as a
        // missing key.
        if (!isStringList(*scp))
            return std::unexpected(typeMismatch("scp", "a list of texts"));
        claims.scopes = scp->get<std::vector<std::string>>();
    }
    if (const json* prvs = present("prvs")) {
        if (!prvs->is_object())
            return std::unexpected(typeMismatch("prvs", "a dictionary of lists of texts"));
        std::map<std::string, std::vector<std::string>> privileges;
        for (auto it = prvs->begin(); it != prvs->end(); ++it) {
            // A null list inside "prvs" is an error, not an absent entry. The message carries the
            // path, such as "prvs.a" for the member "a".
            if (!isStringList(it.value()))
                return std::unexpected(typeMismatch("prvs." + it.key(), "a list of texts"));
            privileges[it.key()] = it.value().get<std::vector<std::string>>();
        }
        claims.privs = std::move(privileges);
    }
    return claims;
}

std::expected<std::string, JSONCodingError> JWTClaims::encode() const
{
    auto value = toJSON();
    if (!value)
        return std::unexpected(value.error());
    return segmentOf(*value);
}

}  // namespace quiven
