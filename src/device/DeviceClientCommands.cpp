// The device-wide settings and maintenance commands: most travel the command road with no data
// back; the subsystem reset and the disconnect flag are synchronous, the shutdown goes through
// a given port, and the firmware update reports with the device GUID.
#include "device/DeviceClient.h"

#include "deviceapi/DriverClientBase.h"
#include "deviceapi/DriverError.h"
#include "device/AsyncData.h"
#include "device/CommandRoad.h"
#include "device/FormatsData.h"
#include "device/UpdateFirmwareData.h"
#include "driver/DriverInterface.h"
#include "foundation/host/AppLog.h"

#include <fmt/format.h>

namespace quiven {

namespace iok = platform::iokit;

// Shared sender for commands that answer with nothing but an error. It wraps the completion in an
// AsyncData, which CommandRoad::run creates through the factory, and hands the caller's lambda the
// controller ID of the port the command goes out on. The lambda must pass the opaque pointer on to
// the driver beside asyncDone, since that pointer is the callback's context. The lambdas here and
// in the callers capture by reference, so they may run only while this call is on the stack;
// anything needed later has to live in the AsyncData.
void DeviceClient::sendAsync(ErrorCompletion completion, const std::function<void(uint16_t, void*)>& call)
{
    CommandRoad::run<AsyncData>(
        *this, completion,
        [](std::shared_ptr<DeviceClient> self, const AsyncData::Completion& c) {
            return std::make_shared<AsyncData>(std::move(self), c);
        },
        [&](const DriverPort& port, AsyncData&, void* value) { call(port.cntlid(), value); });
}

void DeviceClient::readLBAFormats(LBAFormatsCompletion completion)
{
    // Holds its own copy of the completion, so it does not depend on the parameter once this
    // method has returned.
    FormatsData::Completion adapted = [completion](std::vector<nvme_identify_lbaf> formats,
                                                   std::optional<LocalizedError> error) {
        completion(std::move(formats), std::move(error));
    };
    CommandRoad::run<FormatsData>(
        *this, adapted,
        [](std::shared_ptr<DeviceClient> self, const FormatsData::Completion& c) {
            return std::make_shared<FormatsData>(std::move(self), c);
        },
        [&](const DriverPort& port, FormatsData& data, void* value) {
            // 0xFFFFFFFF is NVMe's broadcast namespace ID, so the query is not tied to one
            // namespace. The driver writes into a buffer owned by the FormatsData, not by this
            // stack frame, and that buffer must hold at least NVME_IDENTIFY_SIZE bytes.
            driver_identify(connectHandle_, port.cntlid(), 0xFFFFFFFF, data.formatsOutput, NVME_IDENTIFY_SIZE,
                            formatsDone, value);
        });
}

void DeviceClient::resetFaults(ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_reset_faults(connectHandle_, cntlid, nullptr, asyncDone, value); });
}

void DeviceClient::setName(const std::string& name, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        // The pointer borrows the caller's string and is good only for the duration of this call.
        // As a C string, the name ends at its first NUL byte.
        driver_cmd_set_device_name(connectHandle_, cntlid, name.c_str(), asyncDone, value);
    });
}

void DeviceClient::set1POD(ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_1pod(connectHandle_, cntlid, asyncDone, value); });
}

void DeviceClient::setMode(uint32_t mode, ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_mode(connectHandle_, cntlid, mode, asyncDone, value); });
}

// This setter and the four on/off setters after it differ only in the driver call. None of them
// records the new state in the client, so the completion tells only whether the command went
// through.
void DeviceClient::setActivity(bool on, ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_activity(connectHandle_, cntlid, on, asyncDone, value); });
}

void DeviceClient::setBattery(bool on, ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_battery(connectHandle_, cntlid, on, asyncDone, value); });
}

void DeviceClient::setLost(bool on, ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_lost(connectHandle_, cntlid, on, asyncDone, value); });
}

void DeviceClient::setMute(bool on, ErrorCompletion completion)
{
    sendAsync(std::move(completion),
              [&](uint16_t cntlid, void* value) { driver_cmd_set_mute(connectHandle_, cntlid, on, asyncDone, value); });
}

void DeviceClient::setSidelight(bool on, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_set_sidelight(connectHandle_, cntlid, on, asyncDone, value);
    });
}

void DeviceClient::setBLE(uint8_t code, uint64_t value, ErrorCompletion completion)
{
    // The driver context has a different name here because a lambda parameter called value would
    // hide the setting being sent.
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* context) {
        driver_cmd_set_ble(connectHandle_, cntlid, code, value, asyncDone, context);
    });
}

void DeviceClient::setPassword(const std::optional<std::string>& current, const std::string& next,
                               ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        // A missing current password goes out as an empty string, so the driver cannot tell
        // nullopt from "". The temporary made by value_or lives until the end of the full
        // expression, which keeps its pointer valid through the driver call.
        driver_cmd_set_password(connectHandle_, cntlid, current.value_or("").c_str(), next.c_str(), asyncDone, value);
    });
}

void DeviceClient::eraseDevice(const std::string& password, ErrorCompletion completion)
{
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        driver_cmd_erase_device(connectHandle_, cntlid, password.c_str(), 1, asyncDone, value);
    });
}

void DeviceClient::updateFirmware(const std::string& path,
                                  std::function<void(std::string, std::optional<LocalizedError>)> completion)
{
    // sendAsync does not fit here: this completion also takes a string, so the command needs its
    // own data type and its own driver callback.
    CommandRoad::run<UpdateFirmwareData>(
        *this, completion,
        [](std::shared_ptr<DeviceClient> self, const UpdateFirmwareData::Completion& c) {
            return std::make_shared<UpdateFirmwareData>(std::move(self), c);
        },
        [&](const DriverPort& port, UpdateFirmwareData&, void* value) {
            // The transfer limit and the controller ID must come from the same port, because MDTS
            // is a property of each NVMe controller.
            driver_cmd_update_firmware({userClientVersion_, connectHandle_}, {port.mdts(), port.cntlid()},
                                       path.c_str(), updateFirmwareDone, value);
        });
}

void DeviceClient::shutdown(uint16_t cntlid, ErrorCompletion completion)
{
    driver()->notificationQueue().assertCurrent();
    auto port = runningPort(cntlid);
    // Checked before the version, so the order decides the answer: with user client version 3 and
    // no running port the caller gets success, while with a running port it gets notSupported.
    if (!port) {
        completion(std::nullopt);  // a port that cannot carry commands is skipped
        return;
    }
    if (userClientVersion_ < 4) {
        completion(LocalizedError(DriverError::notSupported));
        return;
    }
    // The trailing &*port pins the command to the controller the caller named. It points into the
    // local optional, so it must not be kept after this method returns.
    CommandRoad::run<AsyncData>(
        *this, completion,
        [](std::shared_ptr<DeviceClient> self, const AsyncData::Completion& c) {
            return std::make_shared<AsyncData>(std::move(self), c);
        },
        [&](const DriverPort& p, AsyncData&, void* value) {
            driver_cmd_shutdown(connectHandle_, p.cntlid(), 4, asyncDone, value);
        },
        &*port);
}

// Blocks the notification queue until the driver answers, and calls the completion before
// returning on every path. Callers must be ready for it to run inside their own call.
void DeviceClient::resetDevice(DeviceNSSR kind, ErrorCompletion completion)
{
    driver()->notificationQueue().assertCurrent();
    auto port = runningPort();
    // Unlike in shutdown, having no running port is an error here, because the reset was not
    // carried out.
    if (!port) {
        completion(LocalizedError(DriverError::driverDNE));
        return;
    }
    int result = driver_cmd_sync_request(connectHandle_, port->cntlid(), registerValue(kind));
    if (result != 0) {
        // The cast makes a negative result print as its raw 32-bit pattern: -1 appears as
        // 0xffffffff, not as -0x1. This log line is the only place the driver's own code survives,
        // since the caller gets the fixed pair 7/4.
        appLog().log(fmt::format("NSSR reset failed: 0x{:x}\n", static_cast<uint32_t>(result)));
        completion(LocalizedError(DriverError::connectionError(7, 4)));
        return;
    }
    completion(std::nullopt);
}

// Returns the outcome directly instead of through a completion; nullopt means the property was
// set.
std::optional<LocalizedError> DeviceClient::setDisconnect(bool disconnect)
{
    driver()->notificationQueue().assertCurrent();
    if (!isAttached())
        return LocalizedError(DriverError::deviceDNE);
    if (userClientVersion_ < 2)
        return LocalizedError(DriverError::notSupported);
    // Writes to the device's registry entry rather than through the connection handle, so no
    // running port is needed. IOKit returns 0 for success; any other result becomes 7/5, which
    // keeps it distinct from the reset's 7/4.
    if (iok::IORegistryEntrySetCFProperty(deviceService_, "device-disconnect", iok::Property(disconnect)) != 0)
        return LocalizedError(DriverError::connectionError(7, 5));
    return std::nullopt;
}

}  // namespace quiven
