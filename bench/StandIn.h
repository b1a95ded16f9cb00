// What the stand-in benchmarks share: the daemon on its socket with the default scenario, the
// first device's user client opened, a notification port on a queue of its own, and a
// completion to wait for.
#pragma once

#include "BenchFolders.h"
#include "platform/iokit/user_client_request.h"
#include "platform/iokit/IOKit.h"
#include "sim/server/Harness.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace bench {

struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;

    void signal()
    {
        {
            std::lock_guard l(m);
            done = true;
        }
        cv.notify_one();
    }
    // Waits for the signal and takes it.
    void wait()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
        done = false;
    }
    static void completed(void* refcon, platform::iokit::IOReturn, void**, uint32_t)
    {
        static_cast<Done*>(refcon)->signal();
    }
};

class StandIn {
public:
    void start()
    {
        namespace iok = platform::iokit;
        ::setenv("QUIVEN_LOG_DIR", quiven::bench::logFolder().c_str(), 0);
        harness_ = sim::Harness::start({iok::TransportKind::Socket, std::nullopt});
        iok::io_service_t dev =
            iok::IOServiceGetMatchingService(iok::kIOMainPortDefault, iok::IOServiceMatching("quivenDevice"));
        iok::IOServiceOpen(dev, iok::mach_task_self(), 0, &connection_);
        iok::IOObjectRelease(dev);
        iok::IOConnectCallScalarMethod(connection_, 0, nullptr, 0, nullptr, nullptr);
        port_ = iok::IONotificationPortCreate(iok::kIOMainPortDefault);
        iok::IONotificationPortSetDispatchQueue(port_, queue_);
    }
    void stop()
    {
        platform::iokit::IONotificationPortDestroy(port_);
        platform::iokit::IOServiceClose(connection_);
        harness_.reset();
    }
    platform::iokit::io_connect_t connection() const { return connection_; }
    // Sends an asynchronous request of the selector; its completion signals `done` on the
    // port's queue.
    platform::iokit::IOReturn submit(uint32_t selector, const driver_request& r, Done& done) const
    {
        namespace iok = platform::iokit;
        uint64_t ref[iok::kOSAsyncRefCount] = {};
        ref[iok::kIOAsyncCalloutFuncIndex] = reinterpret_cast<uint64_t>(&Done::completed);
        ref[iok::kIOAsyncCalloutRefconIndex] = reinterpret_cast<uint64_t>(&done);
        return iok::IOConnectCallAsyncStructMethod(connection_, selector, iok::IONotificationPortGetMachPort(port_), ref,
                                                   iok::kOSAsyncRefCount, &r, sizeof(r), nullptr, nullptr);
    }

private:
    std::unique_ptr<sim::Harness> harness_;
    platform::iokit::io_connect_t connection_ = 0;
    platform::iokit::IONotificationPortRef port_ = nullptr;
    platform::dispatch::Queue queue_{"bench.completions"};
};

}  // namespace bench
