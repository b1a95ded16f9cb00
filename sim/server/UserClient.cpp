// The user client of a device: selectors 0-10 from one table. Every call is checked for its
// connection, its kind and the sizes it declares before a handler sees it; asynchronous
// requests answer at once with the submission result and later with a completion frame.
#include "sim/server/Simulator.h"

#include "platform/iokit/user_client_request.h"
#include "platform/iokit/IOKit.h"
#include "platform/iokit/RequestMemory.h"
#include "platform/oslog/OSLog.h"
#include "sim/commands/AdminTable.h"
#include "sim/commands/FirmwareImage.h"
#include "sim/commands/HostSide.h"

#include <array>
#include <cstring>

namespace sim {

namespace wire = platform::iokit::wire;
namespace iok = platform::iokit;
using nlohmann::json;

namespace {

// What a handler gets for one call. It holds references and views into the frame and the model,
// valid only while handleCall() runs with the lock held, so a handler must copy what it wants to
// keep.
struct CallIn {
    Session& session;
    World& world;
    Device& device;
    const wire::CallHeader& header;
    std::span<const uint64_t> scalars;
    const driver_request* request = nullptr;  // struct kinds: the 192-byte record
    std::span<const uint8_t> data;            // to-device bytes
    LogPageCache* pages = nullptr;
    HostSide* host = nullptr;
};

// What a handler gives back. Synchronous calls answer with result, scalars and output;
// asynchronous ones with result in the reply and status, cdw0 and data in the completion.
struct CallOut {
    int32_t result = iok::kIOReturnSuccess;
    std::vector<uint64_t> scalars;
    std::vector<uint8_t> output;  // synchronous output structure
    // Asynchronous completion.
    uint16_t status = nvme::kSuccess;
    uint32_t cdw0 = 0;
    std::vector<uint8_t> data;    // from-device bytes
    // Set when the handler altered the model: handleCall() then saves the state and refreshes what
    // clients see.
    bool changed = false;
};

using SelectorHandler = CallOut (*)(CallIn& in, UserClientConnection& conn, Controller* ctl);

// One row of the dispatch table. handleCall() enforces kind and needsController before the handler
// runs, so a handler may rely on them without tests of its own.
struct Selector {
    bool supported = false;
    const char* name = nullptr;
    wire::CallKind kind = wire::CallKind::Scalar;
    bool needsController = false;
    SelectorHandler handler = nullptr;
};

// Sets the flag that handleCall() demands for every selector above 1. Opening twice does no harm.
CallOut ucOpen(CallIn&, UserClientConnection& conn, Controller*)
{
    conn.opened = true;
    return {};
}

// Clears the flag but leaves the connection in the session, so it can be opened again.
CallOut ucClose(CallIn&, UserClientConnection& conn, Controller*)
{
    conn.opened = false;
    return {};
}

CallOut ucString(CallIn& in, UserClientConnection&, Controller*)
{
    std::string text(reinterpret_cast<const char*>(in.data.data()), in.data.size());
    // Cuts at the first NUL; without one, find() gives npos and the whole text stays.
    text = text.substr(0, text.find('\0'));
    platform::oslog::Log("com.quiven.sim", "driver", "quiven-sim").info("user client text: " + text);
    return {};
}

// CAP.NSSRS: the device serves the NVM subsystem reset that a firmware commit may ask for.
constexpr unsigned kCapNssrsShift = 36;

CallOut ucRegs(CallIn& in, UserClientConnection&, Controller*)
{
    nvme_regs regs{};
    // Sizes here follow the NVMe encoding: MQES counts from zero, so 1023 means 1024 entries; TO
    // is in units of 500 ms, so 30 means 15 seconds; MPSMAX 4 means pages up to 2^(12+4) bytes, 64
    // KiB.
    regs.nvme_reg_cap = uint64_t{1023} << NVME_CAP_MQES_SHIFT | uint64_t{1} << NVME_CAP_CQR_SHIFT |
                        uint64_t{30} << NVME_CAP_TO_SHIFT | uint64_t{1} << NVME_CAP_CSS_SHIFT |
                        uint64_t{in.device.firmware.needsNssr} << kCapNssrsShift |
                        uint64_t{0} << NVME_CAP_MPSMIN_SHIFT | uint64_t{4} << NVME_CAP_MPSMAX_SHIFT;
    regs.nvme_reg_vs = 0x00010400;
    // Enabled, with entry sizes as powers of two: 2^6 = 64 bytes for submissions and 2^4 = 16 for
    // completions.
    regs.nvme_reg_cc = 1u | 6u << 16 | 4u << 20;
    regs.nvme_reg_csts = 1;
    // Both admin queue sizes count from zero: 31 means 32 entries.
    regs.nvme_reg_aqa = 31u | 31u << 16;
    regs.nvme_reg_vv = in.device.vendorVersion();
    // Clients of a device with user client version below 3 expect the shorter structure. It is
    // sent as the first bytes of the full one, so the fields up to the legacy size must keep their
    // places.
    size_t size = in.device.userClientVersion >= 3 ? sizeof(regs) : NVME_REGS_LEGACY_SIZE;
    CallOut out;
    // A buffer that is too small is refused here, before handleCall() would cut the output to fit.
    if (in.header.outputCapacity < size) {
        out.result = iok::kIOReturnBadArgument;
        return out;
    }
    auto p = reinterpret_cast<const uint8_t*>(&regs);
    out.output.assign(p, p + size);
    return out;
}

// A request handled by a device-side command: the admin table (selector 4) or one handler.
template <AdminHandler Handler>
CallOut ucCommand(CallIn& in, UserClientConnection&, Controller* ctl)
{
    // Dereferences ctl and request unchecked: a table row that uses this template must be a struct
    // kind and have needsController set.
    CommandContext ctx{in.world, in.device, *ctl, in.request->dr_sqe, in.data, in.request->dr_data_len, {}, in.pages};
    ctx.host = in.host;
    CommandResult r = Handler(ctx);
    CallOut out;
    out.status = r.status;
    out.cdw0 = r.cdw0;
    out.data = std::move(ctx.out);
    out.changed = ctx.changed;
    // A handler may produce more than was asked for: 4096 bytes against a dr_data_len of 512 are
    // cut to 512, the room the client declared.
    if (out.data.size() > in.request->dr_data_len)
        out.data.resize(in.request->dr_data_len);
    return out;
}

// A synchronous request handled by a device-side command: a refusal is a bad argument.
template <AdminHandler Handler>
CallOut ucSyncCommand(CallIn& in, UserClientConnection& conn, Controller* ctl)
{
    // A synchronous reply has no field for an NVMe status, so each refusal becomes one result
    // code, and any data the command produced is not sent.
    CallOut out = ucCommand<Handler>(in, conn, ctl);
    if (out.status != nvme::kSuccess)
        out.result = iok::kIOReturnBadArgument;
    return out;
}

// The position in the array is the selector number, so rows must stay in the order of the
// UC_METHOD constants. A new selector goes at the end, and the array size grows with it.
const std::array<Selector, 11>& selectors()
{
    static const std::array<Selector, 11> table = {{
        {true, "UC_METHOD_OPEN", wire::CallKind::Scalar, false, ucOpen},
        {true, "UC_METHOD_CLOSE", wire::CallKind::Scalar, false, ucClose},
        {true, "UC_METHOD_STRING", wire::CallKind::Struct, false, ucString},
        {true, "UC_METHOD_GET_REGS", wire::CallKind::Struct, true, ucRegs},
        {true, "UC_METHOD_ADMIN_CMD", wire::CallKind::AsyncStruct, true, ucCommand<runAdmin>},
        {true, "UC_METHOD_NS_AUTH", wire::CallKind::AsyncStruct, true, ucCommand<nsAuthenticate>},
        {true, "UC_METHOD_NS_IMPORT", wire::CallKind::AsyncStruct, true, ucCommand<nsImport>},
        {true, "UC_METHOD_NS_TERMINATE", wire::CallKind::AsyncStruct, true, ucCommand<nsTerminate>},
        {true, "UC_METHOD_NSSR", wire::CallKind::Struct, true, ucSyncCommand<nssrReset>},
        {true, "UC_METHOD_NS_EJECT", wire::CallKind::AsyncStruct, true, ucCommand<nsEject>},
        {true, "UC_METHOD_DEVICE_CTL", wire::CallKind::AsyncStruct, true, ucCommand<deviceControl>},
    }};
    return table;
}

std::vector<uint8_t> replyFrame(uint32_t seq, int32_t result, const std::vector<uint64_t>& scalars,
                                const std::vector<uint8_t>& output)
{
    // Layout: header with both counts, then the scalars, then the output bytes. The sequence
    // number is the request's own, by which the client matches the reply.
    wire::Writer w;
    w.put(wire::ReplyHeader{result, static_cast<uint32_t>(scalars.size()), static_cast<uint32_t>(output.size()), 0});
    for (uint64_t s : scalars)
        w.put(s);
    w.putBytes(output);
    return wire::frame(wire::Type::CallReply, seq, w.bytes);
}

std::vector<uint8_t> completionFrame(uint64_t token, int32_t result, uint64_t cdw0, uint64_t status,
                                     const std::vector<uint8_t>& data)
{
    wire::Writer w;
    w.put(wire::CompletionHeader{token, result, static_cast<uint32_t>(data.size()), cdw0, status});
    w.putBytes(data);
    // Completions use sequence 0, as they answer no frame directly; the token tells the client
    // which request has ended.
    return wire::frame(wire::Type::Completion, 0, w.bytes);
}

}  // namespace

// Runs one user-client call: parses the frame, checks it against the table and the device, applies
// injections, then runs the handler and replies. Parsing needs no lock; everything from the
// session lookup on runs with m_ held. Each refusal sends exactly one reply and leaves the handler
// unrun.
void Simulator::handleCall(const std::shared_ptr<Session>& sp, const wire::Frame& f)
{
    Session& s = *sp;
    auto reject = [&](int32_t result) { s.send(replyFrame(f.header.seq, result, {}, {})); };
    wire::Reader r(f.payload);
    wire::CallHeader h{};
    // The limit of 16 is tested before the count sizes the vector, so a wild value in the header
    // cannot cause a huge allocation.
    if (!r.get(h) || h.scalarCount > 16)
        return reject(iok::kIOReturnBadArgument);
    std::vector<uint64_t> scalars(h.scalarCount);
    for (auto& v : scalars)
        r.get(v);
    auto input = r.take(h.inputSize);
    auto data = r.take(h.dataSize);
    // Catches a payload that ended early, also within the scalars read above, and one with bytes
    // left over: the declared sizes must account for the whole payload.
    if (!r.ok() || !input || !data || r.remaining() != 0)
        return reject(iok::kIOReturnBadArgument);

    std::unique_lock l(m_);
    auto conn = s.connections.find(h.connection);
    if (!s.hello || conn == s.connections.end())
        return reject(iok::kIOReturnBadArgument);
    if (h.selector >= selectors().size())
        return reject(iok::kIOReturnUnsupported);
    const Selector& sel = selectors()[h.selector];
    if (!sel.supported || !sel.handler)
        return reject(iok::kIOReturnUnsupported);
    if (static_cast<wire::CallKind>(h.kind) != sel.kind)
        return reject(iok::kIOReturnBadArgument);
    // Selectors 0 and 1, open and close, are the ones that work on a connection not yet opened.
    if (h.selector > 1 && !conn->second.opened)
        return reject(iok::kIOReturnNotOpen);
    // Looked up on every call, as the device may have been unplugged since the connection was
    // made. The pointer stays good while the lock is held.
    Device* dev = world_.device(conn->second.fguid);
    if (!dev || !dev->plugged)
        return reject(iok::kIOReturnNoDevice);

    driver_request req{};
    iok::RequestMemory mem;
    Controller* ctl = nullptr;
    if (sel.kind != wire::CallKind::Scalar) {
        if (input->size() != sizeof(req))
            return reject(iok::kIOReturnBadArgument);
        // Copied rather than cast, as the bytes in the payload need not be aligned for the
        // structure.
        std::memcpy(&req, input->data(), sizeof(req));
        // The data the request names must be what came with it.
        mem = iok::requestMemory(h.selector, *input);
        // The text selector declares its length in a field of its own.
        uint64_t declared = h.selector == UC_METHOD_STRING ? req.dr_text_len : req.dr_data_len;
        if (mem.tooLarge || declared > iok::kMaxRequestData)
            return reject(iok::kIOReturnBadArgument);
        bool toDevice = mem.toDevice != nullptr || (h.selector == UC_METHOD_STRING && req.dr_text);
        // Data must come exactly when the request sends some: a write of 4096 bytes needs 4096
        // bytes in the frame, a read of 4096 needs none.
        if (toDevice ? data->size() != declared : !data->empty())
            return reject(iok::kIOReturnBadArgument);
        // The completion carries up to dr_data_len bytes, so the client's buffer must have exactly
        // that size.
        if (sel.kind == wire::CallKind::AsyncStruct && mem.fromDevice && h.outputCapacity != req.dr_data_len)
            return reject(iok::kIOReturnBadArgument);
        if (sel.needsController) {
            ctl = dev->controller(req.dr_cntlid);
            // A controller of another host is answered like a missing one: a session reaches the
            // device only through its own host's controllers.
            if (!ctl || ctl->hostid != s.hostid)
                return reject(iok::kIOReturnNoDevice);
            // Synchronous calls pass in any port state, so registers can be read and a subsystem
            // reset asked for while the port is not running.
            if (sel.kind == wire::CallKind::AsyncStruct && ctl->state != PortState::PS_QRUN)
                return reject(iok::kIOReturnNotReady);
        }
    }
    // A stalled reset completes, and the device neither restarts nor activates its image.
    if (injections_.takeCallStall(h.selector, dev->fguid))
        dev->stallNextReset = true;
    std::optional<Injection> injection;
    if (sel.kind == wire::CallKind::AsyncStruct) {
        // Without a token the client could not match the completion to its request.
        if (h.asyncToken == 0)
            return reject(iok::kIOReturnBadArgument);
        std::optional<uint8_t> opcode, lid;
        if (h.selector == UC_METHOD_ADMIN_CMD)
            opcode = req.dr_sqe.opcode;
        // The page identifier is the low byte of cdw10: 0x007F0002 gives page 2. For other
        // selectors opcode is empty, the comparison is false and lid stays empty.
        if (opcode == NVME_OP_GET_LOG_PG)
            lid = static_cast<uint8_t>(req.dr_sqe.cdw10 & 0xFF);
        injection = injections_.take(h.selector, opcode, dev->fguid, lid);
        if (injection && injection->action == Injection::Action::Reject)
            return reject(iok::kIOReturnNotReady);  // the submission itself fails
    } else if (injections_.takeCallFailure(h.selector, dev->fguid)) {
        return reject(iok::kIOReturnError);  // a scalar or synchronous call fails as a whole
    }
    // Past every check the request is the device's: that is what the record keeps.
    if (sel.kind != wire::CallKind::Scalar && options_.recordRequests) {
        // Recorded before the handler runs, so a request that an injection fails below is kept
        // too.
        const nvme_sqe& e = req.dr_sqe;
        requests_.record({s.hostid, dev->fguid, req.dr_cntlid, h.selector, e.opcode, e.nsid,
                          {e.cdw10, e.cdw11, e.cdw12, e.cdw13, e.cdw14, e.cdw15}, req.dr_data_len,
                          mem.toDevice != nullptr, mem.fromDevice != nullptr, {data->begin(), data->end()}});
    }

    // The requesting host's disks, for the requests that name or publish one.
    struct Disks : HostSide {
        // A local class of a member function may use the simulator's private members. Its methods
        // take no lock and count on the one handleCall() holds.
        Simulator& sim;
        Session& session;
        Disks(Simulator& m, Session& s) : sim(m), session(s) {}
        Namespace* namespaceOfDisk(const std::string& bsd) override
        {
            for (auto& d : sim.world_.devices)
                for (auto& ns : d.namespaces)
                    if (!bsd.empty() && diskOf(ns) == bsd)
                        return &ns;
            return nullptr;
        }
        std::string diskOf(const Namespace& ns) override
        {
            // Number 4 gives "disk4", but only if the session currently shows that disk; otherwise
            // the name is empty.
            auto it = sim.bsdNumbers_.find({session.hostid, ns.nguid});
            std::string bsd = it == sim.bsdNumbers_.end() ? "" : "disk" + std::to_string(it->second);
            return session.disks.count(bsd) ? bsd : "";
        }
        void dropClaims(const Namespace& ns)
        {
            std::string whole = diskOf(ns);
            // Drops claims on the whole disk and its slices. For "disk4" the prefix is "disk4s":
            // "disk4s1" matches and "disk41" does not. Claims of other hosts stay, and a disk the
            // session does not see has none dropped.
            std::erase_if(sim.claims_, [&](const auto& c) {
                return !whole.empty() && c.first.first == session.hostid &&
                       (c.first.second == whole || c.first.second.rfind(whole + "s", 0) == 0);
            });
        }
        // True only if this host had ejected the namespace; otherwise there was nothing to bring
        // back.
        bool publish(Namespace& ns) override { return sim.ejected_.erase({session.hostid, ns.nguid}) != 0; }
        void terminate(Namespace& ns) override
        {
            dropClaims(ns);
            // The eject mark goes too, so it does not outlast the termination.
            sim.ejected_.erase({session.hostid, ns.nguid});
        }
        void eject(Namespace& ns) override
        {
            dropClaims(ns);
            // The mark is kept per host, so other hosts' views of the namespace are not affected
            // by it.
            sim.ejected_.insert({session.hostid, ns.nguid});
        }
    } disks(*this, s);
    CallIn in{s, world_, *dev, h, scalars, sel.kind == wire::CallKind::Scalar ? nullptr : &req, *data, &pages_, &disks};
    if (sel.kind != wire::CallKind::AsyncStruct) {
        CallOut out = sel.handler(in, conn->second, ctl);
        if (out.changed) {
            saveLocked();
            refreshLocked();
        }
        // For a scalar call the capacity counts values; for an output structure below it counts
        // bytes.
        if (out.scalars.size() > h.outputCapacity && sel.kind == wire::CallKind::Scalar)
            out.scalars.resize(h.outputCapacity);
        if (out.output.size() > h.outputCapacity)
            out.output.resize(h.outputCapacity);
        if (out.changed) {
            saveLocked();
            refreshLocked();
        }
        s.send(replyFrame(f.header.seq, out.result, out.scalars, out.output));
        return;
    }
    CallOut out;
    // A failing injection skips the handler, so the model stays as it was. With holdFails the
    // failure is also kept back, through sendCompletion() below.
    const bool fails = injection && (injection->action == Injection::Action::Fail || injection->holdFails);
    if (!fails)
        out = sel.handler(in, conn->second, ctl);
    // Saved and refreshed before anything is sent: a client that reads the state after its answer
    // finds the change in it.
    if (out.changed) {
        saveLocked();
        refreshLocked();
    }
    auto reply = replyFrame(f.header.seq, out.result, {}, {});
    // This is a failed submission, and no completion follows. A command that the device refuses is
    // different: its result is success and the refusal travels in the completion's status.
    if (out.result != iok::kIOReturnSuccess) {
        s.send(std::move(reply));
        return;
    }
    if (fails) {
        out.status = injection->status;
        out.cdw0 = injection->cdw0;
        out.data.clear();
    }
    if (!injection || injection->action == Injection::Action::Fail) {
        // The acknowledgement and a completion that is ready go out in one write.
        auto done = completionFrame(h.asyncToken, iok::kIOReturnSuccess, out.cdw0, out.status, out.data);
        reply.insert(reply.end(), done.begin(), done.end());
        s.send(std::move(reply));
    } else {
        s.send(std::move(reply));
        // sendCompletion() takes m_ itself and the mutex is not recursive. The lock is taken again
        // afterwards, as the event delivery below needs it.
        l.unlock();
        sendCompletion(sp, h.asyncToken, iok::kIOReturnSuccess, out.cdw0, out.status, std::move(out.data), injection);
        l.lock();
    }
    // The device's events that the command caused follow its completion.
    deliverJobEventsLocked();
}

// Sends, delays, keeps back or drops the completion, as the injection says. The caller must not
// hold m_. The command has already had its effect by now; only the news of it is late.
void Simulator::sendCompletion(const std::shared_ptr<Session>& s, uint64_t token, int32_t result, uint64_t cdw0,
                               uint64_t status, std::vector<uint8_t> data, std::optional<Injection> injection)
{
    if (injection && injection->action == Injection::Action::Hang)
        return;  // the request stays pending for ever, as a lost completion would
    auto frame = completionFrame(token, result, cdw0, status, data);
    if (injection && injection->action == Injection::Action::Hold) {
        std::lock_guard l(m_);
        // Held by weak pointer, so a completion that is kept back does not keep its session alive.
        held_.emplace_back(s, std::move(frame));
        return;
    }
    if (injection && injection->action == Injection::Action::Delay) {
        // The timer owns neither the session nor the simulator: if one is gone when it fires, the
        // completion is dropped.
        std::weak_ptr<Session> weak = s;
        std::weak_ptr<Simulator> self = weak_from_this();
        timers_.asyncAfter(injection->delay, [self, weak, frame = std::move(frame)]() mutable {
            auto sim = self.lock();
            if (!sim)
                return;
            // Declared after `sim`, so the lock is released before that reference, which may be
            // the last, goes away.
            std::lock_guard l(sim->m_);
            if (auto sp = weak.lock())
                sp->send(std::move(frame));
        });
        return;
    }
    std::lock_guard l(m_);
    s->send(std::move(frame));
}

}  // namespace sim
