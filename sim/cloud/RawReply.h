// A whole HTTP/1.1 response as bytes, for the answers the front writes itself (oversized bodies,
// unreadable heads, refused WebSocket upgrades), each closing its connection.
#pragma once

#include "sim/cloud/Reply.h"

#include <QByteArray>

namespace sim::cloud {

const char* reasonPhrase(int status);
QByteArray closingResponse(const Reply& reply);

}  // namespace sim::cloud
