// IOKit stand-in: the calls the system makes on the storage driver's services and user client,
// served by the stand-in driver (sim/). Handles are 32-bit object references with retain and
// release, as on the platform; registry properties are JSON values (text, number, boolean, or
// binary for data). Notifications and completions are delivered on the dispatch queue of the
// notification port they were installed on. Every function returns an IOReturn (0 = success)
// or, where it returns an object, 0 on failure.
#pragma once

#include "platform/dispatch/Dispatch.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::iokit {

using IOReturn = int32_t;
using kern_return_t = int32_t;
using mach_port_t = uint32_t;
using io_object_t = uint32_t;
using io_service_t = io_object_t;
using io_iterator_t = io_object_t;
using io_registry_entry_t = io_object_t;
using io_connect_t = io_object_t;
using task_port_t = uint32_t;
using IOOptionBits = uint32_t;
using io_name_t = char[128];
using io_string_t = char[512];

inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
inline constexpr IOReturn kIOReturnNoMemory = static_cast<IOReturn>(0xe00002bd);
inline constexpr IOReturn kIOReturnNoResources = static_cast<IOReturn>(0xe00002be);
inline constexpr IOReturn kIOReturnIPCError = static_cast<IOReturn>(0xe00002bf);
inline constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xe00002c0);
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);
inline constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xe00002c7);
inline constexpr IOReturn kIOReturnNotOpen = static_cast<IOReturn>(0xe00002cd);
inline constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xe00002d6);
inline constexpr IOReturn kIOReturnNotReady = static_cast<IOReturn>(0xe00002d8);
inline constexpr IOReturn kIOReturnNotPermitted = static_cast<IOReturn>(0xe00002e2);
inline constexpr IOReturn kIOReturnAborted = static_cast<IOReturn>(0xe00002eb);
inline constexpr IOReturn kIOReturnNotFound = static_cast<IOReturn>(0xe00002f0);

inline constexpr mach_port_t kIOMainPortDefault = 0;
inline constexpr mach_port_t MACH_PORT_NULL = 0;
inline constexpr task_port_t mach_task_self_ = 1;
inline task_port_t mach_task_self() { return mach_task_self_; }

inline constexpr const char* kIOServicePlane = "IOService";
inline constexpr const char* kIOPublishNotification = "IOServicePublish";
inline constexpr const char* kIOFirstPublishNotification = "IOServiceFirstPublish";
inline constexpr const char* kIOTerminatedNotification = "IOServiceTerminate";
inline constexpr const char* kIOGeneralInterest = "IOGeneralInterest";
inline constexpr IOOptionBits kIORegistryIterateRecursively = 0x1;
inline constexpr IOOptionBits kIORegistryIterateParents = 0x2;

// Message sent to interest notifications when their service terminates.
inline constexpr uint32_t kIOMessageServiceIsTerminated = 0xe0000010;

// Indices into the eight-word asynchronous reference.
inline constexpr int kIOAsyncReservedIndex = 0;
inline constexpr int kIOAsyncCalloutFuncIndex = 1;
inline constexpr int kIOAsyncCalloutRefconIndex = 2;
inline constexpr int kOSAsyncRefCount = 8;

using IOServiceMatchingCallback = void (*)(void* refcon, io_iterator_t iterator);
using IOServiceInterestCallback = void (*)(void* refcon, io_service_t service, uint32_t messageType,
                                           void* messageArgument);
using IOAsyncCallback = void (*)(void* refcon, IOReturn result, void** args, uint32_t numArgs);

// A property value: text, number, boolean, binary (data) or object. This header only declares
// the JSON type, so that its includers do not all compile it: a file that works with property
// values or matching dictionaries includes <nlohmann/json.hpp>.
using Property = nlohmann::json;
// A matching dictionary: {"IOProviderClass": name} plus optional property matches.
using Matching = nlohmann::json;

struct IONotificationPort;
using IONotificationPortRef = IONotificationPort*;

// ---- objects
kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);
bool IOObjectConformsTo(io_object_t object, const char* className);
// The object's class name, or "" for an unknown handle.
std::string IOObjectGetClass(io_object_t object);
// Number of references this process holds on the handle; 0 for an unknown handle.
uint32_t IOObjectGetUserRetainCount(io_object_t object);
// Next object of the iterator with one reference for the caller, or 0 when it is empty (which
// re-arms a notification iterator).
io_object_t IOIteratorNext(io_iterator_t iterator);

// ---- matching and lookup
Matching IOServiceMatching(const char* className);
io_service_t IOServiceGetMatchingService(mach_port_t mainPort, Matching matching);
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort, Matching matching,
                                           io_iterator_t* existing);
io_registry_entry_t IORegistryGetRootEntry(mach_port_t mainPort);

// ---- registry
// The property of the entry itself, or nullopt.
std::optional<Property> IORegistryEntryCreateCFProperty(io_registry_entry_t entry, std::string_view key);
// Searches the entry, then (with kIORegistryIterateRecursively) its parents or children,
// depth first; nullopt when no entry on the way has the key.
std::optional<Property> IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane,
                                                        std::string_view key, IOOptionBits options);
// Asks the driver to set a property; kIOReturnNotPermitted for keys the driver does not take,
// kIOReturnNotReady when the driver is unreachable.
kern_return_t IORegistryEntrySetCFProperty(io_registry_entry_t entry, std::string_view key,
                                           const Property& value);
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
// The entry's path in the plane: the plane's name, ":" and, from the root's child down to the
// entry, "/" and each entry's name and location (see wire::pathElement); "IOService:/" for the
// root. kIOReturnBadArgument when it does not fit.
kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path);
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* id);
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane,
                                            io_registry_entry_t* parent);
kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char* plane,
                                              io_iterator_t* iterator);
// Every entry below the given one (recursively) or, with kIORegistryIterateParents, above it.
kern_return_t IORegistryEntryCreateIterator(io_registry_entry_t entry, const char* plane,
                                            IOOptionBits options, io_iterator_t* iterator);

// ---- notification ports
IONotificationPortRef IONotificationPortCreate(mach_port_t mainPort);
void IONotificationPortDestroy(IONotificationPortRef port);
void IONotificationPortSetDispatchQueue(IONotificationPortRef port, platform::dispatch::Queue queue);
mach_port_t IONotificationPortGetMachPort(IONotificationPortRef port);

// Installs a publish ("IOServicePublish", "IOServiceFirstPublish") or terminate notification.
// The iterator holds the services that already match (publish) and is armed once drained.
// Releasing the iterator ends the notification.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef port, const char* notificationType,
                                               Matching matching, IOServiceMatchingCallback callback,
                                               void* refcon, io_iterator_t* notification);
// "IOGeneralInterest" messages of one service: the device's events (MESSAGE_AER, MESSAGE_REFRESH)
// and kIOMessageServiceIsTerminated. Releasing the notification object ends it.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef port, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refcon, io_object_t* notification);

// ---- user client
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
kern_return_t IOServiceClose(io_connect_t connect);
kern_return_t IOConnectCallScalarMethod(io_connect_t connection, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt);
kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt);
// Submits a request whose completion comes back through the wake port's notification port:
// reference[1] is called with reference[2], the result and two arguments (completion dword 0 and
// status). The data buffer named in the request record (platform/iokit/user_client_request.h) must stay
// valid until then: to-device bytes are taken now, from-device bytes are written into it before
// the completion runs.
kern_return_t IOConnectCallAsyncStructMethod(io_connect_t connection, uint32_t selector, mach_port_t wakePort,
                                             uint64_t* reference, uint32_t referenceCnt, const void* inputStruct,
                                             size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt);

// ---- hosts and connections of this stand-in
// A main port for another host on the same daemon (for tests of several hosts in one process).
// Returns 0 when the driver cannot be reached.
mach_port_t IOMainPortForHost(const std::string& hostid, const std::string& hostname);
// What the driver told this process at connection time, on the default main port.
struct DriverInfo {
    std::string hostid;
    std::string hostname;
    std::string kextVersion;
};
std::optional<DriverInfo> IODriverInfo(mach_port_t mainPort = kIOMainPortDefault);
// Drops the default connection and every handle of it (tests, between stand-in instances).
void IOResetDefaultConnection();
// The host id and name a client declares unless QUIVEN_HOST_ID / QUIVEN_HOST_NAME say otherwise.
std::string defaultHostId();
std::string defaultHostName();

}  // namespace platform::iokit
