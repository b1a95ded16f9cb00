/*
 * Places a content view controller in a dialog's layout, making a margin-free vertical one when
 * the dialog has none; with either pointer null, both are only stored and no layout is touched.
 */
#include "ui/kit/WindowController.h"

#include "ui/kit/ViewController.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

WindowController::WindowController(QDialog* window, ViewController* contentViewController)
    : QObject(window), window_(window), content_(contentViewController)
{
    if (window == nullptr || contentViewController == nullptr)
        return;
    QLayout* layout = window->layout();
    if (layout == nullptr) {
        layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(contentViewController);
}

}  // namespace quiven
