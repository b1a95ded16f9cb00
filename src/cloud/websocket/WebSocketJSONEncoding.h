// How encoded JSON goes on the wire: as a text message or as a data message.
#pragma once

namespace quiven {

enum class WebSocketJSONEncoding { string, data };

}  // namespace quiven
