// Container hand-overs between the hosts of one device. The start document names the giving
// side (src) and the taking side (dst); which of them may start, and which steps follow, depend
// on the kind (see kindOf). Every step has a time limit:
//   notify  (the host that did not start it acknowledges) -> confirm (src confirms or declines;
//   only where the container is asked of its holder) -> eject (src lets the container go; the
//   device detaches it there; only where src gives it up) -> accept (dst takes it up; the device
//   attaches it there) -> done, status 0.
// Sharing keeps src attached and write-protects the container; an unshare lifts that once a
// single host holds it. A decline ends the job with 21, a kill from either side with 7, a step
// past its limit with 25; the container then stays (or goes back) where it was.
#include "sim/model/Jobs.h"

#include "sim/commands/Layouts.h"
#include "sim/model/Model.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>

namespace sim {

namespace {

using nlohmann::ordered_json;

constexpr uint16_t kSequenceError = nvme::status(0, 0x0C);
constexpr uint64_t kDefaultLimitMs = 90'000;

enum : uint8_t { kStart = 0, kNotify, kConfirm, kDecline, kEject, kAccept, kKill, kBusy };

// What a kind of hand-over does: who starts it, whether src is asked, whether src lets go, and
// whether the container ends up shared read-only.
struct Kind {
    bool srcStarts, confirm, eject, shares;
};

std::optional<Kind> kindOf(const std::string& t)
{
    struct Named {
        const char* name;
        Kind kind;
    };
    static constexpr Named kKinds[] = {
        {"push", {true, false, true, false}},    {"pull", {false, true, true, false}},
        {"share", {true, false, false, true}},   {"request", {false, true, false, true}},
        {"unshare", {false, true, true, false}}, {"take", {false, false, true, false}},
    };
    for (const Named& k : kKinds)
        if (t == k.name)
            return k.kind;
    return std::nullopt;
}

Kind kindOf(const HandoffJob& h)
{
    return kindOf(h.arg.value("type", "")).value_or(Kind{true, false, true, false});
}

// Shares of one container run beside each other and beside the one hand-over that waits for its
// holder's answer (which may answer by sharing with every host); any other overlap conflicts.
bool overlapAllowed(const std::string& newType, const HandoffJob& running)
{
    if (newType != "share")
        return false;
    return running.arg.value("type", "") == "share" || running.step == HandoffStep::Confirm;
}

// "90s", "500ms", "250us": digits and a unit. nullopt for anything else.
std::optional<uint64_t> limitMs(const std::string& text)
{
    size_t n = 0;
    while (n < text.size() && n < 12 && std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    if (n == 0)
        return std::nullopt;
    uint64_t v = std::stoull(text.substr(0, n));
    std::string unit = text.substr(n);
    if (unit == "s")
        return v * 1000;
    if (unit == "ms")
        return v;
    if (unit == "us")
        return std::max<uint64_t>(v / 1000, 1);
    return std::nullopt;
}

std::optional<uint16_t> cntlidOf(const ordered_json& host)
{
    auto it = host.find("cntlid");
    if (!host.is_object() || it == host.end() || !it->is_number_integer())
        return std::nullopt;
    int64_t v = it->get<int64_t>();
    if (v <= 0 || v > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

}  // namespace

void Jobs::enterStep(DeviceJob& j, HandoffStep step)
{
    HandoffJob& h = j.handoff;
    h.step = step;
    h.deadline = now_ + h.limitMs;
    ++j.gen;
    uint16_t other = h.starter == h.srcCntlid ? h.dstCntlid : h.srcCntlid;
    switch (step) {
    case HandoffStep::Notify: post(other, DRIVER_AER_HANDOFF_NOTIFY, j.log); break;
    case HandoffStep::Confirm: post(h.srcCntlid, DRIVER_AER_HANDOFF_CONFIRM, j.log); break;
    case HandoffStep::Eject: post(h.srcCntlid, DRIVER_AER_HANDOFF_EJECT, j.log); break;
    case HandoffStep::Accept: post(h.dstCntlid, DRIVER_AER_HANDOFF_ACCEPT, j.log); break;
    case HandoffStep::Done: break;
    }
    post(std::nullopt, DRIVER_AER_JOB_UPDATE, DRIVER_LID_JOB);
}

uint16_t Jobs::handoffStart(Device& dev, const Controller& from, uint32_t nsid, const ordered_json& doc,
                            uint32_t* cdw0)
{
    Namespace* ns = dev.ns(nsid);
    if (!ns)
        return nvme::kInvalidNamespace;
    auto arg = doc.find("arg");
    if (arg == doc.end() || !arg->is_object() || !arg->contains("type") || !(*arg)["type"].is_string())
        return nvme::kInvalidField;
    const std::string type = (*arg)["type"].get<std::string>();
    auto kind = kindOf(type);
    auto src = cntlidOf(doc.value("src", ordered_json::object()));
    auto dst = cntlidOf(doc.value("dst", ordered_json::object()));
    const Controller* s = src ? dev.controller(*src) : nullptr;
    const Controller* d = dst ? dev.controller(*dst) : nullptr;
    // A share may name its own source among its targets (sharing with every host); any other
    // kind needs two hosts. Only the side the kind names may start it.
    if (!kind || !s || !d || (s->hostid == d->hostid && type != "share") ||
        from.cntlid != (kind->srcStarts ? s->cntlid : d->cntlid))
        return nvme::kInvalidField;
    uint64_t limit = kDefaultLimitMs;
    std::string limitText = "90s";
    if (auto t = arg->find("time"); t != arg->end()) {
        auto ms = t->is_string() ? limitMs(t->get<std::string>()) : std::nullopt;
        if (!ms)
            return nvme::kInvalidField;
        limit = *ms;
        limitText = t->get<std::string>();
    }
    if (!ns->attached.count(s->hostid))
        return nvme::kNsNotAttached;
    uint8_t log = static_cast<uint8_t>(DRIVER_LID_HANDOFF_FIRST + next_ % 16);
    for (const auto& [id, j] : jobs_)
        if (!j.finished() && j.name == "handoff" &&
            (j.log == log || (j.handoff.nsid == nsid && !overlapAllowed(type, j.handoff))))
            return nvme::kConflictingJob;

    DeviceJob& j = add("handoff", type);
    j.state = "JS_BUSY";
    j.log = log;
    HandoffJob& h = j.handoff;
    h.arg = *arg;
    h.arg["nsid"] = nsid;
    h.arg["time"] = limitText;
    h.src = doc["src"];
    h.dst = doc["dst"];
    h.src["hostid"] = s->hostid;
    h.dst["hostid"] = d->hostid;
    for (auto* side : {&h.src, &h.dst})
        if (!side->contains("hostname"))
            (*side)["hostname"] = "";
    h.srcCntlid = s->cntlid;
    h.dstCntlid = d->cntlid;
    h.srcHost = s->hostid;
    h.dstHost = d->hostid;
    h.starter = from.cntlid;
    h.nsid = nsid;
    h.limitMs = limit;
    h.limitText = limitText;
    enterStep(j, HandoffStep::Notify);
    *cdw0 = j.jobid;
    return nvme::kSuccess;
}

void Jobs::endHandoff(Device& dev, DeviceJob& j, int sc)
{
    HandoffJob& h = j.handoff;
    Namespace* ns = dev.ns(h.nsid);
    // A hand-over that fails after the giving host let the container go gives it back.
    if (sc != 0 && ns && h.step == HandoffStep::Accept && !ns->attached.count(h.dstHost))
        ns->attached.insert(h.srcHost);
    if (sc != 0)
        h.endSc = sc;
    h.step = HandoffStep::Done;
    finish(j, sc);
}

uint16_t Jobs::handoff(Device& dev, const Controller& from, uint8_t subop, uint32_t id, const ordered_json& doc,
                       uint32_t* cdw0)
{
    if (subop == kStart)
        return handoffStart(dev, from, id, doc, cdw0);
    if (subop > kBusy)
        return nvme::kInvalidField;
    auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second.name != "handoff" || it->second.finished())
        return nvme::kInvalidJob;
    DeviceJob& j = it->second;
    HandoffJob& h = j.handoff;
    if (from.cntlid != h.srcCntlid && from.cntlid != h.dstCntlid)
        return nvme::kInvalidField;
    *cdw0 = j.jobid;
    uint16_t other = h.starter == h.srcCntlid ? h.dstCntlid : h.srcCntlid;
    Namespace* ns = dev.ns(h.nsid);
    auto expect = [&](HandoffStep step, uint16_t who) { return h.step == step && from.cntlid == who; };
    const Kind kind = kindOf(h);
    const HandoffStep afterConfirm = kind.eject ? HandoffStep::Eject : HandoffStep::Accept;
    switch (subop) {
    case kNotify:
        if (!expect(HandoffStep::Notify, other))
            return kSequenceError;
        enterStep(j, kind.confirm ? HandoffStep::Confirm : afterConfirm);
        return nvme::kSuccess;
    case kConfirm:
    case kDecline:
        if (!expect(HandoffStep::Confirm, h.srcCntlid))
            return kSequenceError;
        if (subop == kDecline)
            endHandoff(dev, j, kJobDenied);
        else
            enterStep(j, afterConfirm);
        return nvme::kSuccess;
    case kEject:
        if (!expect(HandoffStep::Eject, h.srcCntlid))
            return kSequenceError;
        if (ns) {
            ns->attached.erase(h.srcHost);
            ns->unpublished.erase(h.srcHost);
            ns->unlocked.erase(h.srcHost);
        }
        enterStep(j, HandoffStep::Accept);
        return nvme::kSuccess;
    case kAccept:
        if (!expect(HandoffStep::Accept, h.dstCntlid))
            return kSequenceError;
        if (ns) {
            ns->attached.insert(h.dstHost);
            if (kind.shares)
                ns->settings.writeProtected = true;
            else if (h.arg.value("type", "") == "unshare" && ns->attached.size() == 1)
                ns->settings.writeProtected = false;
        }
        endHandoff(dev, j, 0);
        return nvme::kSuccess;
    case kKill:
        endHandoff(dev, j, kJobCanceled);
        return nvme::kSuccess;
    case kBusy:
        h.deadline = now_ + h.limitMs;
        return nvme::kSuccess;
    }
    return nvme::kInvalidField;
}

PageJson Jobs::handoffLog(uint8_t lid) const
{
    const DeviceJob* found = nullptr;
    for (const auto& [id, j] : jobs_)
        if (j.name == "handoff" && j.log == lid && (!found || !j.finished()))
            found = &j;
    if (!found)
        return nullptr;
    const HandoffJob& h = found->handoff;
    // The start document as the host sent it, completed by the device, in the log record's order.
    const auto side = [](const nlohmann::ordered_json& s) { return inRecordOrder(s, {"cntlid", "hostid", "hostname"}); };
    return {{"arg", inRecordOrder(h.arg, {"type", "nsid", "time", "api"})}, {"src", side(h.src)}, {"dst", side(h.dst)},
            {"fsm", static_cast<int>(h.step)}, {"job", found->jobid}, {"log", found->log}};
}

std::vector<JobEvent> Jobs::drain(Device& dev, bool* changed)
{
    std::vector<JobEvent> out;
    for (int round = 0; round < 64 && !outbox_.empty(); ++round) {
        std::vector<JobEvent> batch;
        batch.swap(outbox_);
        for (const JobEvent& e : batch) {
            const Controller* c = e.cntlid ? dev.controller(*e.cntlid) : nullptr;
            auto script = c ? scripts_.find(c->hostid) : scripts_.end();
            if (script == scripts_.end()) {
                out.push_back(e);
                continue;
            }
            const std::string& answer = script->second;
            if (answer == "ignore")
                continue;
            const DeviceJob* j = nullptr;
            for (const auto& [id, job] : jobs_)
                if (job.name == "handoff" && job.log == e.lid && !job.finished())
                    j = &job;
            if (!j)
                continue;
            uint8_t op = e.code == DRIVER_AER_HANDOFF_NOTIFY ? kNotify
                       : e.code == DRIVER_AER_HANDOFF_EJECT ? kEject
                       : e.code == DRIVER_AER_HANDOFF_ACCEPT ? kAccept
                       : answer == "decline" ? kDecline : answer == "kill" ? kKill : kConfirm;
            uint32_t cdw0 = 0;
            if (handoff(dev, *c, op, j->jobid, ordered_json::object(), &cdw0) == nvme::kSuccess && changed)
                *changed = true;
        }
    }
    return out;
}

}  // namespace sim
