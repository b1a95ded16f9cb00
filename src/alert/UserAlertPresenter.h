// Shows an alert and waits for the user: the kit's dialog in the applications, a scripted
// answer in tests. Called on the main thread only.
#pragma once

#include "alert/Alert.h"

namespace quiven {

class UserAlertPresenter {
public:
    virtual ~UserAlertPresenter() = default;
    // Runs the alert modally; returns the pressed button's answer (kAlertFirstButtonReturn + n),
    // or any other value when the run ended otherwise.
    virtual long runModal(const Alert& alert) = 0;
};

}  // namespace quiven
