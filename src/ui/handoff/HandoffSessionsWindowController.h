// The window of the running hand-over sessions: made at launch with the sessions' view model and
// kept for the life of the process; it follows the view model from then on. Main thread only.
#pragma once

#include <QtCore/QPointer>

#include <memory>

class QWidget;

namespace quiven {

class HandoffSessionsViewModel;

class HandoffSessionsWindowController {
public:
    explicit HandoffSessionsWindowController(std::shared_ptr<HandoffSessionsViewModel> viewModel);
    ~HandoffSessionsWindowController();
    HandoffSessionsWindowController(const HandoffSessionsWindowController&) = delete;
    HandoffSessionsWindowController& operator=(const HandoffSessionsWindowController&) = delete;

    const std::shared_ptr<HandoffSessionsViewModel>& viewModel() const { return viewModel_; }
    // Made when first shown; none before.
    QWidget* window() const { return window_.data(); }

private:
    std::shared_ptr<HandoffSessionsViewModel> viewModel_;
    QPointer<QWidget> window_;
};

}  // namespace quiven
