// The change-password sheet of a device or a container: names whose password it changes.
// Entering and checking the passwords is the sheet's full content, still to come. Main thread.
#pragma once

#include "ui/dialogs/views/DeviceSheetController.h"

namespace quiven {

class ChangePasswordController : public DeviceSheetController {
public:
    explicit ChangePasswordController(QWidget* parent = nullptr);

    // Registers the scene (storyboard changePassword, scene changePasswordController).
    static void registerScene();

private:
    void refresh() override;
};

}  // namespace quiven
