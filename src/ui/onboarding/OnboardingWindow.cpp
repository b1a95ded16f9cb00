#include "ui/onboarding/OnboardingWindow.h"

#include "onboarding/OnboardingManager.h"
#include "ui/kit/ScreenPlacement.h"
#include "ui/kit/Sheets.h"
#include "ui/onboarding/OnboardingView.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QCloseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quiven {

// Forwards to the window while it exists (a sheet's parent may take it down first); letting go
// of the handle lets go of the window.
class OnboardingWindow::Handle : public OnboardingWindowHandle {
public:
    explicit Handle(OnboardingWindow* window) : window_(window) {}
    ~Handle() override
    {
        if (window_)
            window_->deleteLater();
    }
    void beginSheet(QWidget* parent) override
    {
        if (window_)
            window_->beginSheetOn(parent);
    }
    QWidget* sheetParent() const override { return window_ ? window_->currentSheetParent() : nullptr; }
    void endSheet(int returnCode) override
    {
        if (window_)
            window_->endSheetWith(returnCode);
    }
    void close() override
    {
        if (window_)
            window_->close();
    }
    void center() override
    {
        if (window_)
            window_->centerOnScreen();
    }
    void makeKeyAndOrderFront() override
    {
        if (window_)
            window_->makeKeyAndOrderFront();
    }
    void scheduleResize(bool animated) override
    {
        if (window_)
            window_->scheduleResize(animated);
    }

private:
    QPointer<OnboardingWindow> window_;
};

OnboardingWindow::OnboardingWindow(std::weak_ptr<OnboardingManager> model, QWidget* presentingWindow,
                                   ScreenProvider screen)
    : SheetWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      model_(std::move(model)), presentingWindow_(presentingWindow), screen_(std::move(screen))
{
    setObjectName("onboardingWindow");
    if (!screen_) {
        screen_ = [](const QWidget* window) -> std::optional<QRect> {
            if (!window->isVisible() || !window->screen())
                return std::nullopt;
            return window->screen()->availableGeometry();
        };
    }
    setFixedSize(contentWidth, initialHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    view_ = new OnboardingView(model_.lock(), this);
    layout->addWidget(view_);
    // A page that grows or shrinks on its own (a message shown, a list filled) is fitted too.
    view_->installEventFilter(this);
    resizeToFitContent(false);
    // Once more after the view's first layout pass.
    QTimer::singleShot(0, this, [this] { resizeToFitContent(false); });
    // Before it is shown the window knows neither its screen nor its frame: fitted again, and
    // kept on the screen, once it is framed there and whenever its room there changes.
    new kit::ScreenWatcher(this, [this] { fitToScreen(); });
}

OnboardingWindow::~OnboardingWindow() = default;

std::shared_ptr<OnboardingWindowHandle> OnboardingWindow::handle()
{
    if (auto held = handle_.lock())
        return held;
    auto made = std::make_shared<Handle>(this);
    handle_ = made;
    return made;
}

void OnboardingWindow::scheduleResize(bool animated)
{
    QTimer::singleShot(0, this, [this, animated] { resizeToFitContent(animated); });
}

void OnboardingWindow::resizeToFitContent(bool animated)
{
    if (!view_)
        return;
    view_->evaluate();
    layout()->activate();
    const QSize fitting = view_->fittingSize();
    fittedHeight_ = fitting.height();
    applyFittingSize(QSizeF(fitting), animated);
}

bool OnboardingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Every layout pass of the view ends in such a request, the fit's own measure included: the
    // fit is made again only once the view, laid out, wants another height than the last fit
    // measured, so a fit never calls for the next one.
    if (watched == view_ && event->type() == QEvent::LayoutRequest && !refitPending_) {
        refitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            refitPending_ = false;
            if (view_ && view_->wantedHeight() != fittedHeight_)
                resizeToFitContent(true);
        });
    }
    return SheetWindow::eventFilter(watched, event);
}

int OnboardingWindow::maximumContentHeight() const
{
    const std::optional<QRect> visible = screen_(this);
    // Never taller than the screen's visible part leaves it inside its frame: the page scrolls
    // above the footer, which stays in reach.
    const int room = visible ? visible->height() - (frameGeometry().height() - geometry().height()) : QWIDGETSIZE_MAX;
    if (presentingWindow_)
        return std::max(1, std::min(presentingWindow_->contentsRect().height(), room));
    if (visible)
        return std::max(1, std::min(int(std::floor(screenShare * visible->height())), room));
    return initialHeight;
}

void OnboardingWindow::fitToScreen()
{
    if (!isVisible())
        return;
    const std::optional<QRect> visible = screen_(this);
    const QSize frame = frameGeometry().size() - geometry().size();
    const std::pair<QRect, QSize> room{visible.value_or(QRect()), frame};
    if (room == fittedRoom_)
        return;
    fittedRoom_ = room;
    if (fittedHeight_ >= 0)
        applyFittingSize(QSizeF(contentWidth, fittedHeight_), false);
    kit::keepOnScreen(this);
}

void OnboardingWindow::applyFittingSize(QSizeF fittingSize, bool animated)
{
    const int maximum = maximumContentHeight();
    const int minimum = std::min(initialHeight, maximum);
    const int wanted = int(std::ceil(fittingSize.height()));
    const int height = std::min(std::max(wanted, minimum), maximum);
    const bool running = animation_ && animation_->state() == QAbstractAnimation::Running;
    if (width() == contentWidth && this->height() == height && !running)
        return;
    if (animated && running && animation_->endValue().toInt() == height)
        return;
    if (!animated) {
        if (animation_)
            animation_->stop();
        setContentHeight(height);
        return;
    }
    if (!animation_) {
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(200);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setContentHeight(value.toInt()); });
    }
    animation_->stop();
    {
        // A stopped animation shows its new end at once when told it (it stands at its last
        // end): the window would flash to the new height and back before moving there.
        const QSignalBlocker quiet(animation_);
        animation_->setStartValue(this->height());
        animation_->setEndValue(height);
    }
    ++resizeAnimations_;
    animation_->start();
}

void OnboardingWindow::setContentHeight(int height) { setFixedSize(contentWidth, height); }

void OnboardingWindow::beginSheetOn(QWidget* parent)
{
    presentingWindow_ = parent;
    endingSheet_ = false;
    closed_ = false;
    kit::beginSheet(parent, this, {});
}

QWidget* OnboardingWindow::currentSheetParent() const { return kit::sheetParent(this); }

void OnboardingWindow::endSheetWith(int returnCode)
{
    endingSheet_ = true;
    kit::endSheet(this, returnCode);
}

void OnboardingWindow::centerOnScreen()
{
    std::optional<QRect> visible = screen_(this);
    if (!visible && screen())
        visible = screen()->availableGeometry();
    if (!visible)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(visible->center());
    move(frame.topLeft());
}

void OnboardingWindow::makeKeyAndOrderFront()
{
    closed_ = false;
    show();
    raise();
    activateWindow();
}

void OnboardingWindow::closeEvent(QCloseEvent* event)
{
    SheetWindow::closeEvent(event);
    if (event->isAccepted())
        closedItself();
}

void OnboardingWindow::done(int result)
{
    SheetWindow::done(result);
    if (!endingSheet_)
        closedItself();
}

void OnboardingWindow::closedItself()
{
    // The close event and the dialog's end may both come for one close: the manager hears once.
    if (closed_)
        return;
    closed_ = true;
    auto handle = handle_.lock();
    if (auto model = model_.lock())
        model->windowClosedItself(handle.get());
}

void installOnboardingWindowFactory()
{
    OnboardingManager::setWindowFactory(
        [](std::weak_ptr<OnboardingManager> model, QWidget* presentingWindow) -> std::shared_ptr<OnboardingWindowHandle> {
            if (model.expired())
                return nullptr;
            auto* window = new OnboardingWindow(std::move(model), presentingWindow);
            return window->handle();
        });
}

}  // namespace quiven
