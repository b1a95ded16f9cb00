// An alert built in place (its style, texts and buttons in their order) run modally through the
// alert presenter. Main thread.
#pragma once

#include "deviceapi/ModalResponse.h"
#include "alert/Alert.h"

#include <string>
#include <vector>

namespace quiven::shell {

// The pressed button's answer (1000, 1001, 1002 in the order the buttons were added); abort when
// none was pressed (no presenter).
ModalResponse runModal(Alert alert);
// An alert of that style, message, informative text (none when empty) and buttons.
Alert makeAlert(AlertStyle style, std::string message, std::string information, std::vector<std::string> buttons);

}  // namespace quiven::shell
