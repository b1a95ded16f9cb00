// The application's own folder, "quiven" in the user's Application Support folder, and folders
// below it. Made when missing; callable from any thread, blocks on the file system.
#pragma once

#include <optional>
#include <string>

namespace quiven {

// The folder's path, with the sub-path appended when one is given; none when Application Support
// cannot be found or the folder cannot be made (both logged to appLog).
std::optional<std::string> applicationSupportDirectory(const std::optional<std::string>& appending = std::nullopt);

}  // namespace quiven
