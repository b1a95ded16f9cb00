// What the account tests share: unsigned tokens with a chosen expiry, accounts built from them,
// and the account manager's lines of a log capture.
#pragma once

#include "account/AccountStorageError.h"
#include "account/UserAccount.h"
#include "account/UserAccountManagerError.h"
#include "platform/oslog/OSLog.h"
#include "security/Base64.h"
#include "security/Encoding.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

inline void PrintTo(const AccountStorageError& error, std::ostream* os)
{
    *os << error.code() << " " << error.localizedDescription();
}

inline void PrintTo(const UserAccountManagerError& error, std::ostream* os)
{
    *os << error.code() << " " << error.localizedDescription();
}

namespace test {

inline std::string segment(const nlohmann::json& value)
{
    const std::string text = value.dump();
    return Encoding::base64ToB64url(base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// A token of a header with "typ" and "alg", claims with "exp" when given, and a signature
// segment that nothing verifies.
inline std::string unsignedToken(std::optional<int64_t> exp, bool withSignature = true)
{
    nlohmann::json claims = {{"sub", "qca_o1_u9"}};
    if (exp)
        claims["exp"] = *exp;
    std::string token = segment({{"typ", "JWT"}, {"alg", "ES256"}}) + "." + segment(claims);
    return withSignature ? token + ".c2lnbmF0dXJl" : token;
}

inline int64_t secondsOf(Date date)
{
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

inline UserDTO user(std::string orgId, std::string userId, std::string email = "bob@acme.test")
{
    UserDTO u;
    u.email = std::move(email);
    u.orgId = std::move(orgId);
    u.userId = std::move(userId);
    u.enabled = true;
    u.activated = true;
    return u;
}

// The account manager's lines (category accountManager) of a capture, as the logger wrote them:
// "[accountManager] text", errors with "🛑 " in front.
inline std::vector<std::string> accountLines(const platform::oslog::ScopedCapture& capture)
{
    std::vector<std::string> lines;
    for (const auto& r : capture.records())
        if (r.message.find("[accountManager] ") != std::string::npos)
            lines.push_back(r.message);
    return lines;
}

inline std::string info(std::string_view text)
{
    return "[accountManager] " + std::string(text);
}

inline std::string error(std::string_view text)
{
    return "\xF0\x9F\x9B\x91 [accountManager] " + std::string(text);
}

}  // namespace test
}  // namespace quiven
