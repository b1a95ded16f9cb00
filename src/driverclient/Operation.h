// How one device operation meets the frame: the base name its log lines begin with and what it
// asks of the device client it looks up.
#pragma once

namespace quiven {

struct Operation {
    // "setNameOfDevice": the lines read "setNameOfDevice: no driver object" and so on.
    const char* name;
    // Whether the completion and awaitable-only forms also need the device client attached.
    bool requiresAttachment = true;
    // The shorter lines ": no device with fguid ..." and ": no container with nguid ...".
    bool shortLines = false;
    // Whether the block keeps the driver client alive until it has run (then no block finds it
    // gone, and there is no "no driver object" line).
    bool holdsClient = false;
};

}  // namespace quiven
