// The window of the hand-over sessions: it follows the sessions' view model. It appears, centred,
// with the first session, fits its height to the list (at most 320 points, then the list scrolls)
// and comes to the front at every change while sessions remain, and is closed and dropped when
// the list empties; the next session builds a new one. The user cannot close it (no close
// button) but may minimise it. Made at launch and kept for the life of the process; main thread.
#pragma once

#include "platform/combine/AnyCancellable.h"
#include "ui/handoff/HandoffTicks.h"

#include <QtCore/QPointer>

#include <memory>
#include <vector>

class QWidget;

namespace quiven {

class HandoffSessionsViewModel;
class HandoffSessionsView;
struct HandoffSession;

class HandoffSessionsWindowController {
public:
    static constexpr int windowWidth = 480;
    static constexpr int maxContentHeight = 320;

    explicit HandoffSessionsWindowController(std::shared_ptr<HandoffSessionsViewModel> viewModel,
                                             std::shared_ptr<HandoffTickSource> ticks = {});
    ~HandoffSessionsWindowController();
    HandoffSessionsWindowController(const HandoffSessionsWindowController&) = delete;
    HandoffSessionsWindowController& operator=(const HandoffSessionsWindowController&) = delete;

    const std::shared_ptr<HandoffSessionsViewModel>& viewModel() const { return viewModel_; }
    // None while there are no sessions.
    QWidget* window() const { return window_.data(); }
    HandoffSessionsView* sessionsView() const;

    // Each list the view model publishes, on the main queue.
    void update(const std::vector<HandoffSession>& sessions);

private:
    void closeWindow();
    void createWindowIfNeeded();
    void resizeToFitContent(QWidget* window);

    std::shared_ptr<HandoffSessionsViewModel> viewModel_;
    std::shared_ptr<HandoffTickSource> ticks_;
    QPointer<QWidget> window_;
    QPointer<HandoffSessionsView> list_;
    // Tells a delivery already queued that the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::combine::AnyCancellable sessionsSubscription_;
};

}  // namespace quiven
