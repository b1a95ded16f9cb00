// The folder a control socket or the daemon's state lives in. The folders it makes are closed to
// everyone else (0700); a folder that was there keeps its mode. It is refused unless this user
// owns it, and when other users may write there without the sticky bit, as they could then remove
// or replace the socket or the state.
#pragma once

#include <expected>
#include <string>

namespace sim {

// Fails with a message naming the folder when it cannot be made, belongs to another user, or
// others may write there and it has no sticky bit.
std::expected<void, std::string> prepareSocketFolder(const std::string& socketPath);

// The same for a folder of the daemon's own; `noun` names it in the message ("the state folder").
std::expected<void, std::string> prepareOwnFolder(const std::string& folder, const std::string& noun);

}  // namespace sim
