// The answer of a modal dialog or sheet, by the raw values the user interface uses.
#pragma once

namespace quiven {

enum class ModalResponse : int {
    cancel = 0,
    OK = 1,
    abort = -1001,
};

}  // namespace quiven
