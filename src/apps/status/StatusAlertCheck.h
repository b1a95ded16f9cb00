// `-alertCheck YES`, a launch option for the agent's tests: once launched, it shows the report of
// a disconnection, closes it as its window's close button does, and keeps running; it prints
// "alertCheck: shown" when the alert is on screen and "alertCheck: closed" once the event loop
// has gone round twice after the close, so that a quit the close caused would have ended it.
// Main thread. A test hook: built only with QUIVEN_TEST_HOOKS (beside the Debug menu), never in
// the release package.
#pragma once

#include <QtCore/QObject>

namespace quiven::status {

class LoginAppDelegate;

class StatusAlertCheck : public QObject {
    Q_OBJECT
public:
    explicit StatusAlertCheck(LoginAppDelegate& delegate);
    ~StatusAlertCheck() override;

    // Whether the launch option is set.
    static bool requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    LoginAppDelegate& delegate_;
};

}  // namespace quiven::status
