// The transport's own failure of an awaitable cloud call: no address could be formed from the
// endpoint (`badURL`), or the transfer failed for any other reason (`unknown`).
#pragma once

namespace quiven {

struct URLError {
    enum class Code { badURL, unknown };
    Code code;

    bool operator==(const URLError&) const = default;
};

}  // namespace quiven
