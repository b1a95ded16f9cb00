// How the completion-style core writes addresses and reply bodies into its log lines, and
// reads the body of a download.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quiven::cloud_api {

// The address without its query (a sign-in request's query carries a password or a device
// token), its fragment and the password of its user information.
std::string addressForLog(std::string_view url);
// The bytes as text when they are well-formed UTF-8.
std::optional<std::string> utf8Text(std::string_view bytes);
// The bytes as text, every ill-formed sequence replaced by U+FFFD.
std::string lossyUtf8Text(std::string_view bytes);
// What a log line says of a reply body in its place: its length ("body of 17 bytes"), never the
// body, which may carry a token or personal data.
std::string bodyForLog(size_t length);
// The address of a reply for a log line: addressForLog, or "NO_URL" for none.
std::string replyAddressForLog(std::string_view url);
// The bytes of a downloaded file; none without a file or when it cannot be read.
std::optional<std::string> fileBytes(const std::optional<std::filesystem::path>& file);

}  // namespace quiven::cloud_api
