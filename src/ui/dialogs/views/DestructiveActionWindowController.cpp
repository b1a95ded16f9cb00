/*
 * Runs one destructive confirmation from opening to removal. present() either brings forward the
 * open window with the same id or constructs a controller, whose constructor makes the model,
 * subscribes to its end and shows the window, and then stores it in the application delegate's
 * list. The end comes from the model: actionDone() runs the completion, unlocks and closes the
 * window, and takes the controller off that list. The shared cell self_ lets the handler find out
 * whether the controller still exists.
 */
#include "ui/dialogs/views/DestructiveActionWindowController.h"

#include "shell/AppDelegateBase.h"
#include "ui/dialogs/DestructiveActionViewModel.h"
#include "ui/dialogs/views/DestructiveActionView.h"
#include "ui/kit/SheetWindow.h"
#include "ui/kit/Sheets.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>

namespace quiven {

namespace {

// Only the dialog's own buttons end it: Escape or a close request of the window system, which
// would hide the window behind its model's back, does nothing until the controller closes it.
class DestructiveActionWindow : public SheetWindow {
public:
    using SheetWindow::SheetWindow;
    // QDialog sends both Escape and a close event through reject(), and ignores the close event if
    // the window is still visible afterwards. Doing nothing here therefore blocks both until
    // actionDone() sets mayClose.
    void reject() override
    {
        if (mayClose)
            SheetWindow::reject();
    }
    bool mayClose = false;
};

}  // namespace

// Members are initialised in the order of their declaration: id, actionType, fguid and nguid copy
// the arguments before viewModel_ moves from them. Declaring viewModel_ earlier would leave them
// with moved-from values.
DestructiveActionWindowController::DestructiveActionWindowController(std::shared_ptr<DriverClient> dataSource,
                                                                     DestructiveActionType type, std::string deviceGUID,
                                                                     std::optional<std::string> containerGUID,
                                                                     QWidget* parentWindow,
                                                                     std::function<void()> completion)
    : id(destructiveActionIdentifier(deviceGUID, containerGUID, type)),
      actionType(type),
      fguid(deviceGUID),
      nguid(containerGUID),
      viewModel_(DestructiveActionViewModel::create(std::move(dataSource), std::move(type), std::move(deviceGUID),
                                                    std::move(containerGUID))),
      self_(std::make_shared<DestructiveActionWindowController*>(this))
{
    // Calling an empty std::function throws, so an empty one is replaced before the handlers below
    // copy it.
    if (!completion)
        completion = [] {};
    // The handler holds the cell weakly: the destructor empties self_, and a strong copy would
    // keep the cell alive with a pointer to a destroyed controller.
    actionDoneSubscription_ = viewModel_->actionDonePublisher().sink(
        [completion, weak = std::weak_ptr<DestructiveActionWindowController*>(self_), ended = false](bool done) mutable {
            // Once: a later true (a second cancel) finds the dialog already ended.
            if (done && !ended) {
                // Set before the call, so a further true that arrives while the completion runs
                // does not enter again.
                ended = true;
                actionDone(completion, weak);
            }
        });

    // No close button, a minimise button; the content decides the size.
    auto* window = new DestructiveActionWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                            Qt::WindowMinimizeButtonHint);
    window->setObjectName("DestructiveActionWindow");
    window->setAccessibleName("DestructiveActionWindow");
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* view = new DestructiveActionView(viewModel_, window);
    layout->addWidget(view);
    window_ = window;
    view_ = view;

    if (parentWindow) {
        // The sheet's end runs the completion too.
        kit::beginSheet(parentWindow, window, [completion](int) { completion(); });
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
    // Centred after show(), when the frame's size is known. In an available area of 1920 x 1040 at
    // the origin the centre is (959, 519), so a frame of 362 x 400 moves to (779, 320).
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

// The order matters: the subscription goes first so that no new end is delivered, then the cell,
// so that weak references to it expire, and then the window with its view. If Qt has already
// deleted the window, the QPointer is null and the delete does nothing.
DestructiveActionWindowController::~DestructiveActionWindowController()
{
    actionDoneSubscription_.reset();
    self_.reset();
    delete window_.data();
}

std::shared_ptr<DestructiveActionWindowController> DestructiveActionWindowController::present(
    std::shared_ptr<DriverClient> dataSource, DestructiveActionType actionType, std::string fguid,
    std::optional<std::string> nguid, QWidget* parentWindow, std::function<void()> completion)
{
    AppDelegateBase* delegate = appDelegate();
    if (!delegate)
        return nullptr;
    // Computed before the arguments are moved into the new controller.
    const std::string wanted = destructiveActionIdentifier(fguid, nguid, actionType);
    // On a match the caller's driver client, parent window and completion go unused; the open
    // window keeps those it was made with. showNormal() also restores a minimised one.
    for (const auto& open : delegate->destructiveActionWindows)
        if (open && open->id == wanted) {
            if (QDialog* w = open->window()) {
                w->showNormal();
                w->raise();
                w->activateWindow();
            }
            return open;
        }
    auto made = std::make_shared<DestructiveActionWindowController>(std::move(dataSource), std::move(actionType),
                                                                    std::move(fguid), std::move(nguid), parentWindow,
                                                                    std::move(completion));
    delegate->destructiveActionWindows.push_back(made);
    return made;
}

DestructiveActionView* DestructiveActionWindowController::view() const
{
    return static_cast<DestructiveActionView*>(view_.data());
}

// Goes through the model, so closing and removal follow the same path as the Cancel button.
void DestructiveActionWindowController::finish() { viewModel_->cancel(); }

// Static, because the completion may destroy the controller; nothing of it is touched until the
// cell has been looked up.
void DestructiveActionWindowController::actionDone(const std::function<void()>& completion,
                                                   const std::weak_ptr<DestructiveActionWindowController*>& weak)
{
    completion();
    // Looked up after the completion: a cell locked earlier would outlive the controller and still
    // give its old address.
    std::shared_ptr<DestructiveActionWindowController*> alive = weak.lock();
    DestructiveActionWindowController* self = alive ? *alive : nullptr;
    if (self && self->window_) {
        QDialog* window = self->window_;
        // Has to precede the closing calls, since reject() ignores them until then.
        static_cast<DestructiveActionWindow*>(window)->mayClose = true;
        if (kit::sheetParent(window))
            kit::endSheet(window, 0);
        window->close();
    }
    // A controller that has gone compares as nothing and removes nothing.
    if (self)
        if (AppDelegateBase* delegate = appDelegate())
            delegate->removeDestructiveActionWindow(self);
}

}  // namespace quiven
