// The stand-in device model: hosts, devices with their controllers (one per connected host and
// port) and container namespaces. Plain values; the World owns them and guards them.
#pragma once

#include "sim/model/Cabling.h"
#include "sim/model/DeviceKey.h"
#include "sim/model/DeviceSecurity.h"
#include "sim/model/Job.h"
#include "sim/model/DeviceServices.h"
#include "sim/model/Jobs.h"
#include "sim/model/Secret.h"
#include "sim/model/Settings.h"
#include "sim/model/Tracker.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

// Port life-cycle states as the driver reports them in the port's "state" property.
enum class PortState : uint8_t { INVALID = 0, PS_ENUM = 1, PS_OPEN = 2, PS_LINK = 3, PS_QRUN = 4 };
const char* portStateName(PortState s);
std::optional<PortState> portStateFromName(const std::string& name);

struct Host {
    std::string hostid;
    std::string hostname;
    // The storage driver and operating system the host runs, as page "ctlr_port_info" reports them
    // on the ports it is connected to. Hosts run this system, whose driver family is "quiven-macOS".
    std::string hostdrv = "quiven-macOS";
    std::string hostosv = "14.5";
    // The host's platform expert as the scenario gives it: {name, model, serial, uuid}; a key left
    // out takes this machine's own value, a null leaves the property out.
    nlohmann::json platformExpert = nlohmann::json::object();
    HostThunderbolt thunderbolt;  // its Thunderbolt buses
};

struct Volume {
    std::string name;
    std::string kind;  // "apfs", "exfat", "msdos", ...
    std::string uuid;  // media UUID of its partition
    bool leaf = true;  // false: a partition that holds other volumes, never mounted itself
    bool busy = false;  // files are open on it: an unmount without force is refused
};

// The small FAT volume a device presents to each host it is connected to, whether the storage
// driver runs or not (it carries the driver's installer).
struct InstallVolume {
    std::string name = "QUIVEN";
    std::string kind = "msdos";
    std::string model;  // "DADeviceModel" of its disk; the device's platform text unless given
    std::string uuid;   // media UUID of its partition
};

struct Namespace {
    uint32_t nsid = 0;
    std::string nguid;
    std::string name;
    uint64_t blocks = 0;
    uint8_t flbas = 0;             // index into the device's LBA formats
    int pwd = 0;                   // 0 none, 1 custom, 2 inherited, 3 passkey
    std::string state = "NSC_ONLINE";
    std::set<std::string> attached;  // host ids whose controllers the namespace is attached to
    std::vector<Volume> volumes;
    int64_t ctime = 0;
    // Containers: the password (pwd 1), the project it belongs to, the hosts that attached it
    // but have not imported it yet (no disk), and the hosts that authenticated it.
    Secret secret;
    std::string projid;
    // A hidden container is left out of every host's listing (page "nsinfo" shows the flag).
    bool hidden = false;
    std::set<std::string> unpublished;
    std::set<std::string> unlocked;
    ContainerSettings settings;
};

struct Controller {
    uint16_t cntlid = 0;
    int port = 0;  // 1-based Thunderbolt port of the device
    std::string hostid;
    PortState state = PortState::PS_QRUN;
    bool portError = false;          // the driver's "quivenPortError" on this port
    bool loop = false;               // a loop-back connection, as "ctlr_port_info" shows it
    bool aer = true;                 // the host takes asynchronous events on this connection
    std::string link = "TBT3 + PCIeGen3 x4";  // the link the port trained to, as "ctlr_port_info" shows it
    std::string driver = "quiven";   // "quiven", or "nvme" when the platform's NVMe driver took it
    nlohmann::json pci;              // PCI ancestry of the port: {bridge, siblings}; null for none
    // The transfer size in bytes the driver publishes as the port's "mdts"; none: the device's.
    std::optional<uint64_t> publishedMdts;
    ConnectionCabling cabling;       // the Thunderbolt bus, link speed and chaining of the cable
};

struct LbaFormat {
    uint16_t ms = 0;
    uint8_t lbads = 12;
    uint8_t rp = 0;
};

struct Device {
    std::string fguid;
    std::string platform;  // "quiven-dorvex" or "quiven-tessuk"
    std::string model;
    std::string name;
    std::string serial;
    std::string version;   // firmware build text
    std::string fr = "1.0.0";
    // The firmware slot it runs from (0 is the recovery firmware) and its pool's state.
    int64_t slot = 1;
    // The recovery firmware's version text and first three numbers (slot 0 runs it).
    std::string recoveryVersion;
    std::string recoveryFr;
    std::string poolState = "PLS_ONLINE";
    // The most containers its pool takes (page "fwinfo"'s `pool.nn`); 0 until set from its model.
    int64_t maxContainers = 0;
    uint32_t userClientVersion = 3;
    // What the device's "quivenUserClientVersion" shows: the version, a text, or null for none.
    // A version given as anything but a number makes the user client behave as version 0.
    nlohmann::json publishedUserClientVersion = 3;
    int ports = 1;
    int ssds = 1;
    int fans = 0;
    int coolers = 0;
    // The SMART percentage of life used of each SSD, in slot order; slots past the list wear
    // 1 + slot % 4.
    std::vector<int64_t> ssdWear;
    uint8_t mdts = 5;      // MDTS field: 2^mdts minimum pages per transfer
    uint64_t capacity = 0;
    bool plugged = true;
    // Away for a restart of the firmware ("quit", "core") or of the device ("halt"): out of the
    // registry until it returns (RestartKind::none: not restarting). Saved as plugged.
    enum class RestartKind { none, firmware, device };
    RestartKind restarting = RestartKind::none;
    // The next subsystem reset is answered and recorded but does nothing (`inject stall`).
    bool stallNextReset = false;
    std::string pciVendor = "1e5d";  // PCI vendor id of the device, four lowercase hex digits
    std::vector<LbaFormat> lbaFormats;
    std::vector<Controller> controllers;
    DeviceCabling cabling;  // its second Thunderbolt receptacle and a cable looped back into a host
    std::vector<Namespace> namespaces;
    nlohmann::json faults = nlohmann::json::array();
    Secret password;                      // the device password
    std::set<std::string> lockedProjects;  // project ids whose containers are refused
    Jobs jobs;  // the job engine, seeded with the scenario's jobs
    FirmwareState firmware;
    MaintenanceState maintenance;
    // What the device does with its pool, on its own clock (the job clock): rw reads, writes
    // and flushes, flush only flushes, idle nothing. Every reading of the pool statistics
    // between two moves of that clock finds the same counters, so two readers agree. The
    // counters count since the stand-in started and are not saved.
    enum class IoMode { idle, rw, flush };
    IoMode ioMode = IoMode::idle;
    struct PoolCounters {
        uint64_t reads = 0, writes = 0, flushes = 0;
    } io;
    DeviceSettings settings;
    DeviceTracker ble;                    // the portable model's tracker and battery (page "ble")
    DeviceKey key;                        // the device's own signing key
    DeviceSecurity security;              // organisation key and projects
    std::optional<InstallVolume> installVolume;  // none: the device presents no install volume

    uint32_t vendorVersion() const;  // VV register: major.minor.micro from `fr`
    Controller* controller(uint16_t cntlid);
    Namespace* ns(uint32_t nsid);
    uint64_t blockSize(const Namespace& n) const;
    // Its capacity as page "space" and the label show it: several SSDs keep one SSD's worth for
    // parity, the containers take what they are sized to, the rest is free.
    struct Space {
        uint64_t size = 0, parity = 0, used = 0, free = 0;
    };
    Space space() const;
    // What the device keeps across a loss of power: its projects lock again and every host's
    // authentication of a container is gone; attachments and data stay, but a protected
    // container (pwd 1-3) shows no disk on its hosts until each authenticates and imports it.
    void powerCycle();
};

// The scenario's and the control command's names of the modes: "idle", "rw", "flush".
std::optional<Device::IoMode> ioModeNamed(const std::string& name);
const char* ioModeName(Device::IoMode mode);
// The device's clock moved on this many milliseconds: one read and one write (of 128 KiB each)
// and one flush per millisecond while rw, one flush per millisecond while flush.
void advanceIo(Device& device, uint64_t ms);

}  // namespace sim
