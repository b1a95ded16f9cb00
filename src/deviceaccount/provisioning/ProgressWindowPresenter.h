// How the provisioning service puts its progress on screen without knowing of widgets: the
// application installs a presenter that opens a window showing the service's progress model,
// and the service keeps the window it got back until it closes it. Main thread only.
#pragma once

#include <memory>

namespace quiven {

class CreatePasskeyViewModel;

// One open progress window.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // Takes the window off the screen for good; a window the user has closed already stays so.
    virtual void close() = 0;
};

class ProgressWindowPresenter {
public:
    virtual ~ProgressWindowPresenter() = default;
    // Makes a window showing the model (its view's bar measured against 100) and shows it
    // centred, key and in front. The window observes the model for as long as it is open.
    virtual std::shared_ptr<ProgressWindow> open(std::shared_ptr<CreatePasskeyViewModel> model) = 0;
};

}  // namespace quiven
