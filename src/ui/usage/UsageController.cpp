#include "ui/usage/UsageController.h"

namespace quiven {

UsageController::UsageController(QWidget* parent) : ViewController(parent) {}

QWidget* UsageController::viewWindow() const { return isVisible() ? window() : nullptr; }

}  // namespace quiven
