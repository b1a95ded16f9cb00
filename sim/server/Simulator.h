// The stand-in storage driver and device firmware: the model, the registry and disks every
// client host sees, the user-client calls, DiskArbitration operations and control commands.
// Transports (the socket server, the in-process transport) hand it frames; it answers and
// pushes events to every session. One lock guards everything; frames of one session are
// handled in order.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/Wire.h"
#include "sim/logpages/LogPageTable.h"
#include "sim/model/World.h"
#include "sim/drel/AdminHandler.h"
#include "sim/server/FuseVolumes.h"
#include "sim/server/Injections.h"
#include "sim/server/RequestLog.h"
#include "sim/server/Session.h"

#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace sim {

struct ViewEntry {
    std::string key;
    std::string parentKey;
    std::string name;
    std::vector<std::string> classes;
    nlohmann::json props;
};

struct ViewDisk {
    std::string bsd;
    std::string mediaKey;
    nlohmann::json description;
};

class Simulator : public std::enable_shared_from_this<Simulator> {
public:
    struct Options {
        std::string root;                     // state folder; Volumes/ and media/ live below it
        std::optional<nlohmann::json> scenario;  // used when the root holds no saved state
        std::string selfHostId;
        std::string selfHostName;
        std::string kextVersion = "1.4.0";
        // This host's volumes mounted through FUSE with the device's channel file (see FuseVolumes);
        // also on with the scenario's "fuseVolumes": true or QUIVEN_SIM_FUSE=1.
        bool fuseVolumes = false;
        // Period of the job clock in milliseconds (the daemon); 0: jobs move only on an
        // explicit tick (tests).
        uint64_t jobTickMs = 0;
        // Keep what each request carried (requests()) for tests to read. Off in the daemon,
        // which then keeps no request data: documents carry passwords.
        bool recordRequests = false;
        // A device that restarts returns by itself after its settings.restartMs (the daemon);
        // otherwise only on the "restart.return" command (tests).
        bool timedRestarts = false;
    };
    static std::expected<std::shared_ptr<Simulator>, std::string> create(Options options);
    ~Simulator();

    std::shared_ptr<Session> connect(Session::Output output);
    void disconnect(const std::shared_ptr<Session>& session);
    void handleFrame(const std::shared_ptr<Session>& session, const platform::iokit::wire::Frame& frame);

    // Control commands (the `quiven-sim` commands, registry writes, DiskArbitration operations).
    nlohmann::json control(const nlohmann::json& request, Session* from = nullptr);
    nlohmann::json state();

    void requestStop();
    bool stopRequested();
    void waitForStop();
    // Unmounts the FUSE volumes and waits for them (call once nothing is served any more).
    void unmountVolumes();
    const std::string& root() const { return options_.root; }
    // What the device received, with the data sent (bounded; kept with recordRequests only).
    RequestLog& requests() { return requests_; }

private:
    explicit Simulator(Options options) : options_(std::move(options)) {}

    // Everything below runs with m_ held.
    void refreshLocked();
    void saveLocked();
    std::vector<ViewEntry> buildViewLocked(const std::string& hostid);
    std::vector<ViewDisk> buildDisksLocked(const std::string& hostid);
    void syncSessionLocked(Session& s, bool initial, nlohmann::json* snapshot);
    void syncMountsLocked();
    bool hostActiveLocked(const std::string& hostid) const;
    int bsdNumberLocked(const std::string& hostid, const std::string& nguid);
    void interestLocked(const Device& dev, std::optional<uint16_t> cntlid, uint32_t type, uint64_t arg);

    void handleHello(Session& s, const platform::iokit::wire::Frame& f);
    void handleCall(const std::shared_ptr<Session>& s, const platform::iokit::wire::Frame& f);
    void sendCompletion(const std::shared_ptr<Session>& s, uint64_t token, int32_t result, uint64_t cdw0,
                        uint64_t status, std::vector<uint8_t> data, std::optional<Injection> injection);

    // Control commands: one handler each, found by name in controlTable() (Control.cpp). A
    // name that ends in a dot takes every command of its family ("jobs." takes "jobs.tick").
    // A command that names a device is handed that device, looked up once before it runs.
    struct ControlCall {
        const std::string& op;
        const nlohmann::json& request;
        Session* from;
        Device* device;  // null unless the command takes a device
    };
    enum class ControlDevice { none, required, optional };  // optional: when the request names one
    struct ControlCommand {
        ControlDevice device;
        nlohmann::json (*handler)(Simulator& sim, const ControlCall& call);
    };
    static const std::map<std::string, ControlCommand, std::less<>>& controlTable();
    nlohmann::json controlLocked(const nlohmann::json& request, Session* from);
    nlohmann::json stopLocked();
    nlohmann::json releaseLocked();
    nlohmann::json sysctlLocked(const nlohmann::json& request, Session* from);
    // A client's user-client connections and its registry writes.
    nlohmann::json openLocked(const nlohmann::json& request, Session* from);
    nlohmann::json closeLocked(const nlohmann::json& request, Session* from);
    nlohmann::json setPropertyLocked(const nlohmann::json& request, Session* from);
    nlohmann::json hostAddLocked(const nlohmann::json& request, Session* from);
    nlohmann::json volumeBusyLocked(const nlohmann::json& request);
    // The commands on one device (DeviceCommands.cpp).
    nlohmann::json firmwareBootLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json labelPictureLocked(Device& dev);
    nlohmann::json trackerLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json ioLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json plugLocked(Device& dev, bool plugged);
    nlohmann::json powerCycleLocked(Device& dev);
    nlohmann::json connectLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json disconnectLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json portStateLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json attachLocked(Device& dev, const nlohmann::json& request, bool attach);
    // "inject" (InjectControl.cpp): one handler per injection type; `dev` is null when the
    // request names no device.
    nlohmann::json injectLocked(Device* dev, const nlohmann::json& request);
    nlohmann::json injectStallLocked(Device* dev, const nlohmann::json& request);
    nlohmann::json injectCompletionLocked(Device* dev, const nlohmann::json& request, const std::string& type);
    nlohmann::json injectDiskRefusalLocked(const nlohmann::json& request);
    nlohmann::json injectEventLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json injectJobEndingLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json injectPageLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json injectRefreshLocked(Device& dev, const nlohmann::json& request);
    nlohmann::json injectFaultLocked(Device& dev, const nlohmann::json& request);
    // DiskArbitration operations of a client (DiskArbitration.cpp).
    nlohmann::json daControlLocked(const std::string& op, const nlohmann::json& request, Session* from);
    // The disk tool (DiskTool.cpp): format of a whole container disk, a volume's icon; a
    // formatted container's new volume waits in formatted_ while a claim stands on its disk.
    nlohmann::json diskToolLocked(const std::string& op, const nlohmann::json& request, Session* from);
    bool claimStandsLocked(const std::string& nguid) const;
    void releaseFormattedLocked();
    nlohmann::json stateLocked();
    // Jobs: delivering their events (after scripted hosts answered), the clock, the controls.
    void deliverJobEventsLocked();
    void tickJobsLocked(uint64_t ms);
    void scheduleJobTick();
    nlohmann::json jobControlLocked(const std::string& op, const nlohmann::json& request);
    // Restarts (Restarts.cpp): the timers of restarting devices, a device's return, and the
    // "restart.return" command.
    void scheduleRestartsLocked();
    void returnRestartedLocked(Device& dev);
    nlohmann::json restartControlLocked(const nlohmann::json& request);
    // The driver-check scripts' answers ("kext.dfu", "kext.check") and their change ("kext.set").
    nlohmann::json kextScriptLocked(const std::string& op, const nlohmann::json& request, Session* from);
    // "thunderbolt": a host's Thunderbolt report; "cable": changes a device's cabling.
    nlohmann::json cablingControlLocked(const std::string& op, const nlohmann::json& request);
    std::string mountVolumeLocked(const std::string& hostid, const Namespace& ns, const Volume& v);
    // Mounts the volume whose files are in `content` at the first free name under Volumes:
    // through FUSE when `channel` names a container of this host and FUSE volumes are on, else
    // as a link. Returns the mount point, empty when none could be made.
    std::string mountAtLocked(const std::string& hostid, const std::string& content, const std::string& name,
                              const std::string& uuid, const Namespace* channel);
    // The install volumes the devices present (InstallVolumes.cpp): the disks a host sees, and
    // the mount of one device's volume on a host (its key goes into `present`).
    void addInstallDisksLocked(const std::string& hostid, std::vector<ViewDisk>& out);
    void syncInstallMountLocked(const std::string& hostid, const Device& d,
                                std::set<std::pair<std::string, std::string>>& present);
    // `inject panic`: a kernel panic report of this host (PanicReports.cpp).
    nlohmann::json injectPanicLocked(const nlohmann::json& request);
    void unmountVolumeLocked(const std::string& hostid, const std::string& uuid);
    static std::string uuidFromSeedFor(const std::string& nguid);
    // FUSE volumes: the mount of a volume of this host, and its channel's admin commands.
    bool mountFuseLocked(const Namespace& ns, const std::string& folder, const std::string& mountPoint);
    drel::AdminReply volumeAdmin(const std::string& fguid, const drel_sqe& sqe, std::span<uint8_t> data);

    Options options_;
    std::mutex m_;
    World world_;
    std::map<uint64_t, std::shared_ptr<Session>> sessions_;
    uint64_t nextSession_ = 1;
    uint64_t nextEntryId_ = 0x100000100;
    Injections injections_;
    // Completions a "hold" injection keeps back until the "release" command.
    std::vector<std::pair<std::weak_ptr<Session>, std::vector<uint8_t>>> held_;
    RequestLog requests_;
    LogPageCache pages_;
    std::unique_ptr<FuseVolumes> fuse_;  // null unless FUSE volumes are on
    // Host-side disk state, by (host id, container GUID or volume UUID).
    std::map<std::pair<std::string, std::string>, int> bsdNumbers_;
    std::map<std::string, int> nextBsd_;
    std::set<std::pair<std::string, std::string>> ejected_;
    std::set<std::pair<std::string, std::string>> userUnmounted_;
    std::map<std::pair<std::string, std::string>, std::string> mounts_;
    std::map<std::pair<std::string, std::string>, uint64_t> claims_;  // (host, bsd) -> session
    std::map<std::string, Volume> formatted_;  // container GUID -> its new volume, not yet shown
    std::map<std::string, nlohmann::json> overrides_;  // entry key -> properties written by clients
    platform::dispatch::Queue timers_{"com.quiven.sim.timers"};
    std::set<std::string> restartTimers_;  // devices whose return is scheduled
    bool stop_ = false;
    std::condition_variable stopCv_;
};

}  // namespace sim
