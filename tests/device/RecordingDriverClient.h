// The driver client as the device layer sees it, standing in for the real one: its queue and
// notification port, and a record of the changes and refreshes asked of it (a refresh with a
// completion is processed in a later block of its own; one without is dropped while the test
// has turned notifying off). The test sets the ports, the user-interface delegate and the hand-over manager it shows. A test reads the record on the queue
// and can wait until the record meets a condition.
#pragma once

#include "deviceapi/DriverClientBase.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingDriverClient : public quiven::DriverClientBase {
public:
    RecordingDriverClient() : port_(platform::iokit::IONotificationPortCreate(platform::iokit::kIOMainPortDefault))
    {
        platform::iokit::IONotificationPortSetDispatchQueue(port_, queue_);
    }
    ~RecordingDriverClient() override { platform::iokit::IONotificationPortDestroy(port_); }

    const platform::dispatch::Queue& notificationQueue() const override { return queue_; }
    platform::iokit::IONotificationPortRef notificationPort() const override { return port_; }
    // A given completion runs in a later block, as once the refresh has been processed.
    void enqueueRefresh(const std::optional<std::string>& fguid, bool, quiven::ErrorCompletion completion) override
    {
        queue_.assertCurrent();
        // As the driver client does: without a completion nothing happens while it does not notify.
        if (!completion && !notifying) {
            ++refreshesDropped;
            recorded();
            return;
        }
        refreshes.push_back(fguid.value_or(""));
        recorded();
        if (completion)
            queue_.async([this, completion] {
                ++refreshesProcessed;
                completion(refreshError);
            });
    }
    void notify(quiven::DriverChange change) override
    {
        queue_.assertCurrent();
        changes.push_back(change);
        recorded();
    }
    bool shouldNotify() const override { return notifying; }
    const std::map<platform::iokit::io_object_t, quiven::DriverPort>& allPorts() const override { return ports; }
    std::shared_ptr<quiven::UserInterface> uiDelegate() const override { return ui.lock(); }
    std::shared_ptr<quiven::HandoffManager> handoffManager() const override { return manager; }

    // Runs on the queue and waits for it.
    template <class F>
    auto onQueue(F&& f) const
    {
        return queue_.syncValue(std::forward<F>(f));
    }
    // Checks the condition on the queue after each recorded change or refresh and every 20 ms,
    // for ten seconds at most; whether it came to hold.
    bool waitFor(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            uint64_t seen = 0;
            if (onQueue([&] {
                    seen = generation();
                    return condition();
                }))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Also looks again now and then, for conditions that no record announces (a page
            // that arrived, a value published).
            std::unique_lock l(m_);
            cv_.wait_for(l, std::chrono::milliseconds(20), [&] { return generation_ != seen; });
        }
    }
    // On the queue: how often the change was recorded.
    size_t count(quiven::DriverChange change) const { return std::count(changes.begin(), changes.end(), change); }
    bool waitForCount(quiven::DriverChange change, size_t n)
    {
        return waitFor([&] { return count(change) >= n; });
    }

    // Touched on the queue only.
    std::vector<quiven::DriverChange> changes;
    std::vector<std::string> refreshes;
    size_t refreshesProcessed = 0;  // of those with a completion
    size_t refreshesDropped = 0;    // asked without a completion while not notifying
    bool notifying = true;
    std::optional<quiven::LocalizedError> refreshError;  // what a processed refresh reports
    std::map<platform::iokit::io_object_t, quiven::DriverPort> ports;  // allPorts
    std::weak_ptr<quiven::UserInterface> ui;
    std::shared_ptr<quiven::HandoffManager> manager;  // handoffManager

private:
    uint64_t generation() const
    {
        std::lock_guard l(m_);
        return generation_;
    }
    void recorded()
    {
        std::lock_guard l(m_);
        ++generation_;
        cv_.notify_all();
    }

    platform::dispatch::Queue queue_{"com.quiven.queue.DriverClient.test"};
    platform::iokit::IONotificationPortRef port_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    uint64_t generation_ = 0;
};
