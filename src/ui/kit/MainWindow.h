// The application's main window, as the kit's popovers find it: set by the shell when its main
// window opens; none before and after.
#pragma once

class QWidget;

namespace quiven::kit {

void setMainWindow(QWidget* window);
// The window set last, while it exists; none otherwise.
QWidget* mainWindow();

}  // namespace quiven::kit
