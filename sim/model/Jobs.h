// The device's jobs: scrubs, firmware and recovery-firmware jobs, and container hand-overs
// between two hosts. Time is the engine's own clock in milliseconds, moved on by advance() (a
// test's explicit tick, or the daemon's timer), so nothing here sleeps. Events the device owes
// its hosts collect in an outbox that the driver side delivers; hosts with a script (a stand-in
// second host) answer their hand-over events inside the engine.
#pragma once

#include "sim/model/Job.h"

#include <nlohmann/json.hpp>

#include "sim/model/RecordOrder.h"

#include "driver/wire.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct Device;
struct Controller;

// A job's event for the hosts: to one controller, or to every controller of the device.
struct JobEvent {
    std::optional<uint16_t> cntlid;
    uint16_t code = 0;  // asynchronous event type x 256 + information
    uint8_t lid = 0;    // page the event names
};

// The interest message's argument: the event laid out as dword 0 of an Asynchronous Event
// Request's completion.
inline uint64_t aerArgument(const JobEvent& e) { return driver_aer_dword0(e.code, e.lid); }

// Job end statuses (status codes of type 0) and the device's own job statuses (type 7).
inline constexpr int kJobCanceled = 7, kJobDenied = 21, kJobTimeout = 25;

// Steps of a hand-over, as the job log's "fsm" reports them.
enum class HandoffStep : int { Notify = 1, Confirm = 2, Eject = 3, Accept = 4, Done = 5 };

struct HandoffJob {
    nlohmann::ordered_json arg, src, dst;  // the start document, completed by the device
    uint16_t srcCntlid = 0, dstCntlid = 0, starter = 0;
    std::string srcHost, dstHost;
    uint32_t nsid = 0;
    HandoffStep step = HandoffStep::Notify;
    uint64_t limitMs = 0;     // time limit of each step
    std::string limitText;    // as the job log reports it
    uint64_t deadline = 0;    // engine time at which the current step times out
    std::optional<int> endSc;  // status code of type 0 that ended it with an error
};

struct DeviceJob {
    uint32_t jobid = 0;
    std::string name;  // "scrub", "fu", "backup-dfu", "restore-dfu", "handoff"
    std::string args;
    std::string state = "JS_INIT";
    std::optional<int64_t> stat;
    int64_t kill = 0;
    int64_t gen = 0;
    int64_t log = -1;  // page id of the job's own log; -1: none
    uint64_t start = 0;  // engine time
    std::optional<uint64_t> done;
    int64_t startWallMs = 0;  // the same as wall-clock times, for the page
    std::optional<int64_t> doneWallMs;
    // A job the scenario or the saved state gave: its details as given; only a scrub moves on.
    bool seeded = false;
    nlohmann::json seedInfo;
    // Scrub: bytes to cover and still to do, what it does; other timed jobs: work left.
    uint64_t live = 0, todo = 0;
    std::string scrubType;
    int ssds = 0;
    uint64_t workLeftMs = 0;
    std::optional<int64_t> endStat;  // armed: the status it ends with
    int lastDecile = 0;
    HandoffJob handoff;
    bool finished() const { return done.has_value(); }
};

class Jobs {
public:
    // JOB_EXEC: starts the job the text names ("scrub [refresh|restripe|resilver]", "fu",
    // "backup-dfu", "restore-dfu"). Returns an NVMe status; *jobid is the new job's id.
    uint16_t exec(Device& dev, const std::string& text, uint32_t* jobid);
    // JOB_KILL: mode 2 suspends, 3 resumes, any other nonzero mode stops the job (status 7).
    uint16_t kill(Device& dev, uint32_t jobid, uint32_t mode);
    // HANDOFF sub-operation from a controller: 0 starts (id = namespace id, *cdw0 the job id),
    // 1-7 act on the job of that id. doc is the document the request carried.
    uint16_t handoff(Device& dev, const Controller& from, uint8_t subop, uint32_t id,
                     const nlohmann::ordered_json& doc, uint32_t* cdw0);
    // Arms the end of the next job of that name: it ends with `stat` instead of its own, or
    // (lost) it is accepted with a job id and never listed nor run.
    void armEnding(const std::string& name, std::optional<int64_t> stat, bool lost);
    // Moves the clock on: progress, time limits, ends. True when the model changed.
    bool advance(Device& dev, uint64_t ms);

    // Jobs of the scenario or of the saved state, and the records to save.
    void seed(const Job& record);
    std::vector<Job> records() const;
    size_t size() const { return jobs_.size(); }

    // The job page and a hand-over's job log (null when the page names no job).
    PageJson page() const;
    PageJson handoffLog(uint8_t lid) const;

    // A stand-in host's answer to confirm events: "confirm", "decline", "kill" or "ignore"
    // (it then also leaves notify, eject and accept unanswered); "" removes the script.
    void script(const std::string& hostid, const std::string& answer);
    // Runs scripted answers and returns the events for the real hosts. True in *changed when
    // an answer changed the model.
    std::vector<JobEvent> drain(Device& dev, bool* changed);

    // Queues an event of the device for its hosts (delivered with the job events).
    void post(std::optional<uint16_t> cntlid, uint16_t code, uint8_t lid) { outbox_.push_back({cntlid, code, lid}); }
    // Queues an event that reaches the hosts before the change of the command that raised it
    // shows in their registry (a pool close before the containers go), and takes them out.
    void postBeforeChange(uint16_t cntlid, uint16_t code, uint8_t lid) { early_.push_back({cntlid, code, lid}); }
    std::vector<JobEvent> takeBeforeChange() { return std::exchange(early_, {}); }

    uint64_t now() const { return now_; }
    const DeviceJob* job(uint32_t jobid) const;

private:
    DeviceJob& add(const std::string& name, const std::string& args);
    void finish(DeviceJob& j, int64_t stat);
    // What a recovery-firmware job that succeeded does to the device; true when it changed it.
    static bool endRecoveryJob(Device& dev, const std::string& name);
    void enterStep(DeviceJob& j, HandoffStep step);
    uint16_t handoffStart(Device& dev, const Controller& from, uint32_t nsid, const nlohmann::ordered_json& doc,
                          uint32_t* cdw0);
    void endHandoff(Device& dev, DeviceJob& j, int sc);

    uint64_t now_ = 0;
    uint32_t next_ = 1;
    std::map<uint32_t, DeviceJob> jobs_;
    std::vector<JobEvent> outbox_;
    std::vector<JobEvent> early_;
    std::map<std::string, std::string> scripts_;
    struct Ending {
        std::optional<int64_t> stat;
        bool lost = false;
    };
    std::map<std::string, Ending> endings_;  // by job name, for its next start
    int64_t wallMs() const;
    PageJson infoOf(const DeviceJob& j) const;
    // Wall-clock time of engine time 0, for the page's dates.
    int64_t epochMs_ = 0;
};

}  // namespace sim
