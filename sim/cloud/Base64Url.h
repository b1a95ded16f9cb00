// Base64url as the service writes it in tokens and keys: the URL-safe alphabet without padding.
// Reading goes through the stand-in device's decoder (sim/commands/P256.h), so both ends of a
// claim accept the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim::cloud {

std::string base64url(std::span<const uint8_t> bytes);
std::string base64url(std::string_view text);
// The decoded bytes as text; nullopt when the text is not base64url.
std::optional<std::string> base64urlText(std::string_view text);
// Standard base64 with padding (the form device secrets travel in).
std::string base64(std::string_view bytes);
// Random bytes in base64url: tokens, codes and keys of the service.
std::string randomToken(size_t bytes = 32);

}  // namespace sim::cloud
