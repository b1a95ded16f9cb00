// Jobs other than hand-overs, the clock, the job page and the event outbox.
#include "sim/model/Jobs.h"

#include "sim/commands/Layouts.h"
#include "sim/model/Model.h"

#include <chrono>
#include <algorithm>
#include <ctime>
#include <fmt/format.h>

namespace sim {

namespace {

using nlohmann::json;

// In kill, mode 0 is refused and a mode other than these two cancels the job.
constexpr uint32_t kModeSuspend = 2, kModeResume = 3;

// Engine time a whole scrub takes, whatever its size; the other timed jobs' lengths.
constexpr uint64_t kScrubMs = 60'000;
// Engine milliseconds for the jobs that are not scrubs: 5 seconds for "fu", 10 for both
// recovery-firmware jobs.
uint64_t workMs(const std::string& name)
{
    return name == "fu" ? 5'000 : 10'000;
}

// Whole seconds in UTC; the division drops the rest, so 1,500 gives "1970-01-01T00:00:01Z".
std::string isoTime(int64_t ms)
{
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The floor of 1 GiB keeps the total above zero for a device without namespaces, since advance
// divides by it.
uint64_t liveBytes(const Device& dev)
{
    uint64_t total = 0;
    for (const auto& n : dev.namespaces)
        total += n.blocks * dev.blockSize(n);
    return std::max<uint64_t>(total, uint64_t{1} << 30);
}

}  // namespace

const DeviceJob* Jobs::job(uint32_t jobid) const
{
    auto it = jobs_.find(jobid);
    return it == jobs_.end() ? nullptr : &it->second;
}

// epochMs_ is the wall-clock time at engine time 0, so job times follow the engine clock once it
// is set.
int64_t Jobs::wallMs() const
{
    return epochMs_ + static_cast<int64_t>(now_);
}

DeviceJob& Jobs::add(const std::string& name, const std::string& args)
{
    // Fixed once, at the first job added. With the system clock at 1,000,000 and now_ at 400 it
    // becomes 999,600, and wallMs gives 1,000,000 again.
    if (epochMs_ == 0)
        epochMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count() - static_cast<int64_t>(now_);
    DeviceJob& j = jobs_[next_];
    j.jobid = next_++;
    j.name = name;
    j.args = args;
    j.start = now_;
    j.startWallMs = wallMs();
    j.gen = 1;
    post(std::nullopt, DRIVER_AER_JOB_START, DRIVER_LID_JOB);
    return j;
}

void Jobs::finish(DeviceJob& j, int64_t stat)
{
    j.state = "JS_FINI";
    j.stat = stat;
    j.done = now_;
    // While epochMs_ is still zero, as it can be when only seeded jobs exist, wallMs would give a
    // date near 1970, so the start time is used.
    j.doneWallMs = epochMs_ ? wallMs() : j.startWallMs;
    ++j.gen;
    post(std::nullopt, DRIVER_AER_JOB_DONE, DRIVER_LID_JOB);
}

// Every refusal comes before the armed ending is taken, so a refused command leaves that ending
// for the next one.
uint16_t Jobs::exec(Device& dev, const std::string& text, uint32_t* jobid)
{
    // Splits at the first space: "scrub restripe" gives "scrub" and "restripe". Without a space,
    // substr takes the whole text and args stays empty.
    std::string name = text.substr(0, text.find(' '));
    std::string args = name.size() < text.size() ? text.substr(name.size() + 1) : "";
    if (name != "scrub" && name != "fu" && name != "backup-dfu" && name != "restore-dfu")
        return nvme::kInvalidJob;
    std::string type = args.empty() ? "refresh" : args;
    if (name == "scrub" && type != "refresh" && type != "restripe" && type != "resilver")
        return nvme::kInvalidField;
    // The recovery firmware (slot 0) restores the running firmware and cannot back itself up.
    if ((name == "backup-dfu" && dev.slot == 0) || (name == "restore-dfu" && dev.slot != 0))
        return nvme::kInvalidJob;
    // Only a job of the same name conflicts; different kinds may run side by side.
    for (const auto& [id, j] : jobs_)
        if (!j.finished() && j.name == name)
            return nvme::kConflictingJob;
    std::optional<Ending> ending;
    if (auto it = endings_.find(name); it != endings_.end()) {
        ending = it->second;
        endings_.erase(it);
    }
    // A lost job uses up an id and reports success, but gets no entry in jobs_ and posts no start
    // event.
    if (ending && ending->lost) {
        *jobid = next_++;
        return nvme::kSuccess;
    }
    DeviceJob& j = add(name, args);
    if (ending)
        j.endStat = ending->stat;
    if (name == "scrub") {
        j.live = j.todo = liveBytes(dev);
        j.scrubType = type;
        j.ssds = std::max(1, dev.ssds);
    } else {
        j.workLeftMs = workMs(name);
    }
    *jobid = j.jobid;
    return nvme::kSuccess;
}

// Holds one ending per name: arming again replaces the earlier one, and the next accepted exec of
// that name consumes it.
void Jobs::armEnding(const std::string& name, std::optional<int64_t> stat, bool lost)
{
    endings_[name] = Ending{stat, lost};
}

// Called by advance only after exit status 0. True means the device itself changed, which advance
// passes on to its caller.
bool Jobs::endRecoveryJob(Device& dev, const std::string& name)
{
    // A backup copies the running firmware into the recovery firmware; a restore makes the
    // recovery firmware the running one and restarts the device on it (slot 1).
    if (name == "backup-dfu") {
        dev.recoveryVersion = dev.version;
        dev.recoveryFr = dev.fr;
        return true;
    }
    if (name == "restore-dfu") {
        dev.version = dev.recoveryVersion;
        dev.fr = dev.recoveryFr;
        dev.slot = 1;
        dev.restarting = Device::RestartKind::firmware;
        dev.plugged = false;
        return true;
    }
    return false;
}

uint16_t Jobs::kill(Device& dev, uint32_t jobid, uint32_t mode)
{
    auto it = jobs_.find(jobid);
    if (it == jobs_.end() || it->second.finished())
        return nvme::kInvalidJob;
    DeviceJob& j = it->second;
    if (mode == 0)
        return nvme::kInvalidField;
    if (mode == kModeSuspend || mode == kModeResume) {
        if (j.name == "handoff")
            return nvme::kInvalidField;
        bool idle = j.state == "JS_IDLE";
        // Suspending an idle job compares true with true, and resuming a busy one false with
        // false; both are refused.
        if ((mode == kModeSuspend) == idle)
            return nvme::kInvalidField;  // already in the state asked for
        j.state = mode == kModeSuspend ? "JS_IDLE" : "JS_BUSY";
        ++j.gen;
        post(std::nullopt, DRIVER_AER_JOB_UPDATE, DRIVER_LID_JOB);
        return nvme::kSuccess;
    }
    // Set before the job ends, so the finished record shows which mode stopped it.
    j.kill = mode;
    if (j.name == "handoff")
        endHandoff(dev, j, kJobCanceled);
    else
        finish(j, kJobCanceled);
    return nvme::kSuccess;
}

// Returns true when a hand-over timed out or a recovery job altered the device; scrub progress and
// plain job ends do not count.
bool Jobs::advance(Device& dev, uint64_t ms)
{
    bool changed = false;
    now_ += ms;
    for (auto& [id, j] : jobs_) {
        // A seeded record carries no remaining work time or hand-over deadline, so of the seeded
        // jobs only scrubs, whose info holds their progress, move on.
        if (j.finished() || (j.seeded && j.name != "scrub"))
            continue;
        if (j.name == "handoff") {
            // Checked before the zero-tick test below, so a deadline already reached takes effect
            // even when ms is 0.
            if (now_ >= j.handoff.deadline) {
                endHandoff(dev, j, kJobTimeout);
                changed = true;
            }
            continue;
        }
        if (j.state == "JS_IDLE" || ms == 0)
            continue;
        if (j.state == "JS_INIT") {
            j.state = "JS_BUSY";
            ++j.gen;
            post(std::nullopt, DRIVER_AER_JOB_UPDATE, DRIVER_LID_JOB);
            continue;  // work starts with the next tick
        }
        if (j.name == "scrub") {
            // The product can exceed 64 bits, hence long double. With live at 60,000,000 and a
            // 1,000 ms tick the step is 1,000,000, so sixty such ticks finish the scrub.
            uint64_t step = static_cast<uint64_t>(static_cast<long double>(j.live) * ms / kScrubMs);
            // At least one byte goes per tick, so a small scrub still ends; the outer min stops
            // the unsigned value wrapping below zero.
            j.todo -= std::min(j.todo, std::max<uint64_t>(step, 1));
            int decile = static_cast<int>((j.live - j.todo) * 10 / j.live);
            if (j.todo == 0) {
                finish(j, 0);
            } else if (decile != j.lastDecile) {
                j.lastDecile = decile;
                ++j.gen;
                post(std::nullopt, DRIVER_AER_JOB_UPDATE, DRIVER_LID_JOB);
            }
        } else {
            j.workLeftMs -= std::min(j.workLeftMs, ms);
            if (j.workLeftMs == 0) {
                finish(j, j.endStat.value_or(0));
                // A non-zero armed status leaves the device as it was. The call stands left of the
                // || so that it runs even when changed is already true.
                if (*j.stat == 0)
                    changed = endRecoveryJob(dev, j.name) || changed;
            }
        }
    }
    return changed;
}

PageJson Jobs::infoOf(const DeviceJob& j) const
{
    if (j.name == "scrub") {
        PageJson devices = PageJson::object();
        if (j.seedInfo.is_object() && j.seedInfo.contains("devices")) {
            devices = j.seedInfo["devices"];
        } else {
            // A resilver rebuilds onto the last SSD (the spare); other scrubs work on every SSD.
            for (int i = 0; i < j.ssds; ++i)
                devices[fmt::format("SSD{}", i + 1)] =
                    j.scrubType != "resilver" ? j.scrubType : i + 1 == j.ssds ? "resilver" : "none";
        }
        return {{"live", j.live}, {"todo", j.todo}, {"type", j.scrubType}, {"devices", devices}};
    }
    if (j.seeded)
        return inRecordOrder(j.seedInfo, {"name", "desc", "ioe_sct", "ioe_sc", "msg"});
    if (j.name == "fu")
        return {{"msg", j.finished() ? "firmware update finished" : "firmware update running"}};
    if (j.name == "handoff") {
        const HandoffJob& h = j.handoff;
        PageJson info = {{"name", h.arg.value("type", "")},
                         {"desc", fmt::format("container {} from {} to {}", h.nsid, h.srcHost, h.dstHost)}};
        if (h.endSc) {
            info["ioe_sct"] = 0;
            info["ioe_sc"] = *h.endSc;
        }
        return info;
    }
    return nullptr;
}

// Keyed by job id as text. Members without a value are left out, and a negative log means the job
// has none.
PageJson Jobs::page() const
{
    // Each job's members in the order of the page's record.
    PageJson page = PageJson::object();
    for (const auto& [id, j] : jobs_) {
        PageJson e = {{"jobid", j.jobid}};
        if (j.stat)
            e["stat"] = *j.stat;
        e["state"] = j.state;
        e["kill"] = j.kill;
        e["name"] = j.name;
        e["args"] = j.args;
        if (PageJson info = infoOf(j); !info.is_null())
            e["info"] = std::move(info);
        if (j.log >= 0)
            e["log"] = j.log;
        e["gen"] = j.gen;
        e["start"] = isoTime(j.startWallMs);
        if (j.doneWallMs)
            e["done"] = isoTime(*j.doneWallMs);
        page[std::to_string(id)] = std::move(e);
    }
    return page;
}

void Jobs::seed(const Job& r)
{
    DeviceJob j;
    j.jobid = static_cast<uint32_t>(r.jobid);
    j.name = r.name;
    j.args = r.args;
    j.state = r.state;
    j.stat = r.stat;
    j.kill = r.kill;
    j.gen = r.gen;
    j.log = r.log.value_or(-1);
    j.startWallMs = r.start * 1000;
    if (r.done) {
        // The record has only the wall-clock end, so the engine time of loading stands in for the
        // engine end time.
        j.done = now_;
        j.doneWallMs = *r.done * 1000;
    }
    j.seeded = true;
    j.seedInfo = r.info;
    if (j.name == "scrub" && r.info.is_object()) {
        j.live = r.info.value("live", uint64_t{0});
        j.todo = std::min(j.live, r.info.value("todo", uint64_t{0}));
        j.scrubType = r.info.value("type", "refresh");
        // Avoids a division by zero in advance; the single byte lets the scrub finish at its next
        // working tick.
        if (j.live == 0 && !j.finished())
            j.live = j.todo = 1;
    }
    // Keeps new ids above every seeded one, so add cannot overwrite a loaded job.
    next_ = std::max(next_, j.jobid + 1);
    jobs_[j.jobid] = std::move(j);
}

// The reverse of seed: milliseconds are cut to whole seconds, and info is taken as it stands now,
// so a scrub's progress is kept.
std::vector<Job> Jobs::records() const
{
    std::vector<Job> out;
    for (const auto& [id, j] : jobs_) {
        Job r;
        r.jobid = j.jobid;
        r.name = j.name;
        r.state = j.state;
        r.stat = j.stat;
        r.kill = j.kill;
        r.args = j.args;
        r.info = infoOf(j);
        if (j.log >= 0)
            r.log = j.log;
        r.gen = j.gen;
        r.start = j.startWallMs / 1000;
        if (j.doneWallMs)
            r.done = *j.doneWallMs / 1000;
        out.push_back(std::move(r));
    }
    return out;
}

// One answer per host; a new one replaces the old, and an empty one removes the entry.
void Jobs::script(const std::string& hostid, const std::string& answer)
{
    if (answer.empty())
        scripts_.erase(hostid);
    else
        scripts_[hostid] = answer;
}

}  // namespace sim
