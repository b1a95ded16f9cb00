#include "update/Update.h"

#include "foundation/host/AppLog.h"
#include "platform/dispatch/Dispatch.h"

namespace quiven {

namespace {

const platform::dispatch::Queue& updateQueue()
{
    static const platform::dispatch::Queue queue("com.quiven.queue.Update");
    return queue;
}

}  // namespace

void Update::checkForUpdates(std::weak_ptr<DriverClient> dataSource, bool notify, std::function<void()> completion)
{
    updateQueue().async([dataSource = std::move(dataSource), notify, completion = std::move(completion)] {
        // No catalogue is asked yet, so there is nothing to offer and nothing to notify of.
        (void)dataSource;
        (void)notify;
        appLog().log("checkForUpdates: no update found");
        if (completion)
            completion();
    });
}

}  // namespace quiven
