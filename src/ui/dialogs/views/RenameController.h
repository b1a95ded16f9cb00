// The rename sheet of a device or of one of its containers: a picture, a title naming what is
// renamed, the name to edit, Apply and Cancel. Apply closes the sheet (response 1) when the name
// is unchanged or the device took the new one; a refused name is reported in an alert and the
// sheet stays open with the typed text. While the device works on it nothing can be edited or
// pressed. Main thread.
#pragma once

#include "ui/dialogs/views/DeviceSheetController.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quiven {

namespace kit {
class ImageView;
}

class RenameController : public DeviceSheetController {
public:
    explicit RenameController(QWidget* parent = nullptr);

    // Registers the scene (storyboard renameController, scene renameWindowController).
    static void registerScene();

    const std::string titleDeviceFormat;
    const std::string titleContainerFormat;

    kit::ImageView* renameImage = nullptr;
    QLabel* renameTitle = nullptr;
    QLineEdit* newName = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void disableControls();
    // Brings the sheet back to editing and reports the message, on a later turn of the main
    // queue and only while this controller exists.
    void showFailure(const std::string& message);
    void renameContainer();
    void renameDevice();
    void applyButtonClicked();
    void cancelButtonClicked();

private:
    void viewDidLoad() override;
    // Fills the picture, the title and the name each time the sheet appears.
    void refresh() override;
    // The name shown now: the container's display name, else the device's.
    std::string currentName() const;
    // Sends nothing without a sheet parent; ends the sheet at once for an unchanged name.
    void apply(bool checkName);
};

}  // namespace quiven
