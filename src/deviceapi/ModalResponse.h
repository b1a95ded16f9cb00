// The answer of a modal dialog or sheet, by the raw values the user interface uses.
#pragma once

namespace quiven {

enum class ModalResponse : int {
    cancel = 0,
    OK = 1,
    abort = -1001,
    // An alert's buttons, in the order they were added.
    alertFirstButtonReturn = 1000,
    alertSecondButtonReturn = 1001,
    alertThirdButtonReturn = 1002,
};

}  // namespace quiven
