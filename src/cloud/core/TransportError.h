// Why an HTTP exchange ended without a whole reply: no connection, a dropped connection, the
// timeout, a refused redirect, a download file that could not be written.
#pragma once

#include <string>

namespace quiven {

struct TransportError {
    std::string localizedDescription;
};

}  // namespace quiven
