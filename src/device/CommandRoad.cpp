/*
 * Holds the non-template steps that device commands share on their way to the driver library and
 * back. The front half starts the library through callLibrary, which marks the context value for
 * this thread; takeBack reads that mark to tell a report from inside the call from one on the
 * library's own queue. The status word then becomes an error, and hop takes the outcome to the
 * driver client's queue.
 */
#include "device/CommandRoad.h"

#include "device/StopProgram.h"
#include "driver/nvme_status.h"

#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <new>
#include <string>
#include <unistd.h>

namespace quiven {

namespace {

// The context value whose command the library is starting on this thread, if any: a
// completion function called with it reports from inside the call.
thread_local const void* commandInCall = nullptr;

}  // namespace

void CommandRoad::callLibrary(void* value, const std::function<void()>& call)
{
    // The previous mark is put back rather than cleared, so a command started from inside
    // another's call leaves the outer one still recognisable.
    const void* outer = commandInCall;
    commandInCall = value;
    call();
    commandInCall = outer;
}

// Null is ruled out first, because the idle mark is null too and would match it.
bool CommandRoad::isInLibraryCall(const void* value) { return value && value == commandInCall; }

void CommandRoad::noContext(const char* function) { stopProgram(fmt::format("{}: no context", function)); }

void CommandRoad::noDriverHandle(const char* function)
{
    stopProgram(fmt::format("{}: no driver handle", function));
}

std::optional<DriverError> CommandRoad::statusError(uint16_t status, StatusErrors errors)
{
    if (status == 0)
        return std::nullopt;
    const uint8_t sct = nvme_status_sct(status);
    const uint8_t sc = nvme_status_sc(status);
    if (errors != StatusErrors::plain && sct == 7 && sc == 9)
        return DriverError::incorrectPassword;
    if (errors != StatusErrors::plain && sct == 7 && sc == 7)
        return DriverError::secureEnclaveLockout;
    if (errors == StatusErrors::container && sct == 7 && sc == 6)
        return DriverError::missingKeyData;
    // With plain, 7/9 also ends up here, as connectionError(7, 9); 7/6 does so with password as
    // well.
    return DriverError::connectionError(sct, sc);
}

std::optional<LocalizedError> CommandRoad::localized(const std::optional<DriverError>& error)
{
    if (!error)
        return std::nullopt;
    return LocalizedError(*error);
}

void CommandRoad::hop(const DriverClientBase& driver, platform::dispatch::Block block)
{
    driver.notificationQueue().async(std::move(block));
}

void* CommandRoad::allocateBuffer(size_t size, size_t alignment)
{
    // aligned_alloc wants a whole number of alignments, and at least one.
    size_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    // For 5000 bytes on a 4096 alignment, rounded is 9095 / 4096 * 4096 = 8192.
    void* buffer = std::aligned_alloc(alignment, rounded);
    if (!buffer)
        stopProgram(fmt::format("command buffer of {} bytes: out of memory", size));
    std::memset(buffer, 0, rounded);
    return buffer;
}

void CommandRoad::freeBuffer(void* buffer) { std::free(buffer); }

void CommandRoad::wipeAndFreeBuffer(void* buffer, size_t size)
{
    // explicit_bzero is used because a plain memset just before free may be optimised away.
    if (buffer)
        explicit_bzero(buffer, size);
    std::free(buffer);
}

size_t CommandRoad::pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace quiven
