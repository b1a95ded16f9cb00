// The folder a control socket lives in: made when missing, refused unless this user owns it,
// then closed to everyone else (0700), so no other user can reach or replace the socket.
#pragma once

#include <expected>
#include <string>

namespace sim {

// Fails with a message naming the folder when it belongs to another user.
std::expected<void, std::string> prepareSocketFolder(const std::string& socketPath);

}  // namespace sim
