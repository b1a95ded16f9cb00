/*
 * Checks the application delegate's base class through doubles that supply its overrides. A quit
 * request first asks the termination question and goes on to terminate when the answer allows it;
 * one test counts that step and another lets it end a real event loop. The installed delegate is a
 * process-wide pointer, so the first test expects a program in which none is installed.
 * Confirmation windows are owned by the delegate's list, and their release is put off until the
 * main queue runs.
 */
#include "shell/AppDelegateBase.h"

#include "platform/dispatch/Dispatch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

namespace quiven {

// A confirmation window as the dialogs will make one: it takes itself out of the delegate's list
// when its action is done, and still uses its own fields afterwards.
class DestructiveActionWindowController {
public:
    // The flag is written by the destructor, so it must outlive the controller.
    explicit DestructiveActionWindowController(bool* gone) : gone_(gone) {}
    ~DestructiveActionWindowController() { *gone_ = true; }
    void finish(AppDelegateBase& delegate)
    {
        // The list may hold the last reference to this object. The write on the next line is valid
        // because the removal keeps the object alive until a later turn of the main queue.
        delegate.removeDestructiveActionWindow(this);
        finishedAfterRemoval_ = true;
    }
    bool finishedAfterRemoval_ = false;

private:
    bool* gone_;
};

}  // namespace quiven

namespace {

using namespace quiven;

// Answers the termination question from allowQuit and counts how often it is asked, while
// termination itself stays the base class's.
class DelegateDouble : public AppDelegateBase {
public:
    QAction* signOutInMenuItem() const override { return nullptr; }
    void updateSignOutInMenuItem() override { ++signOutUpdates; }
    void removeSuppressedSetupDevice(const std::string& fguid) override { resumed.push_back(fguid); }
    TerminateReply applicationShouldTerminate() override
    {
        ++questions;
        return allowQuit ? TerminateReply::terminateNow : TerminateReply::terminateCancel;
    }

    bool allowQuit = true;
    int questions = 0;
    int signOutUpdates = 0;
    std::vector<std::string> resumed;
};

// Counts the quits instead of ending a loop.
class CountingDelegate : public DelegateDouble {
public:
    int terminations = 0;

protected:
    void terminate() override { ++terminations; }
};

TEST(AppDelegateBase, NoneUntilInstalledAndNoneOnceTheInstalledOneIsGone)
{
    EXPECT_EQ(appDelegate(), nullptr);
    DelegateDouble later;
    {
        DelegateDouble first;
        installAppDelegate(&first);
        EXPECT_EQ(appDelegate(), &first);
        installAppDelegate(&later);
        EXPECT_EQ(appDelegate(), &later);
        // Installs the inner delegate again so that the installed one is what dies at the end of
        // the block. The outer delegate lives on but must not come back in its place.
        installAppDelegate(&first);
    }
    EXPECT_EQ(appDelegate(), nullptr);
    installAppDelegate(&later);
    installAppDelegate(nullptr);
    EXPECT_EQ(appDelegate(), nullptr);
}

TEST(AppDelegateBase, FlagsStartFalseAndTheWindowListEmpty)
{
    DelegateDouble delegate;
    EXPECT_FALSE(delegate.updateWindowOpen);
    EXPECT_FALSE(delegate.deviceSetupWindowOpen);
    EXPECT_FALSE(delegate.dfuWindowOpen);
    EXPECT_TRUE(delegate.destructiveActionWindows.empty());
}

TEST(AppDelegateBase, AQuitRequestPassesTheTerminationQuestion)
{
    CountingDelegate delegate;
    delegate.allowQuit = false;
    delegate.requestQuit();
    EXPECT_EQ(delegate.questions, 1);
    EXPECT_EQ(delegate.terminations, 0);
    delegate.allowQuit = true;
    delegate.requestQuit();
    EXPECT_EQ(delegate.questions, 2);
    EXPECT_EQ(delegate.terminations, 1);
}

TEST(AppDelegateBase, AnAllowedQuitEndsTheEventLoopARefusedOneDoesNot)
{
    // QCoreApplication keeps references to argc and argv, so both must live as long as the
    // application does.
    static int argc = 1;
    static char name[] = "shell_core_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    DelegateDouble delegate;
    delegate.allowQuit = false;
    QTimer::singleShot(0, [&] { delegate.requestQuit(); });
    // The loop ends with 7 from this timer, since the refused quit queued before it does nothing.
    // An allowed quit gives 0, as checked below.
    QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(app.exec(), 7);

    delegate.allowQuit = true;
    QTimer::singleShot(0, [&] { delegate.requestQuit(); });
    // Only if the quit went nowhere.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    // Ten seconds bound the wait: a lost quit then returns 7 and fails the check instead of
    // hanging the run.
    limit.start(10000);
    EXPECT_EQ(app.exec(), 0);
}

TEST(AppDelegateBase, AConfirmationTakesItselfOutAndGoesOnALaterTurnOfTheMainQueue)
{
    // Clears work left over from earlier tests, so the later drain runs what this test queued.
    platform::dispatch::drainMain();
    DelegateDouble delegate;
    bool gone = false;
    auto controller = std::make_shared<DestructiveActionWindowController>(&gone);
    // The list takes over the only owning reference, so this pointer may be used just until the
    // second drain.
    DestructiveActionWindowController* raw = controller.get();
    delegate.destructiveActionWindows.push_back(std::move(controller));

    raw->finish(delegate);
    EXPECT_TRUE(delegate.destructiveActionWindows.empty());
    EXPECT_FALSE(gone);
    EXPECT_TRUE(raw->finishedAfterRemoval_);
    platform::dispatch::drainMain();
    EXPECT_TRUE(gone);

    // One that is not in the list is left alone.
    bool otherGone = false;
    // This controller lives on the stack, so a removal that released it anyway would be an error.
    // The flag must stay false while it is in scope.
    DestructiveActionWindowController stranger(&otherGone);
    delegate.removeDestructiveActionWindow(&stranger);
    platform::dispatch::drainMain();
    EXPECT_FALSE(otherGone);
}

}  // namespace
