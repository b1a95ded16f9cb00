// How a user's log capture puts its progress on screen without knowing of widgets: the
// application installs a presenter that opens a window with a titled bar and a one-line comment,
// and the capture keeps the window it got back until it closes it.
#pragma once

#include <memory>
#include <string>

namespace quiven {

// The two texts the progress window shows. Main thread only.
struct LogCaptureProgress {
    std::string title;
    std::string comment;
};

// One open progress window.
class LogCaptureProgressWindow {
public:
    virtual ~LogCaptureProgressWindow() = default;
    // Shows the model's texts again after they changed. Main thread.
    virtual void update(const LogCaptureProgress& progress) = 0;
    // Fills the bar: the work is done. Any thread.
    virtual void finish() = 0;
    // Takes the window off the screen for good. Main thread.
    virtual void close() = 0;
};

class LogCaptureProgressPresenter {
public:
    virtual ~LogCaptureProgressPresenter() = default;
    // Makes a window showing the texts, its bar filling over `expiresIn` seconds until it is
    // finished, and shows it centred, key and in front. Main thread.
    virtual std::shared_ptr<LogCaptureProgressWindow> open(const LogCaptureProgress& progress, double expiresIn) = 0;
};

}  // namespace quiven
