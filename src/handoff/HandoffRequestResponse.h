// The user's answer to a hand-over that another host asked for: share with every host, allow, or
// deny.
#pragma once

namespace quiven {

enum class HandoffRequestResponse { shareAll, allowed, denied };

}  // namespace quiven
