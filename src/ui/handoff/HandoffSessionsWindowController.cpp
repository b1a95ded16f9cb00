/*
 * Ties one top-level window to the list of sessions that the view model publishes. Deliveries
 * reach update on the main queue: an empty list drops the window, any other list builds it if
 * needed, refits it and brings it to the front. The window and its list view are held through
 * QPointer, so both read as null once Qt has deleted them, and the null checks in the methods rest
 * on that.
 */
#include "ui/handoff/HandoffSessionsWindowController.h"

#include "handoff/HandoffSessionsViewModel.h"
#include "platform/dispatch/Dispatch.h"
#include "ui/handoff/HandoffSessionsView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace quiven {

HandoffSessionsWindowController::HandoffSessionsWindowController(std::shared_ptr<HandoffSessionsViewModel> viewModel,
                                                                 std::shared_ptr<HandoffTickSource> ticks)
    : viewModel_(std::move(viewModel)), ticks_(ticks ? std::move(ticks) : HandoffTickSource::timers())
{
    // The callback holds the flag weakly, so the controller keeps the only strong reference and
    // resetting it is enough to silence a delivery.
    std::weak_ptr<bool> alive = alive_;
    sessionsSubscription_ = viewModel_->sessionsPublisher().sink(
        platform::dispatch::Queue::main(), [this, alive](const std::vector<HandoffSession>& sessions) {
            if (alive.lock())
                update(sessions);
        });
}

HandoffSessionsWindowController::~HandoffSessionsWindowController()
{
    // Flag first, then the subscription: a delivery already waiting in the queue finds the flag
    // gone and does not touch this object. Deleting the window also deletes the list view, its
    // child, and does nothing when there is no window.
    alive_.reset();
    sessionsSubscription_.cancel();
    delete window_.data();
}

HandoffSessionsView* HandoffSessionsWindowController::sessionsView() const { return list_.data(); }

void HandoffSessionsWindowController::update(const std::vector<HandoffSession>& sessions)
{
    platform::dispatch::Queue::main().assertCurrent();
    if (sessions.empty()) {
        closeWindow();
        return;
    }
    createWindowIfNeeded();
    // Needed for a window that already exists, since createWindowIfNeeded then returns at once
    // without refitting it.
    resizeToFitContent(window_.data());
    if (QWidget* w = window_.data()) {
        // Minimised by the user: every change brings it back.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void HandoffSessionsWindowController::closeWindow()
{
    if (QWidget* w = window_.data()) {
        w->close();
        delete w;
    }
    window_ = nullptr;
    list_ = nullptr;
}

void HandoffSessionsWindowController::createWindowIfNeeded()
{
    if (window_)
        return;
    // CustomizeWindowHint turns off the default title-bar buttons, so only what is named here
    // appears.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowMinimizeButtonHint);
    window->setObjectName(QStringLiteral("handoffSessionsWindow"));
    window->setWindowTitle(QString());
    // close() then only hides the window; closeWindow and the destructor are what free it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new HandoffSessionsView(viewModel_, ticks_);
    list->setFixedWidth(windowWidth);
    list->setMaximumHeight(maxContentHeight);
    layout->addWidget(list, 0, Qt::AlignHCenter);
    // Both pointers are set before the fit, as resizeToFitContent returns early while list_ is
    // null.
    window_ = window;
    list_ = list;
    resizeToFitContent(window);
    window->show();
    window->raise();
    window->activateWindow();
    // Centred only when built, so later updates leave the window where the user moved it. The
    // frame, not just the content, is what gets centred.
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

void HandoffSessionsWindowController::resizeToFitContent(QWidget* window)
{
    if (!window || !list_)
        return;
    list_->updateScrollPolicy();
    const int height = list_->sizeHint().height();
    list_->setMinimumHeight(height);
    // A fixed size sets both bounds at once, so the window shrinks as well as grows with the list.
    window->setFixedSize(windowWidth, height);
}

}  // namespace quiven
