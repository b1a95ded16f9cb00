// Shows alerts as the kit's application-modal dialog.
#pragma once

#include "alert/UserAlertPresenter.h"

namespace quiven::kit {

class DialogAlertPresenter : public UserAlertPresenter {
public:
    long runModal(const Alert& alert) override;

    // Makes this the presenter of UserAlert; the applications call it once at start.
    static void install();
};

}  // namespace quiven::kit
