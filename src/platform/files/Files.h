// File and socket chores the programs share: writing a whole buffer to a descriptor, sending and
// receiving a whole buffer on a stream socket, accepting connections until told to stop, flushing
// a folder so that a rename into it is durable, making a private folder for files that no other
// user may see, and making the folders a program keeps its sockets and state in without changing
// one that was there.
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

// Sends every byte on a stream socket, going on after a send that a signal interrupted; a peer
// that has gone is a failure, not a SIGPIPE. False when a send fails.
bool sendAll(int fd, const void* data, size_t size);

// Receives exactly `size` bytes from a stream socket, going on after a receive that a signal
// interrupted. False at the end of the stream before all came, or when a receive fails.
bool receiveAll(int fd, void* data, size_t size);

// Waits for the next connection on the listening socket and accepts it (close-on-exec), going
// on past interrupted waits and connections that were gone before they could be accepted. The
// connection's descriptor; -1 once `stopFd` (the read end of a pipe the owner writes to, or
// closes, to stop the loop) is readable, or when the wait itself fails. A `stopFd` of -1 is
// never waited on.
int acceptUntilStopped(int listenFd, int stopFd);

// Opens the folder and flushes it, so that the renames into it so far survive a crash. 0, or the
// errno of the open or the flush that failed.
int flushFolder(const std::string& folder);

// This system's folder in the session's runtime folder: $XDG_RUNTIME_DIR/quiven, else
// <tmp>/quiven-<uid> (the sockets and locks of the session's programs live below it).
std::filesystem::path runtimeFolder();

// A new folder only this user can enter (0700), `base`/`prefix` and six random characters; the
// errno of the failure otherwise.
std::expected<std::filesystem::path, int> makePrivateFolder(const std::filesystem::path& base, std::string_view prefix);

// The folder and those above it that are missing, made in turn with mode 0700: what this call
// makes only this user may enter; a folder that was there keeps its mode, as someone chose it. 0,
// or the errno of the first folder that could not be made.
int makeMissingFolders(const std::filesystem::path& folder);

// Whether other users may write in a folder of this mode without the sticky bit, which keeps each
// entry to the user that made it: they could then remove or replace what it holds.
bool othersCanReplaceEntries(unsigned mode);

}  // namespace platform::files
