// The settings the device keeps for a container: its name (and the registry name that follows
// the device's), the path and fill level of its volume, its password, a key backup, write
// protection and weak binding. None of them touches the container's busy state.
#include "device/DeviceClient.h"

#include "deviceapi/StoragePasswordState.h"
#include "device/AsyncData.h"
#include "device/ContainerCommand.h"
#include "device/KeyBackupData.h"
#include "driver/DriverInterface.h"
#include "driver/wire.h"

#include <array>
#include <cctype>
#include <fmt/format.h>

namespace quiven {

namespace iok = platform::iokit;

namespace {

// The first volume in the map's order, if any.
const StorageVolume* firstVolume(const StorageDevice& device)
{
    // The pointer is borrowed from the device's map and must not be kept beyond the command being
    // built. Callers test it for null, which covers a container without volumes.
    return device.volumes().empty() ? nullptr : device.volumes().begin()->second.get();
}

// The file URL of a mounted folder in its absolute-string form: "file://", the path with the
// bytes a URL path cannot hold percent-encoded, and a closing "/".
std::string folderURL(const std::string& path)
{
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@/";
    std::string url = "file://";
    // The unsigned type keeps bytes above 0x7F from turning negative, which isalnum does not
    // accept. A two-byte UTF-8 letter such as C3 A9 comes out as "%C3%A9".
    for (unsigned char c : path) {
        // The limit of 0x80 shuts out bytes that isalnum may count as letters in some locales.
        if (std::isalnum(c) && c < 0x80)
            url += static_cast<char>(c);
        else if (kept.find(static_cast<char>(c)) != std::string_view::npos)
            url += static_cast<char>(c);
        else
            url += fmt::format("%{:02X}", c);
    }
    // A path that ends in "/" already gets no second one.
    if (!url.ends_with('/'))
        url += '/';
    return url;
}

void putLittleEndian64(uint8_t* at, uint64_t value)
{
    // Byte i takes bits 8i to 8i+7, whatever the host's byte order: 0x0102 is stored as 02 01
    // followed by six zero bytes.
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void DeviceClient::setContainerName(const std::string& nguid, const std::string& name, TextCompletion completion)
{
    // The completion goes along so that a refused start is reported through it. An empty result
    // therefore just returns; calling the completion here as well would answer twice.
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    // The port found at the start is handed on, so the operation works with the one that was
    // already checked.
    runContainerOp(
        *this, ContainerOp::name, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_set_container_name(connectHandle_, cntlid, start->target.nsid, name.c_str(), containerOpDone,
                                          value);
        },
        &start->port);
}

std::optional<LocalizedError> DeviceClient::setRegistryName(const std::string& nguid, const std::string& name)
{
    // storageDevices_ is read on the driver's notification queue. Unlike the other settings this
    // one sends no device command: it writes a registry property and returns its result directly.
    driver()->notificationQueue().assertCurrent();
    auto it = storageDevices_.find(nguid);
    // A container that is unknown, has an empty entry, is detached or has no media service is
    // reported alike as containerDNE.
    if (it == storageDevices_.end() || !it->second || !it->second->isAttached() || it->second->mediaService() == 0)
        return LocalizedError(DriverError::containerDNE);
    StorageDevice& device = *it->second;
    if (iok::IORegistryEntrySetCFProperty(device.storageService(), "name", iok::Property(name)) != iok::kIOReturnSuccess)
        return LocalizedError(DriverError::containerName);
    // The volumes are renamed after the registry has accepted the name, so a refused write leaves
    // their names as they were.
    device.renameVolumes(name);
    return std::nullopt;
}

void DeviceClient::setContainerPath(const std::string& nguid, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    const StorageVolume* volume = firstVolume(*start->target.device);
    const std::string path = volume && volume->volPath ? folderURL(*volume->volPath) : std::string();
    runContainerOp(
        *this, ContainerOp::path, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_set_container_path(connectHandle_, cntlid, start->target.nsid, path.c_str(), containerOpDone,
                                          value);
        },
        &start->port);
}

void DeviceClient::setContainerStat(const std::string& nguid, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    const StorageVolume* volume = firstVolume(*start->target.device);
    // A missing volume or a size that is not above zero counts as 0. Converting a negative size
    // straight to uint64_t would yield an enormous number instead.
    const uint64_t total = volume && volume->volSize > 0 ? static_cast<uint64_t>(volume->volSize) : 0;
    const uint64_t available = volume && volume->volFree > 0 ? static_cast<uint64_t>(volume->volFree) : 0;
    // A volume that reports more free than total space has used none, not a negative amount.
    const uint64_t used = available > total ? 0 : total - available;
    // The record starts out zeroed, so the first 16 bytes and whatever follows the three numbers
    // are sent as zeros. The numbers sit at offsets 16, 24 and 32 and the last ends at byte 40, so
    // DRIVER_CONTAINER_STAT_SIZE must not be smaller than 40. With 1000 bytes total and 400
    // available, used is 600.
    std::array<uint8_t, DRIVER_CONTAINER_STAT_SIZE> record{};
    putLittleEndian64(record.data() + 16, total);
    putLittleEndian64(record.data() + 24, available);
    putLittleEndian64(record.data() + 32, used);
    runContainerOp(
        *this, ContainerOp::stat, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_set_container_stat(connectHandle_, cntlid, start->target.nsid, record.data(), containerOpDone,
                                          value);
        },
        &start->port);
}

void DeviceClient::changeContainerPassword(const std::string& nguid, const std::optional<std::string>& password,
                                           bool state, const std::string& newPassword, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    runContainerOp(
        *this, ContainerOp::password, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            // The current password may be absent and goes through optionalText, whereas the new
            // one is sent as text in every case, even when empty.
            driver_cmd_change_container_password(connectHandle_, cntlid, start->target.nsid, optionalText(password),
                                                 state, newPassword.c_str(), containerOpDone, value);
        },
        &start->port);
}

void DeviceClient::verifyContainerPassword(const std::string& nguid, const std::optional<std::string>& password,
                                           bool inherited, bool isDevice, TextCompletion completion)
{
    auto start = startContainerCommand(*this, nguid, completion);
    if (!start)
        return;
    const auto& pwd = start->target.device->nsInfo().pwd;
    // The raw password state comes from the cached namespace info. A state that is absent or has
    // no matching enum value ends the command with containerDNE, although the container itself was
    // found.
    const std::optional<StoragePasswordState> state = pwd ? storagePasswordStateFromRawValue(*pwd) : std::nullopt;
    if (!state) {
        completion(std::nullopt, LocalizedError(DriverError::containerDNE));
        return;
    }
    // With state none, or when the caller says the password is inherited, the command completes at
    // once with neither text nor error and nothing is sent to the device.
    if (*state == StoragePasswordState::none || inherited) {
        completion(std::nullopt, std::nullopt);
        return;
    }
    runContainerOp(
        *this, ContainerOp::verify, nguid, completion,
        [&](uint16_t cntlid, ContainerOpData&, void* value) {
            driver_cmd_verify_container_password(connectHandle_, cntlid, start->target.nsid, optionalText(password),
                                                 isDevice, containerOpDone, value);
        },
        &start->port);
}

void DeviceClient::backupContainer(
    const std::string& nguid, const std::optional<std::string>& password, bool isDevice,
    std::function<void(std::optional<std::vector<uint8_t>>, std::optional<LocalizedError>)> completion)
{
    // startContainerCommand reports through a text completion, but this method's completion takes
    // bytes. The adapter drops the text and passes the error on.
    auto start = startContainerCommand(*this, nguid, [&](auto, std::optional<LocalizedError> error) {
        completion(std::nullopt, std::move(error));
    });
    if (!start)
        return;
    // This goes through CommandRoad directly instead of runContainerOp because the answer is a
    // block of bytes that needs its own data object and its own done handler.
    CommandRoad::run<KeyBackupData>(
        *this, completion,
        [](std::shared_ptr<DeviceClient> self, const KeyBackupData::Completion& c) {
            return std::make_shared<KeyBackupData>(std::move(self), c);
        },
        [&](const DriverPort& port, KeyBackupData& data, void* value) {
            // The driver is given the buffer inside the KeyBackupData object together with its
            // fixed size. A buffer local to this method would be gone by the time a later answer
            // arrives.
            driver_cmd_backup_container(connectHandle_, port.cntlid(), start->target.nsid, optionalText(password),
                                        isDevice, keyBackupDone,
                                        driver_buf{data.keyBuffer, KeyBackupData::keyBufferSize}, value);
        },
        &start->port);
}

void DeviceClient::sendContainerFlag(const std::string& nguid, ErrorCompletion completion,
                                     void (*command)(uint32_t, uint16_t, uint32_t, bool, driver_cb, void*), bool on)
{
    // The adapter refers to completion without copying it, so completion must still be whole here.
    // It is moved into sendAsync further down, once the start has succeeded; moving it earlier
    // would leave a refused start with an empty function to call.
    auto start = startContainerCommand(*this, nguid, [&](auto, std::optional<LocalizedError> error) {
        completion(std::move(error));
    });
    if (!start)
        return;
    sendAsync(std::move(completion), [&](uint16_t cntlid, void* value) {
        // The command is a function pointer, so both flag setters share this body and differ just
        // in the driver function they pass. A further flag needs a driver function with the same
        // signature.
        command(connectHandle_, cntlid, start->target.nsid, on, asyncDone, value);
    });
}

void DeviceClient::setContainerWriteProtection(const std::string& nguid, bool on, ErrorCompletion completion)
{
    // The method only picks the driver function; finding the container and reporting errors happen
    // in sendContainerFlag.
    sendContainerFlag(nguid, std::move(completion), driver_cmd_set_container_write_protection, on);
}

void DeviceClient::setContainerWeakBinding(const std::string& nguid, bool on, ErrorCompletion completion)
{
    sendContainerFlag(nguid, std::move(completion), driver_cmd_set_container_weak_binding, on);
}

}  // namespace quiven
