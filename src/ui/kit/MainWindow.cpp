/*
 * Holds the main window and the main menu in QPointers without owning them: when either widget is
 * destroyed its pointer turns null, and the getter returns null from then on.
 */
#include "ui/kit/MainWindow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

namespace quiven::kit {

namespace {

QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

QPointer<QMenuBar>& mainMenuSlot()
{
    static QPointer<QMenuBar> menu;
    return menu;
}

}  // namespace

void setMainMenu(QMenuBar* menu) { mainMenuSlot() = menu; }

QMenuBar* mainMenu() { return mainMenuSlot().data(); }

void setMainWindow(QWidget* window) { mainWindowSlot() = window; }

QWidget* mainWindow() { return mainWindowSlot().data(); }

}  // namespace quiven::kit
