// The one road of every per-device command. The front half runs on the driver client's queue:
// a running port (none: the caller hears driverDNE at once and nothing starts), the request
// context with its buffers, one command of the driver library, and back. The library completes
// on a queue of its own and calls the context kind's completion function, which takes the
// context back, decodes the result there, hops with one asynchronous block onto the driver
// client's queue, where the caller's completion runs once, and frees the buffers.
#pragma once

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/DeviceClient.h"
#include "device/Retained.h"
#include "foundation/ports/DriverPort.h"
#include "platform/dispatch/Dispatch.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quiven {

// Which vendor statuses a completion function turns into errors of their own.
enum class StatusErrors {
    plain,     // every failure is a connection error
    password,  // 7/9 incorrectPassword, 7/7 secureEnclaveLockout
    container  // as password, and 7/6 missingKeyData
};

class CommandRoad {
public:
    // What a completion function takes back from its context value.
    template <class Context>
    struct Returned {
        std::shared_ptr<Context> context;
        std::shared_ptr<DeviceClient> client;
        std::shared_ptr<DriverClientBase> driver;
    };

    // The front half. `make(self, completion)` makes the context with its buffers once a port
    // runs; `call(port, context, value)` starts the library's command with `value` as its
    // context. Without a running port `Context::reject(completion, client, driverDNE)` gives the
    // caller the kind's empty result before this returns. A given port is used as it is.
    template <class Context, class Make, class Call>
    static void run(DeviceClient& client, const typename Context::Completion& completion, Make&& make, Call&& call,
                    const DriverPort* given = nullptr)
    {
        auto driver = client.driverHandle().lock();
        if (!driver)
            noDriverHandle();
        driver->notificationQueue().assertCurrent();
        auto port = given ? std::optional<DriverPort>(*given) : client.runningPort();
        if (!port) {
            Context::reject(completion, client, DriverError::driverDNE);
            return;
        }
        std::shared_ptr<Context> context = make(client.shared_from_this(), completion);
        Context& made = *context;
        void* value = passRetained(std::move(context));
        callLibrary(value, [&] { call(*port, made, value); });
    }

    // Common steps of a completion function: the context value must be there, the context and
    // its device client (out of the self field) are taken back, the driver client must be
    // there (else the program stops with "<function>: no driver handle"), and with
    // `offQueueCheck` the function must not run on the driver client's queue, unless the
    // library reports from inside the front half's call (a command it could not set up).
    template <class Context>
    static Returned<Context> takeBack(void* value, std::shared_ptr<DeviceClient> Context::*self, const char* function,
                                      bool offQueueCheck)
    {
        if (!value)
            noContext(function);
        const bool reportedInCall = isInLibraryCall(value);
        auto context = takeRetained<Context>(value);
        std::shared_ptr<DeviceClient> client = std::move((*context).*self);
        auto driver = client ? client->driverHandle().lock() : nullptr;
        if (!driver)
            noDriverHandle(function);
        if (offQueueCheck && !reportedInCall)
            driver->notificationQueue().assertNotCurrent();
        return {std::move(context), std::move(client), std::move(driver)};
    }

    // The error of a status word: none for 0, the kind's own vendor errors, else
    // connectionError with the status code type and the status code.
    static std::optional<DriverError> statusError(uint16_t status, StatusErrors errors);
    static std::optional<LocalizedError> localized(const std::optional<DriverError>& error);
    // The one asynchronous block onto the driver client's queue.
    static void hop(const DriverClientBase& driver, platform::dispatch::Block block);

    // Raw zero-filled memory of at least `size` bytes on the alignment; freeBuffer takes null.
    static void* allocateBuffer(size_t size, size_t alignment);
    static void freeBuffer(void* buffer);
    // For the buffer that held a secret: zeroed, then freed.
    static void wipeAndFreeBuffer(void* buffer, size_t size);
    static size_t pageSize();

private:
    static void callLibrary(void* value, const std::function<void()>& call);
    static bool isInLibraryCall(const void* value);
    [[noreturn]] static void noContext(const char* function);
    [[noreturn]] static void noDriverHandle(const char* function = "command");
};

}  // namespace quiven
