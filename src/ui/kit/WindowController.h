// A window and the view controller it shows. The controller is a child of its window, so whoever
// owns the window owns both.
#pragma once

#include "ui/kit/ViewController.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

namespace quiven {

class WindowController : public QObject {
public:
    // Takes the content (if any) into the window's layout.
    explicit WindowController(QDialog* window, ViewController* contentViewController = nullptr);

    QDialog* window() const { return window_.data(); }
    ViewController* contentViewController() const { return content_.data(); }

private:
    QPointer<QDialog> window_;
    QPointer<ViewController> content_;
};

}  // namespace quiven
