/*
 * Puts a progress window on screen for a log capture and hands back a handle to drive it. open()
 * builds one text model that is shared by the bar's view and the handle, so update() changes what
 * is shown by writing to that model. The finish signal passes through a subject that was also
 * given to the view, and closing is a separate call.
 */
#include "ui/dialogs/views/LogCaptureWindowPresenter.h"

#include "platform/combine/PassthroughSubject.h"
#include "telemetry/logs/LogCaptureRun.h"
#include "telemetry/logs/LoggerService.h"
#include "ui/kit/CustomWindow.h"
#include "ui/kit/ProgressBarView.h"
#include "ui/kit/ProgressBarViewModel.h"

#include <QtCore/QPointer>

#include <memory>
#include <variant>

namespace quiven::dialogs {

namespace {

// The window stays the presenter's until its owner closes it; the user cannot close it.
class HostedWindow : public LogCaptureProgressWindow {
public:
    HostedWindow(CustomWindow* window, std::shared_ptr<ProgressBarViewModel> model,
                 platform::combine::PassthroughSubject<std::monostate> finished)
        : window_(window), model_(std::move(model)), finished_(std::move(finished))
    {
    }
    // Dropping the handle closes the window too, even if close() was never called.
    ~HostedWindow() override { close(); }

    void update(const LogCaptureProgress& progress) override
    {
        // The view reads the model again at every step of its bar.
        model_->title = QString::fromStdString(progress.title);
        model_->comment = QString::fromStdString(progress.comment);
    }
    void finish() override { finished_.send(std::monostate{}); }
    void close() override
    {
        // The pointer is null after an earlier close() or once Qt has destroyed the window, so a
        // repeated call does nothing.
        if (!window_)
            return;
        window_->close();
        window_->deleteLater();
        // deleteLater() deletes only when control returns to the event loop, so the pointer is
        // cleared by hand to make the next close() return early.
        window_.clear();
    }

private:
    QPointer<CustomWindow> window_;
    std::shared_ptr<ProgressBarViewModel> model_;
    platform::combine::PassthroughSubject<std::monostate> finished_;
};

}  // namespace

std::shared_ptr<LogCaptureProgressWindow> LogCaptureWindowPresenter::open(const LogCaptureProgress& progress, double expiresIn)
{
    auto model = std::make_shared<ProgressBarViewModel>();
    model->title = QString::fromStdString(progress.title);
    model->comment = QString::fromStdString(progress.comment);
    platform::combine::PassthroughSubject<std::monostate> finished;
    auto* view = new ProgressBarView(model, expiresIn, finished);
    auto* window = new CustomWindow(QString(), view, CustomWindowOptions{});
    window->setObjectName("LogCaptureWindow");
    window->show(true, true, true);
    return std::make_shared<HostedWindow>(window, std::move(model), std::move(finished));
}

void LogCaptureWindowPresenter::install()
{
    // The presenter is set before the factory, so a run started through the service finds it in
    // place.
    LogCaptureRun::setProgressPresenter(std::make_shared<LogCaptureWindowPresenter>());
    LoggerService::shared().setCapturerFactory(LogCaptureRun::factory());
}

}  // namespace quiven::dialogs
