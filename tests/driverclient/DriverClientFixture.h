// Driver clients against the in-process stand-in: a scenario of the test's own, a defaults
// folder of the test process's own (the clients write the app-group preferences), the changes
// and error states the client's callbacks receive, a watch of the device services the stand-in
// publishes and withdraws, and what was logged.
#pragma once

#include "device/DeviceClient.h"
#include "driverclient/DriverClient.h"
#include "foundation/iokit/IOKitHelpers.h"
#include "platform/defaults/Defaults.h"
#include "support/TemporaryDefaults.h"
#include "platform/iokit/IOKit.h"
#include "platform/oslog/OSLog.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline constexpr const char* kDorvex = "5A10C3E2D4B60001-00A0B1-0000DE0001";
inline constexpr const char* kTessuk = "5A10C3E2D4B60002-00A0B1-0000DE0002";
// A device GUID the stand-in does not know.
inline constexpr const char* kUnknown = "5A10C3E2D4B60009-00A0B1-0000DE0009";

// What a client's callbacks received, in order; safe from any thread.
class CallbackRecord {
public:
    void add(quiven::DriverChange change)
    {
        std::lock_guard l(m_);
        changes_.push_back(change);
        cv_.notify_all();
    }
    void add(bool wrongDriver)
    {
        std::lock_guard l(m_);
        errors_.push_back(wrongDriver);
        cv_.notify_all();
    }
    std::vector<quiven::DriverChange> changes() const
    {
        std::lock_guard l(m_);
        return changes_;
    }
    std::vector<bool> errors() const
    {
        std::lock_guard l(m_);
        return errors_;
    }
    size_t count(quiven::DriverChange change) const
    {
        std::lock_guard l(m_);
        return std::count(changes_.begin(), changes_.end(), change);
    }
    // Whether the condition came to hold within ten seconds.
    bool waitFor(const std::function<bool()>& condition)
    {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] {
            l.unlock();
            bool holds = condition();
            l.lock();
            return holds;
        });
    }
    bool waitForCount(quiven::DriverChange change, size_t n)
    {
        return waitFor([&] { return count(change) >= n; });
    }
    bool waitForErrors(size_t n)
    {
        return waitFor([&] { return errors().size() >= n; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<quiven::DriverChange> changes_;
    std::vector<bool> errors_;
};

class DriverClientFixture : public ::testing::Test {
protected:
    using Client = std::shared_ptr<quiven::DriverClient>;
    using Handle = platform::iokit::io_object_t;

    // The shipped scenario, changed by the edit.
    static nlohmann::json scenario(const std::function<void(nlohmann::json&)>& edit = {})
    {
        auto s = sim::loadScenario(sim::scenarioPath());
        if (edit)
            edit(s);
        return s;
    }

    static void SetUpTestSuite() { quiven::test::useTemporaryDefaults("qv-driverclient"); }

    // The stand-in with the scenario, and a watch of its device services.
    void startSim(nlohmann::json scenario = DriverClientFixture::scenario())
    {
        platform::oslog::setStoreDirectory("");
        sim::Harness::Options o;
        o.scenario = std::move(scenario);
        o.toolSocket = simToolSocket;
        harness = sim::Harness::start(o);
        ASSERT_TRUE(harness);
        watchPort = platform::iokit::IONotificationPortCreate(platform::iokit::kIOMainPortDefault);
        platform::iokit::IONotificationPortSetDispatchQueue(watchPort, watchQueue);
        watchQueue.sync([this] {
            quiven::addIOServiceNotifications("quivenDevice", watchPort, &DriverClientFixture::published,
                                              &publishedIter, &DriverClientFixture::terminated, &terminatedIter, this);
        });
    }
    // Whether startSim opens the socket the stand-in's disk tool reaches it on (the format
    // script of a new container runs that tool).
    bool simToolSocket = false;
    // The stand-in, then a client named "main" over it.
    void start(nlohmann::json s = DriverClientFixture::scenario(), bool shouldNotify = true)
    {
        startSim(std::move(s));
        client = quiven::DriverClient::create("main", nullptr, shouldNotify);
    }
    // Records every change and error state of the client from now on.
    void record(const Client& c)
    {
        c->addCallback("test", [r = record_](quiven::DriverChange change) { r->add(change); });
        c->addErrorCallback("test", [r = record_](bool wrongDriver) { r->add(wrongDriver); });
    }
    CallbackRecord& recorded() { return *record_; }

    // Every published service of the classes, each held by the test until its end.
    std::vector<Handle> services(std::initializer_list<const char*> classes)
    {
        std::vector<Handle> list;
        for (const char* cls : classes) {
            platform::iokit::io_iterator_t it = 0;
            if (platform::iokit::IOServiceGetMatchingServices(platform::iokit::kIOMainPortDefault,
                                                              platform::iokit::IOServiceMatching(cls), &it) != 0)
                continue;
            while (Handle s = platform::iokit::IOIteratorNext(it))
                list.push_back(s);
            platform::iokit::IOObjectRelease(it);
        }
        held.insert(held.end(), list.begin(), list.end());
        return list;
    }

    void TearDown() override
    {
        for (Handle h : held)
            platform::iokit::IOObjectRelease(h);
        held.clear();
        if (client) {
            platform::dispatch::Queue queue = client->notificationQueue();
            client.reset();
            queue.sync([] {});
        }
        if (watchPort) {
            watchQueue.sync([this] {
                platform::iokit::IOObjectRelease(publishedIter);
                platform::iokit::IOObjectRelease(terminatedIter);
                platform::iokit::IONotificationPortDestroy(watchPort);
            });
            // A test that starts again after its own TearDown is torn down once more.
            watchPort = nullptr;
            publishedCount = terminatedCount = 0;
        }
        harness.reset();
    }

    // Plugs or unplugs the device and returns once the client's queue has been handed the
    // notification: the stand-in posts each event to every port together, so once the test's
    // own watch has seen it, a block queued on the client's queue now runs after the client's.
    void plug(const std::string& fguid, bool plugged)
    {
        size_t before = watched(plugged);
        harness->control({{"op", plugged ? "plug" : "unplug"}, {"device", fguid}});
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return watchedLocked(plugged) > before; }));
    }

    // On the client's queue.
    template <class F>
    auto onQueue(F&& f)
    {
        return client->notificationQueue().syncValue(std::forward<F>(f));
    }
    std::shared_ptr<quiven::DeviceClient> deviceClient(const std::string& fguid)
    {
        return onQueue([&]() -> std::shared_ptr<quiven::DeviceClient> {
            const auto& devices = client->connectedDevicesPrivate();
            auto it = devices.find(fguid);
            return it == devices.end() ? nullptr : it->second;
        });
    }

    bool logged(const std::string& text) const { return log.contains(text); }
    // The stand-in's record of the device's container of that name; null when it has none.
    nlohmann::json containerState(const std::string& fguid, const std::string& name) const
    {
        const nlohmann::json state = harness->sim().state();
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                for (const auto& n : d["namespaces"])
                    if (n["name"] == name)
                        return n;
        return {};
    }
    // The requests of the opcode that the stand-in received since its log was cleared.
    std::vector<sim::RequestRecord> requestsOf(uint8_t opcode) const
    {
        std::vector<sim::RequestRecord> out;
        for (auto& r : harness->requests().all())
            if (r.opcode == opcode)
                out.push_back(std::move(r));
        return out;
    }

    // The subsystem resets the stand-in's device took, oldest first.
    std::vector<std::string> nssr(const std::string& fguid)
    {
        const nlohmann::json state = harness->control({{"op", "state"}});
        for (const auto& d : state["devices"])
            if (d["fguid"] == fguid)
                return d["settings"]["nssr"].get<std::vector<std::string>>();
        return {};
    }

    // Whether the condition, looked at on the client's queue, came to hold within ten seconds; for
    // what no callback announces (a command's answer the device client keeps).
    bool eventually(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!onQueue(condition)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The device's client stays known to the driver client but is not attached: its user client
    // did not open when it was plugged in again.
    void plugUnattached(const std::string& fguid)
    {
        plug(fguid, false);
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "fail"}, {"device", fguid}, {"open", true}})
                      .value("result", -1),
                  0);
        plug(fguid, true);
        auto device = deviceClient(fguid);
        ASSERT_TRUE(device);
        ASSERT_FALSE(onQueue([&] { return device->isAttached(); }));
    }

    // Returns once the refreshes asked for so far have finished: a fast one of the test's own,
    // queued behind them, has completed.
    void settle()
    {
        std::promise<void> done;
        client->refresh(std::nullopt, true, false, [&done](std::optional<quiven::LocalizedError>) { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    platform::oslog::ScopedCapture log;
    std::unique_ptr<sim::Harness> harness;
    Client client;
    std::vector<Handle> held;

private:
    static void published(void* context, platform::iokit::io_iterator_t iterator)
    {
        static_cast<DriverClientFixture*>(context)->drain(iterator, true);
    }
    static void terminated(void* context, platform::iokit::io_iterator_t iterator)
    {
        static_cast<DriverClientFixture*>(context)->drain(iterator, false);
    }
    void drain(platform::iokit::io_iterator_t iterator, bool plugged)
    {
        size_t n = 0;
        while (Handle s = platform::iokit::IOIteratorNext(iterator)) {
            platform::iokit::IOObjectRelease(s);
            ++n;
        }
        std::lock_guard l(m);
        (plugged ? publishedCount : terminatedCount) += n;
        cv.notify_all();
    }
    size_t watched(bool plugged)
    {
        std::lock_guard l(m);
        return watchedLocked(plugged);
    }
    size_t watchedLocked(bool plugged) const { return plugged ? publishedCount : terminatedCount; }

    std::shared_ptr<CallbackRecord> record_ = std::make_shared<CallbackRecord>();
    platform::dispatch::Queue watchQueue{"test.driverclient.watch"};
    platform::iokit::IONotificationPortRef watchPort = nullptr;
    platform::iokit::io_iterator_t publishedIter = 0;
    platform::iokit::io_iterator_t terminatedIter = 0;
    std::mutex m;
    std::condition_variable cv;
    size_t publishedCount = 0;
    size_t terminatedCount = 0;
};
