// File chores the programs share: writing a whole buffer to a descriptor, flushing a folder so
// that a rename into it is durable, and making a private folder for files that no other user may
// see.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>

#include <sys/un.h>

namespace platform::files {

// The longest path a Unix socket can be bound at: the address holds the path and its NUL.
inline constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// Why no socket can be bound at `path`, when it is longer than kMaxSocketPath: "the socket path
// P is N bytes long, and a socket path may be at most 107 bytes"; nothing for a path that fits.
std::optional<std::string> socketPathTooLong(const std::string& path);

// Writes every byte, going on after a write that a signal interrupted. 0, or the errno of the
// write that failed (EIO for one that wrote nothing).
int writeAll(int fd, const void* data, size_t size);

// Opens the folder and flushes it, so that the renames into it so far survive a crash. 0, or the
// errno of the open or the flush that failed.
int flushFolder(const std::string& folder);

// A new folder only this user can enter (0700), `base`/`prefix` and six random characters; the
// errno of the failure otherwise.
std::expected<std::filesystem::path, int> makePrivateFolder(const std::filesystem::path& base, std::string_view prefix);

}  // namespace platform::files
