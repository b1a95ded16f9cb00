// "inject": the faults a test arms in the stand-in, one handler per injection type. Completion
// faults, stalls and DiskArbitration refusals may name a device; events, job endings, pages,
// refreshes and device faults need one.
#include "sim/server/Simulator.h"

#include "sim/model/DeviceFaults.h"
#include "sim/server/ControlReply.h"

#include "driver/wire.h"
#include "platform/iokit/user_client_request.h"
#include "platform/oslog/Immortal.h"

#include <set>

namespace sim {

using nlohmann::json;
using control::error;
using control::number;

namespace {

// A request without a cntlid yields nullopt, which events, refreshes and faults hand on to
// interestLocked as it is, so "no controller named" stays distinct from controller 0.
std::optional<uint16_t> cntlidOf(const json& req)
{
    if (auto v = number(req, "cntlid"))
        return static_cast<uint16_t>(*v);
    return std::nullopt;
}

}  // namespace

// Looks the type up once and then decides in two steps whether the handler may run: types that can
// do without a device run at once, even with dev null, and the others run only after the null
// check. A new injection needs a row in the table and a handler; its flag must be true if the row
// dereferences the device pointer.
json Simulator::injectLocked(Device* dev, const json& req)
{
    using C = const std::string&;
    // The flag and the handler belong together: a row with device set to true may write *d,
    // because injectLocked refuses a null device before it calls such a handler.
    struct Type {
        bool device;  // the injection needs a device
        json (*handler)(Simulator& s, Device* dev, const json& req, const std::string& type);
    };
    using Types = std::map<std::string, Type, std::less<>>;
    // Built on the first call and shared by later ones. The lambdas capture nothing, so that they
    // convert to plain function pointers, and therefore get the simulator as an argument. Five
    // completion types share one handler, which is why the type is passed along as the last
    // argument.
    static const platform::oslog::Immortal<Types> types(Types{
        {"panic", {false, [](Simulator& s, Device*, const json& r, C) { return s.injectPanicLocked(r); }}},
        {"stall", {false, [](Simulator& s, Device* d, const json& r, C) { return s.injectStallLocked(d, r); }}},
        {"fail", {false, [](Simulator& s, Device* d, const json& r, C t) { return s.injectCompletionLocked(d, r, t); }}},
        {"delay", {false, [](Simulator& s, Device* d, const json& r, C t) { return s.injectCompletionLocked(d, r, t); }}},
        {"hang", {false, [](Simulator& s, Device* d, const json& r, C t) { return s.injectCompletionLocked(d, r, t); }}},
        {"hold", {false, [](Simulator& s, Device* d, const json& r, C t) { return s.injectCompletionLocked(d, r, t); }}},
        {"reject", {false, [](Simulator& s, Device* d, const json& r, C t) { return s.injectCompletionLocked(d, r, t); }}},
        {"da", {false, [](Simulator& s, Device*, const json& r, C) { return s.injectDiskRefusalLocked(r); }}},
        {"event", {true, [](Simulator& s, Device* d, const json& r, C) { return s.injectEventLocked(*d, r); }}},
        {"job", {true, [](Simulator& s, Device* d, const json& r, C) { return s.injectJobEndingLocked(*d, r); }}},
        {"page", {true, [](Simulator& s, Device* d, const json& r, C) { return s.injectPageLocked(*d, r); }}},
        {"refresh", {true, [](Simulator& s, Device* d, const json& r, C) { return s.injectRefreshLocked(*d, r); }}},
        {"fault", {true, [](Simulator& s, Device* d, const json& r, C) { return s.injectFaultLocked(*d, r); }}},
    });
    const std::string type = req.value("type", "");
    auto it = types->find(type);
    // This test has to come before the null check below, or a stall or failure meant for whichever
    // device calls next would be refused for lack of a device.
    if (it != types->end() && !it->second.device)
        return it->second.handler(*this, dev, req, type);
    // What is left is a type that needs a device or one that is not in the table. Without a device
    // both get this answer, so a misspelt type is reported as unknown only when a device was
    // given.
    if (!dev)
        return error("EINVAL", "this injection needs a device");
    if (it == types->end())
        return error("EINVAL", "unknown injection: " + type);
    return it->second.handler(*this, dev, req, type);
}

// Arms one stall for the reset call, to be collected by takeCallStall. A request that leaves the
// selector out counts as selector 0 and is refused like a wrong one.
json Simulator::injectStallLocked(Device* dev, const json& req)
{
    // Only a reset can stall, and it names its selector.
    if (number(req, "selector").value_or(0) != UC_METHOD_NSSR)
        return error("EINVAL", "stall needs --selector 8");
    Injection i;
    i.action = Injection::Action::Stall;
    i.selector = UC_METHOD_NSSR;
    // Without a device the fguid stays empty, and the first device to make the call uses the
    // injection up.
    if (dev)
        i.fguid = dev->fguid;
    injections_.add(i);
    return {{"result", 0}};
}

// Translates one request into one Injection for any of the five completion types. The entry is
// added only at the very end, so a request refused halfway arms nothing. Criteria that are left
// out stay unset and match every value in Injections::take.
json Simulator::injectCompletionLocked(Device* dev, const json& req, const std::string& type)
{
    Injection i;
    // Reject is what remains after the four comparisons; the table in injectLocked sends only
    // "reject" besides them. A further completion type needs a branch here, or it would be armed
    // as a rejection.
    i.action = type == "fail" ? Injection::Action::Fail
             : type == "delay" ? Injection::Action::Delay
             : type == "hang" ? Injection::Action::Hang
             : type == "hold" ? Injection::Action::Hold : Injection::Action::Reject;
    if (auto v = number(req, "selector"))
        i.selector = static_cast<uint32_t>(*v);
    // An opcode exists only for admin commands, so it sets the selector itself. This must stay
    // after the selector was read: a request with both keeps the admin selector, not the one it
    // named.
    if (auto v = number(req, "opcode")) {
        i.opcode = static_cast<uint8_t>(*v);
        i.selector = UC_METHOD_ADMIN_CMD;
    }
    // With no opcode given, i.opcode is unset and differs from NVME_OP_GET_LOG_PG, so a lone lid
    // is refused too. For a log-page read, lid 255 passes and 256 does not, which keeps the cast
    // below from cutting it to 0.
    if (auto v = number(req, "lid")) {
        if (i.opcode != NVME_OP_GET_LOG_PG || *v > 0xFF)
            return error("EINVAL", "--lid needs --opcode 2 and a page id of 0-255");
        i.lid = static_cast<uint8_t>(*v);
    }
    if (dev)
        i.fguid = dev->fguid;
    // These requests wait for something other than a command. Changing the target takes the entry
    // out of the reach of take() and takeCallFailure, which look at Target::Call only.
    if (req.value("open", false) || req.contains("property")) {
        if (i.action != Injection::Action::Fail)
            return error("EINVAL", "opening and registry writes can only be made to fail");
        // When a request has both, opening wins; the property is stored as well, but
        // takeOpenFailure does not look at it.
        i.target = req.value("open", false) ? Injection::Target::Open : Injection::Target::Property;
        i.property = req.value("property", "");
        if (i.target == Injection::Target::Property && i.property.empty())
            return error("EINVAL", "--property needs the key whose write fails");
    }
    // The values below are filled in for each action, whether or not it uses them, with defaults
    // for what the request omits: a generic error status, a zero result and a delay of 1000 ms.
    i.status = static_cast<uint16_t>(number(req, "status").value_or(nvme::kGenericApplicationError));
    // Asks for the key and not for i.status, which has its default by now. A plain hold therefore
    // only keeps the completion back, while a hold with a status, even 0, is also marked as
    // failing.
    i.holdFails = i.action == Injection::Action::Hold && req.contains("status");
    i.cdw0 = static_cast<uint32_t>(number(req, "cdw0").value_or(0));
    i.delay = std::chrono::milliseconds(number(req, "ms").value_or(1000));
    injections_.add(i);
    return {{"result", 0}};
}

// A refusal is tied to a disk name and not to a device, so the fguid stays empty. The status has
// no default: a request without one is refused, as is 4294967296, the first value beyond 32 bits.
json Simulator::injectDiskRefusalLocked(const json& req)
{
    static const platform::oslog::Immortal<std::set<std::string>> ops(std::set<std::string>{"claim", "unmount", "mount", "eject", "rename"});
    auto st = number(req, "status");
    if (!ops->count(req.value("operation", "")) || !st || *st > 0xFFFFFFFF)
        return error("EINVAL", "a DiskArbitration refusal needs --op claim|unmount|mount|eject|rename "
                               "and a 32-bit --status");
    Injection i;
    i.target = Injection::Target::DiskArbitration;
    // Direct access needs the key to exist. The check against ops has proved that, since a missing
    // operation is not in the set.
    i.daOp = req["operation"].get<std::string>();
    i.daStatus = static_cast<uint32_t>(*st);
    i.bsd = req.value("bsd", "");
    injections_.add(i);
    return {{"result", 0}};
}

// Sends an event at once instead of arming one. There are two forms: a raw message, chosen as soon
// as "message" or "arg" is present, and an event code from which the argument is packed.
json Simulator::injectEventLocked(Device& dev, const json& req)
{
    const std::optional<uint16_t> cntlid = cntlidOf(req);
    // A raw message: any 32-bit type and pointer-sized argument, for what a driver should never
    // send.
    auto message = number(req, "message");
    auto raw = number(req, "arg");
    // The argument is required and the message type is not: with "arg" alone, a hand-made argument
    // goes out as an ordinary AER message. Any "code" in the same request is ignored.
    if (message || raw) {
        if (!raw || (message && *message > 0xFFFFFFFF))
            return error("EINVAL", "a raw message needs --arg N and a 32-bit --message");
        interestLocked(dev, cntlid, static_cast<uint32_t>(message.value_or(DRIVER_MESSAGE_AER)), *raw);
        return {{"result", 0}};
    }
    // The upper limit 0x7FF is 2047, that is type 7 with information 255 (7 x 256 + 255). Type 1
    // with information 2 is given as 258.
    auto code = number(req, "code");
    if (!code || *code > 0x7FF)
        return error("EINVAL", "an event needs a code (type x 256 + information)");
    // Uses the same JobEvent and aerArgument as deliverJobEventsLocked, so an injected event is
    // packed like one from the job engine.
    JobEvent e{cntlid, static_cast<uint16_t>(*code), static_cast<uint8_t>(number(req, "lid").value_or(0))};
    interestLocked(dev, cntlid, DRIVER_MESSAGE_AER, aerArgument(e));
    return {{"result", 0}};
}

json Simulator::injectJobEndingLocked(Device& dev, const json& req)
{
    // The next recovery-firmware job of that name ends with --stat S, or is lost.
    const std::string name = req.value("name", "");
    if (name != "backup-dfu" && name != "restore-dfu")
        return error("EINVAL", "--name must be backup-dfu or restore-dfu");
    const bool lost = req.value("lost", false);
    const auto stat = number(req, "stat");
    // Exactly one of the two must be given. With both, true == true refuses the request; with
    // neither, false == false does. A status of 0 counts as given, because only its presence is
    // compared.
    if (lost == stat.has_value() || (stat && *stat > 0xFFFF))
        return error("EINVAL", "a job ending needs --stat 0-65535 or --lost");
    // The ending waits in the device's job engine and not in injections_, so it does not appear in
    // Injections::toJson.
    dev.jobs.armEnding(name, stat ? std::optional<int64_t>(int64_t(*stat)) : std::nullopt, lost);
    return {{"result", 0}};
}

json Simulator::injectPageLocked(Device& dev, const json& req)
{
    auto lid = number(req, "lid");
    // The type of "text" is checked here because get<std::string>() below throws on anything but a
    // string.
    if (!lid || *lid > 0xFF || !req.contains("text") || !req["text"].is_string())
        return error("EINVAL", "a page needs --lid 0-255 and --text");
    const auto reads = number(req, "reads");
    // Tells a count that is absent, which means 1, from one that is present but unusable or 0,
    // which is an error. Without the look at the key, both would end up as 1.
    if (req.contains("reads") && (!reads || *reads == 0))
        return error("EINVAL", "--reads needs a count of at least 1");
    pages_.arm(dev.fguid, static_cast<uint8_t>(*lid), req["text"].get<std::string>(), reads.value_or(1));
    return {{"result", 0}};
}

json Simulator::injectRefreshLocked(Device& dev, const json& req)
{
    interestLocked(dev, cntlidOf(req), DRIVER_MESSAGE_REFRESH, 0);
    return {{"result", 0}};
}

// Both ways through build a complete fault object: with a nsid from the container, otherwise from
// the caller's "event". The result is recorded, saved and announced in the same way, and its mguid
// goes back so that a test can refer to it.
json Simulator::injectFaultLocked(Device& dev, const json& req)
{
    json fault = req.value("fault", json::object());
    if (!fault.is_object())
        return error("EINVAL", "a fault must be an object");
    if (req.contains("nsid")) {
        Namespace* ns = dev.ns(static_cast<uint32_t>(number(req, "nsid").value_or(0)));
        if (!ns)
            return error("ENOENT", "no such container");
        // visible() in RegistryView.cpp accepts only NSC_ONLINE, so this change also takes the
        // container's media and disks out of the views built from here on.
        ns->state = "NSC_FAULTED";
        fault = containerFault(dev, *ns, fault);
    } else if (!fault.contains("event")) {
        return error("EINVAL", "a fault needs an object with an \"event\"");
    } else {
        fault = injectedFault(dev, std::move(fault));
    }
    // A copy is stored, because the reply still reads the mguid. The message goes out last, after
    // saving and refreshing, so that a host reacting to it finds the fault already recorded.
    dev.faults.push_back(fault);
    saveLocked();
    refreshLocked();
    interestLocked(dev, cntlidOf(req), DRIVER_MESSAGE_AER, driver_aer_dword0(DRIVER_AER_FM_REPORT, 0));
    return {{"result", 0}, {"mguid", fault["mguid"]}};
}

}  // namespace sim
