// The state of one disk routine (unmount, mount, eject) as it travels through the
// DiskArbitration callbacks: the caller's completion and the options word of the operation.
// Handed to DiskArbitration as the callbacks' context with one strong reference
// (passRetained); the handler that ends the chain calls the completion and gives it up.
#pragma once

#include "device/StorageError.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quiven {

class CallbackWrapper {
public:
    using Callback = std::function<void(std::optional<StorageError>)>;

    CallbackWrapper(uint32_t options, Callback callback) : callback(std::move(callback)), options(options) {}

    const Callback callback;
    const uint32_t options;
};

}  // namespace quiven
