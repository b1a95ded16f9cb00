#include "ui/kit/MainWindow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace quiven::kit {

namespace {

QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

}  // namespace

void setMainWindow(QWidget* window) { mainWindowSlot() = window; }

QWidget* mainWindow() { return mainWindowSlot().data(); }

}  // namespace quiven::kit
