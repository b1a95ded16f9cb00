// What the rest of the application reaches of the application delegate: the flags that say which
// application-wide windows are open, the open erase and delete confirmations, the Sign In / Sign
// Out item, the device set-up that can be offered again, and the quit request. The application's
// delegate derives from it and installs itself; main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QAction;

namespace quiven {

class DestructiveActionWindowController;

class AppDelegateBase {
public:
    enum class TerminateReply { terminateCancel, terminateNow };

    AppDelegateBase() = default;
    AppDelegateBase(const AppDelegateBase&) = delete;
    AppDelegateBase& operator=(const AppDelegateBase&) = delete;
    // Uninstalls itself when it is the installed delegate.
    virtual ~AppDelegateBase();

    // Each true while that window is open; set and cleared by the windows themselves.
    bool updateWindowOpen = false;
    bool deviceSetupWindowOpen = false;
    bool dfuWindowOpen = false;
    // The open erase and delete confirmations: the opener appends one, and the list keeps it
    // alive while it is shown.
    std::vector<std::shared_ptr<DestructiveActionWindowController>> destructiveActionWindows;
    // Takes the confirmation out of the list when its action is done. It is released on a later
    // turn of the main queue, so a controller may call this from its own code.
    void removeDestructiveActionWindow(const DestructiveActionWindowController* controller);

    // The Sign In / Sign Out menu item, while it exists.
    virtual QAction* signOutInMenuItem() const = 0;
    // Re-titles that item from the account state.
    virtual void updateSignOutInMenuItem() = 0;
    // Lets the device's set-up be offered again.
    virtual void removeSuppressedSetupDevice(const std::string& fguid) = 0;

    // The platform's termination question, asked of every quit request.
    virtual TerminateReply applicationShouldTerminate() = 0;
    // Asks to quit: quits when applicationShouldTerminate() answers terminateNow, else nothing.
    void requestQuit();

protected:
    // Ends the application's event loop (with status 0); does nothing while none runs.
    virtual void terminate();
};

// The installed delegate; none until one is installed. A later install replaces the earlier one;
// nullptr uninstalls.
AppDelegateBase* appDelegate();
void installAppDelegate(AppDelegateBase* delegate);

}  // namespace quiven
