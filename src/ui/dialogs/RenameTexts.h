// The words of the rename sheet: its two title formats and the alert that reports a name the
// check or the device refused.
#pragma once

#include "alert/Alert.h"

#include <string>

namespace quiven {

class RenameTexts {
public:
    // "Rename device “%@”?" and "Rename container “%@”?".
    static std::string titleDeviceFormat();
    static std::string titleContainerFormat();
    // Informational, "Failed to change name: " with the message, one OK button.
    static Alert failure(const std::string& message);
};

}  // namespace quiven
