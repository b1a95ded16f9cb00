/*
 * Collects what an information sheet displays by querying the driver client afresh on each call
 * and formatting the answers as text. device and container each read their records first, then
 * fill the picture, title, subtitles and rows from them, with a fallback for each absent value.
 * isGone uses the same client to tell whether the device or container on show is still there.
 * Nothing is cached, so a sheet that should follow a change has to ask again.
 */
#include "ui/dialogs/InfoContent.h"

#include "deviceapi/StoragePasswordState.h"
#include "driverclient/DriverClient.h"
#include "foundation/DateText.h"
#include "foundation/DeviceType.h"
#include "foundation/DisplayNames.h"
#include "foundation/L10n.h"
#include "logpages/LogBLEInfo.h"
#include "logpages/LogFWInfo.h"
#include "logpages/LogHWConf.h"
#include "logpages/NSInfo.h"
#include "security/Rfc3339.h"
#include "ui/kit/core/ByteCountText.h"
#include "ui/kit/core/DeviceIconName.h"

#include <algorithm>
#include <chrono>

namespace quiven {

namespace {

std::string passwordText(const DriverClient& dataSource, const std::string& fguid, const std::string& nguid,
                         const std::optional<NSInfo>& nsinfo)
{
    std::optional<StoragePasswordState> state;
    // A missing record or a record without pwd leaves the state empty, which ends in "Unknown"
    // instead of a claim that no password is set.
    if (nsinfo && nsinfo->pwd)
        state = storagePasswordStateFromRawValue(*nsinfo->pwd);
    if (!state)
        return L10n::text("INFO_UNKNOWN", "Unknown", "");
    if (dataSource.isContainerPasswordInherited(fguid, nguid))
        state = StoragePasswordState::none;
    switch (*state) {
    case StoragePasswordState::none:
        return L10n::text("INFO_PASSWORD_NONE", "None", "");
    case StoragePasswordState::custom:
        return L10n::text("INFO_PASSWORD_CUSTOM", "Custom", "");
    case StoragePasswordState::inherited:
        return L10n::text("INFO_PASSWORD_INHERITED", "Inherited", "");
    case StoragePasswordState::passkey:
        return L10n::text("INFO_PASSWORD_PASSKEY", "Passkey", "");
    }
    // Reached only if the state holds a value outside the cases above, since each of them returns.
    return L10n::text("INFO_UNKNOWN", "Unknown", "");
}

// An absent size becomes an empty text, so that it cannot be mistaken for a real size of zero
// bytes.
std::string binaryBytes(const std::optional<int64_t>& bytes)
{
    return bytes ? byteCountText(*bytes, ByteCountStyle::binary) : std::string();
}

}  // namespace

// Returns the pattern with its placeholder still in it; device fills in the name through
// L10n::format.
std::string InfoContents::titleDeviceFormat() { return L10n::text("INFO_DEVICE_TITLE", "About Device “%@”", "About device"); }

std::string InfoContents::titleContainerFormat()
{
    return L10n::text("INFO_CONTAINER_TITLE", "About Container “%@”", "About container");
}

InfoContent InfoContents::device(const DriverClient& dataSource, const std::string& fguid)
{
    const std::optional<LogFWInfo> fwinfo = dataSource.getFWInfoForDevice(fguid);
    const std::optional<LogHWConf> hwconf = dataSource.getHWConfForDevice(fguid);
    const std::optional<bool> dfu = dataSource.getDeviceDFUState(fguid);
    const std::string name = deviceName(hwconf, fwinfo, fguid);
    const std::optional<DeviceType> type = dataSource.getDeviceTypeForDevice(fguid);

    InfoContent out;
    // An optional compared with a plain value is unequal when empty, so a device of unknown type
    // gets the second picture.
    out.imageName = type == DeviceType::dorvex ? "dorvex_icon" : "tessuk";
    out.title = L10n::format(titleDeviceFormat(), {name});
    out.subtitle1 = productName(fwinfo);
    const std::optional<QvnInfo> qvn = fwinfo ? fwinfo->qvn : std::nullopt;
    // The model is put in parentheses after the product name, and both an absent and an empty
    // model are skipped so that no bare "()" appears.
    if (qvn && qvn->model && !qvn->model->empty())
        out.subtitle1 += " (" + *qvn->model + ")";
    // A pod of 0 counts as not set; without this test the subtitle would present the zero date as
    // a real warranty start.
    if (hwconf && hwconf->pod && *hwconf->pod != 0)
        out.subtitle2 = L10n::text("INFO_WARRANT_START", "Warranty Start: %@", "", {mediumDateShortTimeText(*hwconf->pod)});

    out.rows.push_back({L10n::text("INFO_SERIAL_NUMBER", "Serial Number:", ""), fguid});
    out.rows.push_back({L10n::text("INFO_FW_VER", "Firmware Version:", ""), qvn ? qvn->version.value_or("") : ""});
    // The row needs a BLE record, the matching device type and a battery reported by the hardware
    // record; a missing battery flag counts as no battery. Once those hold, a missing serial still
    // gives a row, with "N/A".
    if (const std::optional<LogBLEInfo> ble = dataSource.getBLEInfoForDevice(fguid);
        ble && type == DeviceType::tessuk && hwconf && hwconf->battery.value_or(false))
        out.rows.push_back({L10n::text("INFO_BLE_SERIAL_NUMBER", "Find My Serial:", ""), ble->sn.value_or("N/A")});
    const std::optional<PoolInfo> pool = fwinfo ? fwinfo->pool : std::nullopt;
    // dfu is optional, so comparing it with false demands a definite answer: the pool rows stay
    // hidden both in DFU state and when the state is unknown. Both values must be present, so the
    // two rows appear together or not at all.
    if (pool && pool->pguid && pool->ctime && dfu == false) {
        out.rows.push_back({L10n::text("INFO_POOL_GUID", "Pool Serial:", ""), *pool->pguid});
        out.rows.push_back({L10n::text("INFO_POOL_CTIME", "Pool Created:", ""), mediumDateShortTimeText(*pool->ctime)});
    }
    return out;
}

InfoContent InfoContents::container(const DriverClient& dataSource, const std::string& fguid, const std::string& nguid)
{
    const std::optional<NSInfo> nsinfo = dataSource.getNSInfoForContainer(fguid, nguid);
    const std::optional<LogHWConf> hwconf = dataSource.getHWConfForDevice(fguid);
    const std::optional<LogFWInfo> fwinfo = dataSource.getFWInfoForDevice(fguid);
    const std::string name = containerName(nsinfo, nguid);
    const std::string device = deviceName(hwconf, fwinfo, fguid);
    const std::optional<std::string> type = dataSource.getTypeForContainer(fguid, nguid);

    InfoContent out;
    out.imageName = deviceIconName;
    out.title = L10n::format(titleContainerFormat(), {name});
    // The record's layout factor names the protection; outside a byte there is no such layout.
    std::string protection;
    // The range is tested on the record's own value before it is passed on as a layout number; a
    // value such as 256 leaves the protection text empty.
    if (nsinfo && nsinfo->lbaf && *nsinfo->lbaf >= 0 && *nsinfo->lbaf <= 255)
        protection = protectionName(*nsinfo->lbaf);
    // Unlike the block size below, a missing size is shown as zero bytes, because the subtitle is
    // built in any case.
    const int64_t size = nsinfo ? nsinfo->lsize.value_or(0) : 0;
    out.subtitle1 = L10n::format("%@ %@", {byteCountText(size), protection});
    if (nsinfo && nsinfo->ctime) {
        std::string created = *nsinfo->ctime;
        // The creation time arrives as text. If it parses as RFC 3339 it is shown as a local style
        // date; otherwise the raw text stays, so an unexpected format is still visible.
        if (const std::optional<Date> date = fromRfc3339(created))
            created = mediumDateShortTimeText(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*date));
        out.subtitle2 = L10n::text("INFO_CONTAINER_CTIME", "Created: %@", "", {created});
    }

    std::string hosts;
    // The separator is added only once something has been collected: hosts "a" and "b" give "a,
    // b", and no host gives an empty value.
    for (const auto& [id, host] : dataSource.getHostsForContainer(fguid, nguid, false, {}))
        hosts += (hosts.empty() ? "" : ", ") + host;
    // These eight rows are present whatever records are missing; only their values fall back, so
    // the sheet keeps its shape.
    out.rows = {
        {L10n::text("INFO_DEVICE_LABEL", "Device:", ""), device},
        {L10n::text("INFO_PASSWORD_LABEL", "Password:", ""), passwordText(dataSource, fguid, nguid, nsinfo)},
        {L10n::text("INFO_SERIAL_NUMBER", "Serial Number:", ""), nsinfo ? nsinfo->nguid.value_or("") : ""},
        {L10n::text("INFO_BLOCK_SIZE", "Block Size:", ""), binaryBytes(nsinfo ? nsinfo->blksize : std::nullopt)},
        {L10n::text("INFO_ALIGN_SIZE", "Alignment:", ""), binaryBytes(nsinfo ? nsinfo->align : std::nullopt)},
        {L10n::text("INFO_HOST", "Attached Host:", ""), hosts},
        {L10n::text("INFO_DISK_ID", "Disk ID:", ""), dataSource.getDiskIDForContainer(fguid, nguid)},
        {L10n::text("INFO_TYPE_LABEL", "Type:", ""), type ? *type : L10n::text("INFO_UNKNOWN", "Unknown", "")},
    };
    return out;
}

bool InfoContents::isGone(const DriverClient& dataSource, const std::string& fguid,
                          const std::optional<std::string>& nguid)
{
    // The device is checked first, because a container cannot outlast the device that holds it on
    // the sheet.
    const std::vector<std::string> connected = dataSource.connectedDevices();
    if (std::find(connected.begin(), connected.end(), fguid) == connected.end())
        return true;
    // Without a container GUID the sheet describes the device itself, and its being connected is
    // enough.
    if (!nguid)
        return false;
    const auto guids = dataSource.getContainerGUIDsForDevice(fguid);
    // A device that returns no container list at all counts as having lost the container, the same
    // as a list without this GUID.
    return !guids || std::find(guids->begin(), guids->end(), *nguid) == guids->end();
}

}  // namespace quiven
