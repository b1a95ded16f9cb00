// The application's main window, as the kit's popovers find it: set by the shell when its main
// window opens; none before and after.
#pragma once

class QMenuBar;
class QWidget;

namespace quiven::kit {

void setMainWindow(QWidget* window);
// The window set last, while it exists; none otherwise.
QWidget* mainWindow();

// The application's main menu, as the windows that add items to it find it: set by the shell
// when it builds the menu; none before and once it is gone.
void setMainMenu(QMenuBar* menu);
QMenuBar* mainMenu();

}  // namespace quiven::kit
