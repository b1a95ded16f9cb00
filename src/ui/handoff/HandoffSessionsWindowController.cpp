#include "ui/handoff/HandoffSessionsWindowController.h"

#include "handoff/HandoffSessionsViewModel.h"

#include <QtWidgets/QWidget>

namespace quiven {

HandoffSessionsWindowController::HandoffSessionsWindowController(std::shared_ptr<HandoffSessionsViewModel> viewModel)
    : viewModel_(std::move(viewModel))
{
}

HandoffSessionsWindowController::~HandoffSessionsWindowController() { delete window_.data(); }

}  // namespace quiven
