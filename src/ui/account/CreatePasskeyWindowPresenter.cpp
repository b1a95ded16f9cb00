#include "ui/account/CreatePasskeyWindowPresenter.h"

#include "ui/kit/CustomWindow.h"
#include "ui/onboarding/CreatePasskeyView.h"

#include <QtCore/QPointer>

namespace quiven {

namespace {

// The window stays the presenter's until closed by its owner; one the user closed is only
// hidden, so the owner's close still finds it.
class HostedWindow : public ProgressWindow {
public:
    explicit HostedWindow(CustomWindow* window) : window_(window) {}
    ~HostedWindow() override { close(); }
    void close() override
    {
        if (!window_)
            return;
        window_->close();
        window_->deleteLater();
        window_.clear();
    }

private:
    QPointer<CustomWindow> window_;
};

}  // namespace

std::shared_ptr<ProgressWindow> CreatePasskeyWindowPresenter::open(std::shared_ptr<CreatePasskeyViewModel> model)
{
    auto* view = new CreatePasskeyView(std::move(model));
    CustomWindowOptions options;
    options.isCloseButtonEnabled = true;
    auto* window = new CustomWindow(QString(), view, options);
    window->setObjectName("CreatePasskeyWindow");
    window->show(true, true, true);
    return std::make_shared<HostedWindow>(window);
}

}  // namespace quiven
