// The rename sheet of a device or a container: names what it renames. Choosing and writing the
// new name is the sheet's full content, still to come. Main thread.
#pragma once

#include "ui/dialogs/views/DeviceSheetController.h"

namespace quiven {

class RenameController : public DeviceSheetController {
public:
    explicit RenameController(QWidget* parent = nullptr);

    // Registers the scene (storyboard renameController, scene renameWindowController).
    static void registerScene();

private:
    void refresh() override;
};

}  // namespace quiven
