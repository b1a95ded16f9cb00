// User-client connections and their scalar, structure and asynchronous calls.
#include "platform/iokit/DriverLink.h"
#include "platform/iokit/HandleTable.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/NotificationPort.h"
#include "platform/iokit/RequestMemory.h"
#include "platform/iokit/Transport.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace platform::iokit {

using nlohmann::json;
using platform::dispatch::Block;

kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect)
{
    // The out handle is zeroed before anything can fail, so on every later error return the caller
    // holds 0 rather than a stale handle.
    if (!connect)
        return kIOReturnBadArgument;
    *connect = 0;
    auto ref = entryRef(service);
    if (!ref)
        return kIOReturnBadArgument;
    // Runs without the handle lock, which is taken only once the answer is in: completion handlers
    // take the same lock, and holding it across a round trip would stall them.
    json reply = ref->link->control({{"op", "open"}, {"id", ref->id}, {"type", type}});
    // A reply with no result field, such as one carrying only an error and message, counts as
    // kIOReturnNotReady, so no handle is made for it.
    IOReturn r = reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
    if (r != kIOReturnSuccess)
        return r;
    std::lock_guard l(handles().m);
    Object o;
    // The handle shares ownership of the link, so the link outlives the service handle it was
    // opened from for as long as the connection is held.
    o.kind = Kind::Connect;
    o.link = ref->link;
    o.connectionId = reply.value("connection", 0u);
    *connect = newHandle(handles(), std::move(o));
    return kIOReturnSuccess;
}

namespace {

// Copies the link and the driver's connection id out under the lock, so callers can make their
// round trip unlocked. The shared pointer keeps the link alive even if another thread closes the
// handle meanwhile. Gives nullopt for a handle that is unknown or not a connection.
std::optional<std::pair<std::shared_ptr<DriverLink>, uint32_t>> connection(io_connect_t connect)
{
    std::lock_guard l(handles().m);
    Object* o = findLocked(handles(), connect, Kind::Connect);
    if (!o)
        return std::nullopt;
    return std::make_pair(o->link, o->connectionId);
}

}  // namespace

kern_return_t IOServiceClose(io_connect_t connect)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    json reply = c->first->control({{"op", "close"}, {"connection", c->second}});
    // The handle goes whatever the driver answered, so a failed close cannot be retried with it: a
    // second call gets kIOReturnBadArgument.
    std::lock_guard l(handles().m);
    handles().objects.erase(connect);
    return reply.value("result", static_cast<int32_t>(kIOReturnNotReady));
}

kern_return_t IOConnectCallScalarMethod(io_connect_t connect, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::Scalar);
    h.scalarCount = inputCnt;
    h.outputCapacity = outputCnt ? *outputCnt : 0;
    auto r = c->first->call(h, {input, input ? inputCnt : 0u}, {}, {});
    if (outputCnt) {
        // On entry outputCnt is the room in output, on return the number written. With room for 4
        // and 2 scalars in the reply, 2 are copied and the count becomes 2; with room for 1, only
        // the first is copied.
        uint32_t n = std::min<uint32_t>(*outputCnt, static_cast<uint32_t>(r.scalars.size()));
        std::copy_n(r.scalars.begin(), n, output);
        *outputCnt = n;
    }
    return r.result;
}

kern_return_t IOConnectCallStructMethod(io_connect_t connect, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    // A null structure is sent as empty whatever count came with it.
    std::span<const uint8_t> input(static_cast<const uint8_t*>(inputStruct), inputStruct ? inputStructCnt : 0);
    // Finds the data buffer that the request refers to, since the driver at the other end of the
    // link cannot follow this process's pointers. Too large a buffer is refused before anything is
    // sent.
    auto mem = requestMemory(selector, input);
    if (mem.tooLarge)
        return kIOReturnBadArgument;
    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::Struct);
    h.inputSize = static_cast<uint32_t>(input.size());
    h.outputCapacity = outputStructCnt && outputStruct ? static_cast<uint32_t>(*outputStructCnt) : 0;
    h.dataSize = static_cast<uint32_t>(mem.toDeviceLength);
    auto r = c->first->call(h, {}, input, {mem.toDevice, mem.toDeviceLength});
    // The output is copied whatever the result code says. With room for 4096 bytes and an 80-byte
    // reply, 80 are copied, the count becomes 80 and the rest of the buffer stays as it was.
    if (outputStructCnt) {
        size_t n = outputStruct ? std::min(*outputStructCnt, r.output.size()) : 0;
        if (n)
            std::memcpy(outputStruct, r.output.data(), n);
        *outputStructCnt = n;
    }
    return r.result;
}

kern_return_t IOConnectCallAsyncStructMethod(io_connect_t connect, uint32_t selector, mach_port_t wakePort,
                                             uint64_t* reference, uint32_t referenceCnt, const void* inputStruct,
                                             size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt)
{
    // Both the callout and its refcon are read from this array further down, so it must reach past
    // the refcon's index.
    if (!reference || referenceCnt <= kIOAsyncCalloutRefconIndex)
        return kIOReturnBadArgument;
    auto c = connection(connect);
    if (!c)
        return kIOReturnBadArgument;
    std::shared_ptr<PortState> port;
    {
        // The port is resolved to its state now, because the handler has to work after this call
        // has returned and must not depend on the handle number.
        std::lock_guard l(handles().m);
        Object* p = findLocked(handles(), wakePort, Kind::MachPort);
        if (!p)
            return kIOReturnBadArgument;
        port = p->port;
    }
    std::span<const uint8_t> input(static_cast<const uint8_t*>(inputStruct), inputStruct ? inputStructCnt : 0);
    auto mem = requestMemory(selector, input);
    if (mem.tooLarge)
        return kIOReturnBadArgument;
    // Taken by value here, so the caller's reference array need not outlive the call.
    auto callout = reinterpret_cast<IOAsyncCallback>(reference[kIOAsyncCalloutFuncIndex]);
    void* refcon = reinterpret_cast<void*>(reference[kIOAsyncCalloutRefconIndex]);
    // The handler writes through this pointer when the completion arrives, so the buffer must stay
    // valid until then.
    uint8_t* dest = mem.fromDevice;
    uint64_t destLength = mem.fromDeviceLength;

    wire::CallHeader h{};
    h.connection = c->second;
    h.selector = selector;
    h.kind = static_cast<uint8_t>(wire::CallKind::AsyncStruct);
    h.inputSize = static_cast<uint32_t>(input.size());
    // Here the capacity is that of the request's data buffer, not of an output structure: the
    // device's data comes back with the completion.
    h.outputCapacity = static_cast<uint32_t>(destLength);
    h.dataSize = static_cast<uint32_t>(mem.toDeviceLength);
    // The link keeps the handler until the completion comes, which may be never: the handler
    // must not keep the port (and through it the link) alive.
    std::weak_ptr<PortState> weakPort = port;
    // The value returned is only what callAsync reports; the command's own result reaches the
    // caller later, as the callout's result argument.
    return c->first->callAsync(h, input, {mem.toDevice, mem.toDeviceLength},
                               [weakPort, callout, refcon, dest, destLength](const DriverLink::Completion& done) {
                                   // Held through the dead check, the copy and the queueing, so
                                   // nothing else done under this lock can come between finding
                                   // the port alive and writing to the buffer.
                                   std::lock_guard l(handles().m);
                                   auto port = weakPort.lock();
                                   if (!port || port->dead)
                                       return;
                                   // The data is in place before the callout is queued, so the
                                   // callout can read it at once. The copy stops at the shorter
                                   // length: 512 bytes arriving for a 4096-byte buffer fill only
                                   // its start.
                                   if (dest && !done.data.empty())
                                       std::memcpy(dest, done.data.data(), std::min<uint64_t>(destLength, done.data.size()));
                                   IOReturn result = done.result;
                                   // Copied out because the block runs after the handler has
                                   // returned, when the completion it was given may be gone.
                                   uint64_t a0 = done.arg0, a1 = done.arg1;
                                   Block block = [callout, refcon, result, a0, a1] {
                                       // The array lives on the block's stack, so a callout may
                                       // use it only until it returns.
                                       void* args[2] = {reinterpret_cast<void*>(static_cast<uintptr_t>(a0)),
                                                        reinterpret_cast<void*>(static_cast<uintptr_t>(a1))};
                                       if (callout)
                                           callout(refcon, result, args, 2);
                                   };
                                   // A completion is what a caller waits for: it may start on
                                   // the reading thread rather than after a pool thread wakes.
                                   if (port->queue)
                                       asyncAfterFrame(*port->queue, std::move(block));
                                   else
                                       postLocked(port, std::move(block));
                               });
}


}  // namespace platform::iokit
