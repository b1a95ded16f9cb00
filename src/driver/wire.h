// The numbers both ends of the device link must agree on, written once: the vendor feature ids
// of SET FEATURES and the records they carry, the log page ids with the names the logs and the
// captures give them, the asynchronous event codes with their layout in the completion, and the
// sizes of the fixed records. The host's commands and pages and the stand-in device's tables are
// written against these names, so a number that changes changes on both ends at once.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- SET FEATURES --------------------------------------------------------------------------

// CDW10 carries the feature id in bits 0-7 and the save flag in bit 31.
constexpr uint32_t DRIVER_FEATURE_SAVE = 1u << 31;
constexpr uint32_t DRIVER_FEATURE_ID_MASK = 0xFF;

// The vendor features. Device settings go to namespace 0, container settings to the container's
// namespace.
enum driver_feature_id : uint8_t {
    DRIVER_FID_WRITE_PROTECTION = 0x84,  // container: write protection, 0 or 1
    DRIVER_FID_C1 = 0xC1,                // device: the C1 text (not saveable)
    DRIVER_FID_DEVICE_NAME = 0xC2,       // device: its name
    DRIVER_FID_FIRST_POWER_ON = 0xC3,    // device: first power-on time (DRIVER_TIME_BYTES)
    DRIVER_FID_CONTAINER_NAME = 0xC5,    // container: its name
    DRIVER_FID_WEAK_BINDING = 0xCD,      // container: weak binding, 0 or 1
    DRIVER_FID_LOST = 0xD1,              // device: lost mode, 0 or 1
    DRIVER_FID_MUTE = 0xD2,              // device: mute, 0 or 1
    DRIVER_FID_BATTERY = 0xD3,           // device: the battery option of the portable model, 0 or 1
    DRIVER_FID_ACTIVITY = 0xD5,          // device: activity light, 0 or 1
    DRIVER_FID_MODE = 0xD6,              // device: its mode, the value in CDW11
    DRIVER_FID_CONTAINER_STAT = 0xD7,    // container: the status record (DRIVER_CONTAINER_STAT_SIZE, not saveable)
    DRIVER_FID_CONTAINER_PATH = 0xD8,    // container: its mount path (not saveable)
    DRIVER_FID_SIDELIGHT = 0xD9,         // device: side light, 0 or 1
};

// Fixed records: the first power-on time (milliseconds since 1970, 48 bits little-endian), the
// container's status record, and SIGN's digest in and signature (r || s) out.
constexpr size_t DRIVER_TIME_BYTES = 6;
constexpr size_t DRIVER_CONTAINER_STAT_SIZE = 256;
constexpr size_t DRIVER_SIGN_DIGEST_SIZE = 32;
constexpr size_t DRIVER_SIGNATURE_SIZE = 64;

// ---- Log pages -----------------------------------------------------------------------------

enum driver_log_page : uint8_t {
    DRIVER_LID_ERROR = 0x01,
    DRIVER_LID_SMART = 0x02,
    DRIVER_LID_FWSLOT = 0x03,
    DRIVER_LID_CHANGEDNS = 0x04,
    DRIVER_LID_CSE = 0x05,
    DRIVER_LID_DST = 0x06,
    DRIVER_LID_TELEMH = 0x07,
    DRIVER_LID_TELEMC = 0x08,
    DRIVER_LID_DISCOVERY = 0x70,
    DRIVER_LID_RESV = 0x80,
    DRIVER_LID_SANITIZE = 0x81,
    DRIVER_LID_DAEMON = 0xC0,
    DRIVER_LID_SYSTEM = 0xC1,
    DRIVER_LID_FWINFO = 0xC2,
    DRIVER_LID_KERNEL_STATS = 0xC3,
    DRIVER_LID_PORT_STATS = 0xC4,
    DRIVER_LID_HOST_PORT_STATS = 0xC5,
    DRIVER_LID_CTLR_PORT_STATS = 0xC6,
    DRIVER_LID_HOST_NS_STATS = 0xC7,
    DRIVER_LID_CTLR_NS_STATS = 0xC8,
    DRIVER_LID_POOL_STATS = 0xC9,
    DRIVER_LID_BENCH = 0xCA,
    DRIVER_LID_TRACE = 0xCB,
    DRIVER_LID_THERM = 0xCC,
    DRIVER_LID_CPU = 0xCD,
    DRIVER_LID_JOB = 0xCE,
    DRIVER_LID_FWFILE = 0xCF,
    DRIVER_LID_NSINFO = 0xD0,
    DRIVER_LID_RAID = 0xD1,
    DRIVER_LID_HOST_PORT_ERRS = 0xD2,
    DRIVER_LID_CORE = 0xD3,
    DRIVER_LID_UDEV_STATS = 0xD4,
    DRIVER_LID_FWCONF = 0xD5,
    DRIVER_LID_MEM = 0xD6,
    DRIVER_LID_HWCONF = 0xD7,
    DRIVER_LID_HOST_PORT_INFO = 0xD8,
    DRIVER_LID_CTLR_PORT_INFO = 0xD9,
    DRIVER_LID_SPACE = 0xDA,
    DRIVER_LID_FAULT = 0xDB,
    DRIVER_LID_POWER = 0xDC,
    DRIVER_LID_EVENT = 0xDD,
    DRIVER_LID_FM = 0xDE,
    DRIVER_LID_FRU = 0xDF,
    DRIVER_LID_ROOT = 0xE0,
    DRIVER_LID_FWLIST = 0xE1,
    DRIVER_LID_PROFILE = 0xE2,
    DRIVER_LID_NSSTAT = 0xE3,
    DRIVER_LID_JOBOUT = 0xE4,
    DRIVER_LID_PCIE_INFO = 0xE5,
    DRIVER_LID_METADATA = 0xE6,
    DRIVER_LID_SCOREBOARD = 0xE7,
    DRIVER_LID_DEFECT = 0xE8,
    DRIVER_LID_MEDIA = 0xE9,
    DRIVER_LID_PROJECT = 0xEA,
    DRIVER_LID_BLE = 0xEB,
    // A hand-over's job log, on the page of its job id modulo 16.
    DRIVER_LID_HANDOFF_FIRST = 0xF0,
    DRIVER_LID_HANDOFF_LAST = 0xFF,
};

struct driver_log_page_entry {
    uint8_t lid;
    const char* name;
};

// Every named page in ascending id order, with the name the logs and the captures use.
inline constexpr driver_log_page_entry DRIVER_LOG_PAGES[] = {
    {DRIVER_LID_ERROR, "error"},
    {DRIVER_LID_SMART, "smart"},
    {DRIVER_LID_FWSLOT, "fwslot"},
    {DRIVER_LID_CHANGEDNS, "changedns"},
    {DRIVER_LID_CSE, "cse"},
    {DRIVER_LID_DST, "dst"},
    {DRIVER_LID_TELEMH, "telemh"},
    {DRIVER_LID_TELEMC, "telemc"},
    {DRIVER_LID_DISCOVERY, "discovery"},
    {DRIVER_LID_RESV, "resv"},
    {DRIVER_LID_SANITIZE, "sanitize"},
    {DRIVER_LID_DAEMON, "daemon"},
    {DRIVER_LID_SYSTEM, "system"},
    {DRIVER_LID_FWINFO, "fwinfo"},
    {DRIVER_LID_KERNEL_STATS, "kernel_stats"},
    {DRIVER_LID_PORT_STATS, "port_stats"},
    {DRIVER_LID_HOST_PORT_STATS, "host_port_stats"},
    {DRIVER_LID_CTLR_PORT_STATS, "ctlr_port_stats"},
    {DRIVER_LID_HOST_NS_STATS, "host_ns_stats"},
    {DRIVER_LID_CTLR_NS_STATS, "ctlr_ns_stats"},
    {DRIVER_LID_POOL_STATS, "pool_stats"},
    {DRIVER_LID_BENCH, "bench"},
    {DRIVER_LID_TRACE, "trace"},
    {DRIVER_LID_THERM, "therm"},
    {DRIVER_LID_CPU, "cpu"},
    {DRIVER_LID_JOB, "job"},
    {DRIVER_LID_FWFILE, "fwfile"},
    {DRIVER_LID_NSINFO, "nsinfo"},
    {DRIVER_LID_RAID, "raid"},
    {DRIVER_LID_HOST_PORT_ERRS, "host_port_errs"},
    {DRIVER_LID_CORE, "core"},
    {DRIVER_LID_UDEV_STATS, "udev_stats"},
    {DRIVER_LID_FWCONF, "fwconf"},
    {DRIVER_LID_MEM, "mem"},
    {DRIVER_LID_HWCONF, "hwconf"},
    {DRIVER_LID_HOST_PORT_INFO, "host_port_info"},
    {DRIVER_LID_CTLR_PORT_INFO, "ctlr_port_info"},
    {DRIVER_LID_SPACE, "space"},
    {DRIVER_LID_FAULT, "fault"},
    {DRIVER_LID_POWER, "power"},
    {DRIVER_LID_EVENT, "event"},
    {DRIVER_LID_FM, "fm"},
    {DRIVER_LID_FRU, "fru"},
    {DRIVER_LID_ROOT, "root"},
    {DRIVER_LID_FWLIST, "fwlist"},
    {DRIVER_LID_PROFILE, "profile"},
    {DRIVER_LID_NSSTAT, "nsstat"},
    {DRIVER_LID_JOBOUT, "jobout"},
    {DRIVER_LID_PCIE_INFO, "pcie_info"},
    {DRIVER_LID_METADATA, "metadata"},
    {DRIVER_LID_SCOREBOARD, "scoreboard"},
    {DRIVER_LID_DEFECT, "defect"},
    {DRIVER_LID_MEDIA, "media"},
    {DRIVER_LID_PROJECT, "project"},
    {DRIVER_LID_BLE, "ble"},
};

// The page's name: its entry above, "handoff" for a hand-over's job log, null for any other id.
constexpr const char* driver_log_page_name(uint8_t lid)
{
    for (const auto& e : DRIVER_LOG_PAGES)
        if (e.lid == lid)
            return e.name;
    return lid >= DRIVER_LID_HANDOFF_FIRST ? "handoff" : nullptr;
}

// ---- Asynchronous events -------------------------------------------------------------------

// An event code is the asynchronous event type shifted left by 8 plus the event information.
enum driver_aer_event : uint16_t {
    DRIVER_AER_ERROR_DBR = 0x000,
    DRIVER_AER_ERROR_DBV = 0x001,
    DRIVER_AER_ERROR_DIAG = 0x002,
    DRIVER_AER_ERROR_PIE = 0x003,
    DRIVER_AER_ERROR_TIE = 0x004,
    DRIVER_AER_ERROR_FWL = 0x005,
    DRIVER_AER_SMART_MEDIA = 0x100,
    DRIVER_AER_SMART_TEMP = 0x101,
    DRIVER_AER_SMART_SPARE = 0x102,
    DRIVER_AER_NOTICE_NS = 0x200,
    DRIVER_AER_NOTICE_FW = 0x201,
    DRIVER_AER_CMD_SC = 0x601,
    DRIVER_AER_CMD_SCUD = 0x602,
    // The device's own events (type 7).
    DRIVER_AER_PING = 0x700,
    DRIVER_AER_JOB_START = 0x701,
    DRIVER_AER_JOB_DONE = 0x702,
    DRIVER_AER_JOB_UPDATE = 0x703,
    DRIVER_AER_HOST_PORT_ENABLE = 0x704,
    DRIVER_AER_HOST_PORT_RESET = 0x705,
    DRIVER_AER_CTLR_PORT_ENABLE = 0x706,
    DRIVER_AER_CTLR_PORT_RESET = 0x707,
    DRIVER_AER_HANDOFF_NOTIFY = 0x708,
    DRIVER_AER_HANDOFF_CONFIRM = 0x709,
    DRIVER_AER_HANDOFF_EJECT = 0x70A,
    DRIVER_AER_HANDOFF_ACCEPT = 0x70B,
    DRIVER_AER_FM_REPORT = 0x70C,
    DRIVER_AER_FM_REPAIR = 0x70D,
    DRIVER_AER_EVENT = 0x70E,
    DRIVER_AER_NAME = 0x70F,
    DRIVER_AER_POOL_CLOSE = 0x710,
    DRIVER_AER_BLE_START = 0x711,
    DRIVER_AER_BLE_STOP = 0x712,
    DRIVER_AER_BLE_PAIRED = 0x713,
    DRIVER_AER_BLE_UNPAIRED = 0x714,
};

// Dword 0 of an Asynchronous Event Request's completion: type in bits 0-2, information in bits
// 8-15, the page the event names in bits 16-23.
constexpr uint32_t driver_aer_dword0(uint16_t code, uint8_t lid)
{
    return (uint32_t{code} >> 8 & 0x7) | (uint32_t{code} & 0xFF) << 8 | uint32_t{lid} << 16;
}
constexpr uint16_t driver_aer_code(uint32_t dword0)
{
    return static_cast<uint16_t>((dword0 & 0x7) << 8 | (dword0 >> 8 & 0xFF));
}
constexpr uint8_t driver_aer_lid(uint32_t dword0) { return static_cast<uint8_t>(dword0 >> 16 & 0xFF); }
