/*
 * Keeps one process-wide pointer to the delegate, without owning it, and carries out the two steps
 * that need care in their order: releasing a confirmation and quitting.
 */
#include "shell/AppDelegateBase.h"

#include "platform/dispatch/Dispatch.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace quiven {

namespace {

AppDelegateBase*& installed()
{
    static AppDelegateBase* delegate = nullptr;
    return delegate;
}

}  // namespace

AppDelegateBase::~AppDelegateBase()
{
    if (installed() == this)
        installed() = nullptr;
}

void AppDelegateBase::removeDestructiveActionWindow(const DestructiveActionWindowController* controller)
{
    auto& list = destructiveActionWindows;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == list.end())
        return;
    // Taking the reference out first means erase() drops an empty pointer. The queued block then
    // holds it, so a controller that calls this from its own method is not destroyed before that
    // method returns.
    std::shared_ptr<DestructiveActionWindowController> released = std::move(*it);
    list.erase(it);
    platform::dispatch::Queue::main().async([released = std::move(released)]() mutable { released.reset(); });
}

void AppDelegateBase::requestQuit()
{
    if (applicationShouldTerminate() == TerminateReply::terminateNow)
        terminate();
}

void AppDelegateBase::terminate() { QCoreApplication::exit(0); }

AppDelegateBase* appDelegate() { return installed(); }

void installAppDelegate(AppDelegateBase* delegate) { installed() = delegate; }

}  // namespace quiven
