// The frame every device operation of the driver client is built on, in its four forms:
//  - completion: the body runs in a block on the driver queue with the device client of the
//    GUID, and the completion is answered there exactly once;
//  - awaitable: over a completion form, a task that resumes on the main thread with the value
//    or the error the completion brought;
//  - awaitable-only: the same task over a body of its own, for operations without a
//    completion form;
//  - snapshot: not on the queue; runs a synchronous block there and returns a copy of what the
//    body read, or the operation's default.
// A missing driver client answers DriverError::driverObjectDNE, a missing (or, where required,
// unattached) device DriverError::deviceDNE, each after a line that names the operation.
#pragma once

#include "device/DeviceClient.h"
#include "driverclient/Awaited.h"
#include "driverclient/CompletionAwaiter.h"
#include "driverclient/DriverClient.h"
#include "driverclient/Operation.h"

#include <QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quiven {

class OperationFrame {
public:
    // Returns at once. body(DeviceClient&, Completion) runs on the queue and answers the
    // completion itself, with the caller's completion or one of its own.
    template <class Completion, class Body>
    static void completion(const DriverClient& client, Operation operation, std::string fguid, Completion done,
                           Body body)
    {
        auto run = [operation, fguid = std::move(fguid), done = std::move(done),
                    body = std::move(body)](const std::shared_ptr<DriverClient>& self) mutable {
            if (!self) {
                noDriverObject(operation);
                fail(done, DriverError::driverObjectDNE);
                return;
            }
            DeviceClient* device = lookUp(*self, operation, fguid, operation.requiresAttachment);
            if (!device) {
                fail(done, DriverError::deviceDNE);
                return;
            }
            body(*device, std::move(done));
        };
        if (operation.holdsClient)
            client.notificationQueue().async([self = client.handle().lock(), run]() mutable { run(self); });
        else
            client.notificationQueue().async([weak = client.handle(), run]() mutable { run(weak.lock()); });
    }

    // On the main thread: start(completion) calls the operation's completion form. The task
    // gives the value (nothing for void), or the completion's error as it came; a result that
    // is not optional and came without error or value gives DriverError::deviceDNE.
    template <class T>
    static Awaited<T> awaitable(std::string publicName, typename CompletionAwaiter<T>::Start start)
    {
        // A named awaiter: g++ 12 destroys a temporary one within the await expression twice.
        CompletionAwaiter<T> answer(std::move(publicName), std::move(start));
        co_return co_await answer;
    }

    // On the main thread: the completion form's lookup and failures around the body, awaited.
    template <class T, class Body>
    static Awaited<T> awaitableOnly(const DriverClient& client, Operation operation, std::string fguid, Body body)
    {
        return awaitableOnly<T>(operation.name, client, operation, std::move(fguid), std::move(body));
    }
    // The same, its suspension named apart from the operation's log lines.
    template <class T, class Body>
    static Awaited<T> awaitableOnly(std::string publicName, const DriverClient& client, Operation operation,
                                    std::string fguid, Body body)
    {
        return awaitable<T>(std::move(publicName),
                            [&client, operation, fguid = std::move(fguid),
                             body = std::move(body)](typename CompletionFor<T>::type done) mutable {
                                completion(client, operation, std::move(fguid), std::move(done), std::move(body));
                            });
    }

    // Not on the queue (asserted). body(const DeviceClient&) returns the result; the default
    // stays when the client or the device is missing. The device needs no attachment.
    template <class T, class Body>
    static T snapshot(const DriverClient& client, Operation operation, const std::string& fguid, T fallback, Body body)
    {
        client.notificationQueue().assertNotCurrent();
        // The copy is made where the caller receives it, not moved there.
        return client.notificationQueue().syncValue([&]() -> T {
            // Held for the block, so the device client lives until the copy is made.
            std::shared_ptr<DriverClient> self = client.handle().lock();
            if (const DeviceClient* device = snapshotDevice(client, operation, fguid, self != nullptr))
                return body(*device);
            return std::move(fallback);
        });
    }

    // The snapshot of a container query: body(const DeviceClient&, const StorageDevice&).
    template <class T, class Body>
    static T containerSnapshot(const DriverClient& client, Operation operation, const std::string& fguid,
                               const std::string& nguid, T fallback, Body body)
    {
        client.notificationQueue().assertNotCurrent();
        return client.notificationQueue().syncValue([&]() -> T {
            std::shared_ptr<DriverClient> self = client.handle().lock();
            const DeviceClient* device = snapshotDevice(client, operation, fguid, self != nullptr);
            if (!device)
                return std::move(fallback);
            if (const StorageDevice* storage = lookUpContainer(*device, operation, nguid))
                return body(*device, *storage);
            return std::move(fallback);
        });
    }

    // On the queue: the device client of the GUID, or null after the operation's line.
    static DeviceClient* lookUp(const DriverClient& client, const Operation& operation, const std::string& fguid,
                                bool requireAttachment);
    static const StorageDevice* lookUpContainer(const DeviceClient& device, const Operation& operation,
                                                const std::string& nguid);

private:
    // A client without owners counts as gone unless the operation holds it.
    static const DeviceClient* snapshotDevice(const DriverClient& client, const Operation& operation,
                                              const std::string& fguid, bool owned);
    static void noDriverObject(const Operation& operation);

    static void fail(const ErrorCompletion& done, const DriverError& error) { done(LocalizedError(error)); }
    template <class V>
    static void fail(const ValueCompletion<V>& done, const DriverError& error)
    {
        done(V{}, LocalizedError(error));
    }
};

}  // namespace quiven
