// The application's folders for downloaded update images and saved diagnostic logs, below its
// own folder in Application Support; made when missing.
#pragma once

#include <optional>
#include <string>

namespace quiven {

// "Update/<name>"; none when the folder cannot be made, and for a name that is not one plain
// file name (empty, ".", "..", or holding "/" or NUL: the names come from the cloud catalogue).
std::optional<std::string> updateDirectory(const std::string& name);
// "Logs"; none when the folder cannot be made.
std::optional<std::string> logsDirectory();

}  // namespace quiven
