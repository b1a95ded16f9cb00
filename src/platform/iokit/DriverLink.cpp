/*
 * Keeps one connection to the driver and turns its frames into replies, completions and events.
 * Requests register a handler under a sequence number, and asynchronous calls a second one under a
 * token; onFrame takes the matching handler out and runs it. Events first change the registry and
 * disk mirrors, then go to the observer and the listeners. The mutex m_ guards the mirrors and
 * handler tables, and handlers are called after it is released. When the connection closes,
 * waiting requests are answered with an Error frame and later ones are refused.
 */
#include "platform/iokit/DriverLink.h"

#include <algorithm>
#include <chrono>

namespace platform::iokit {

using nlohmann::json;

namespace {
constexpr auto kReplyTimeout = std::chrono::seconds(30);

// A view, not a copy: the string must outlive its use, which is why callers keep the dumped text
// in a local.
std::span<const uint8_t> asBytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

std::shared_ptr<DriverLink> DriverLink::open(const std::string& hostid, const std::string& hostname,
                                             Listener observer, std::string* error)
{
    auto transport = makeTransport(error);
    if (!transport)
        return nullptr;
    std::shared_ptr<DriverLink> link(new DriverLink());
    // Transport and observer are in place before start, as frames may arrive from then on. The
    // shared_ptr must exist too, because onFrame drops frames when it cannot lock one.
    link->transport_ = std::move(transport);
    link->observer_ = std::move(observer);
    // The callbacks hold a plain pointer: the link owns the transport, so a shared_ptr in them
    // would form a cycle and the link would never be destroyed.
    DriverLink* raw = link.get();
    link->transport_->start([raw](wire::Frame f) { raw->onFrame(std::move(f)); }, [raw] { raw->onClosed(); });

    json hello = {{"hostid", hostid}, {"hostname", hostname}};
    auto text = hello.dump();
    auto reply = link->roundTrip(wire::Type::Hello, asBytes(text));
    if (!reply || reply->type() != wire::Type::HelloReply) {
        if (error)
            *error = "the stand-in driver did not answer the hello";
        // Returning drops the only lasting reference, so the destructor closes the transport on
        // each failed handshake.
        return nullptr;
    }
    auto body = wire::parseCbor(reply->payload);
    if (!body || !body->is_object()) {
        if (error)
            *error = "the stand-in driver sent an unreadable hello reply";
        return nullptr;
    }
    std::lock_guard l(link->m_);
    link->info_.hostid = body->value("hostid", hostid);
    link->info_.hostname = body->value("hostname", hostname);
    link->info_.kextVersion = body->value("kextVersion", "");
    link->root_ = body->value("root", uint64_t{0});
    if (auto registry = body->find("registry"); registry != body->end() && registry->is_array())
        for (auto& e : *registry)
            link->addEntry(std::move(e));
    for (const auto& d : body->value("disks", json::array()))
        link->disks_[d.value("bsd", "")] = std::make_shared<const json>(d);
    return link;
}

DriverLink::~DriverLink()
{
    // The transport is the first member declared and would be destroyed last, after the mutex and
    // tables its callbacks use. Closing and resetting it here ends it while they still exist.
    if (transport_)
        transport_->close();
    transport_.reset();
}

bool DriverLink::isUp() const
{
    std::lock_guard l(m_);
    return up_;
}

void DriverLink::onClosed()
{
    auto self = weak_from_this().lock();
    std::map<uint32_t, std::function<void(wire::Frame)>> replies;
    std::map<uint64_t, CompletionHandler> lost;
    {
        std::lock_guard l(m_);
        // Cleared under the same lock that empties the tables: a request is either registered
        // before this and gets the Error frame below, or sees up_ false and is refused. None is
        // left waiting in between.
        up_ = false;
        replies.swap(replies_);
        lost.swap(completions_);  // a completion that can no longer come is never delivered
    }
    // The type is all that marks the frame as a failure: roundTrip turns it into no reply, and
    // controlAsync into an EIO answer.
    for (auto& [seq, fn] : replies) {
        wire::Frame f;
        f.header.type = static_cast<uint16_t>(wire::Type::Error);
        fn(std::move(f));
    }
    // A link being destroyed has no one left to tell.
    if (self && observer_)
        observer_(json{{"kind", "link.closed"}});
}

void DriverLink::onFrame(wire::Frame frame)
{
    // Handlers may drop the last reference to this link; it then goes only after the frame.
    auto self = weak_from_this().lock();
    if (!self)
        return;
    switch (frame.type()) {
    case wire::Type::Completion: {
        wire::Reader r(frame.payload);
        wire::CompletionHeader h{};
        if (!r.get(h))
            return;
        // Never takes more than arrived: if the header says 4096 and 512 bytes remain, the handler
        // gets 512. The span points into the frame, so it ends with it.
        auto data = r.take(std::min<size_t>(h.dataSize, r.remaining()));
        CompletionHandler fn;
        {
            std::lock_guard l(m_);
            auto it = completions_.find(h.asyncToken);
            if (it == completions_.end())
                return;
            // Taken out of the table before the call, so a second completion with the same token
            // finds nothing, and the handler may use the link because m_ is free.
            fn = std::move(it->second);
            completions_.erase(it);
        }
        fn(Completion{h.result, h.arg0, h.arg1, data.value_or(std::span<const uint8_t>{})});
        return;
    }
    case wire::Type::Event: {
        auto event = wire::parseCbor(frame.payload);
        if (!event || !event->is_object())
            return;
        std::vector<Listener> listeners;
        {
            std::lock_guard l(m_);
            // The mirrors change before anyone is told, so a listener that asks the link sees the
            // state after the event. Listeners are copied under the same hold and called without
            // it, since m_ is not recursive and they may add or remove listeners.
            applyEvent(*event);
            for (auto& [id, fn] : listeners_)
                listeners.push_back(fn);
        }
        if (observer_)
            observer_(*event);
        for (auto& fn : listeners)
            fn(*event);
        return;
    }
    // Everything else is taken as a reply and matched by sequence number alone; the requester
    // checks the type. A reply that comes after its request timed out finds no handler and is
    // dropped.
    default: {
        std::function<void(wire::Frame)> fn;
        {
            std::lock_guard l(m_);
            auto it = replies_.find(frame.header.seq);
            if (it == replies_.end())
                return;
            fn = std::move(it->second);
            replies_.erase(it);
        }
        fn(std::move(frame));
    }
    }
}

// Called with m_ held, or through open, which holds it as well.
void DriverLink::addEntry(json e)
{
    RegistryEntry entry;
    entry.id = e.value("id", uint64_t{0});
    entry.name = e.value("name", "");
    entry.classes = e.value("classes", std::vector<std::string>{});
    if (auto props = e.find("props"); props != e.end() && props->is_object())
        entry.props = std::move(*props);
    entry.parent = e.value("parent", uint64_t{0});
    // The child is linked only if its parent is already in the mirror, so parents have to be added
    // before their children.
    if (auto p = entries_.find(entry.parent); p != entries_.end())
        p->second.children.push_back(entry.id);
    auto old = entries_.find(entry.id);
    // The message carries no children, so an entry published again keeps the ones known so far.
    if (old != entries_.end())
        entry.children = old->second.children;
    entries_[entry.id] = std::move(entry);
    // Makes the walks kept by entriesConformingTo out of date.
    ++layoutChanges_;
}

void DriverLink::removeEntry(uint64_t id)
{
    // The entry stays readable (a terminated service can still be asked for its properties and
    // its parents); it only leaves its parent's children.
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    if (auto p = entries_.find(it->second.parent); p != entries_.end())
        std::erase(p->second.children, id);
    ++layoutChanges_;
}

// Needs m_ held by the caller. An unknown kind changes nothing but still reaches the listeners, as
// onFrame passes on each event it could read.
void DriverLink::applyEvent(const json& event)
{
    const std::string kind = event.value("kind", "");
    if (kind == "publish") {
        addEntry(event.at("entry"));
    } else if (kind == "terminate") {
        removeEntry(event.value("id", uint64_t{0}));
    } else if (kind == "property") {
        auto it = entries_.find(event.value("id", uint64_t{0}));
        if (it != entries_.end()) {
            // A missing or null value means the property was removed, so its key is erased and not
            // stored as null.
            if (event.contains("value") && !event["value"].is_null())
                it->second.props[event.value("key", "")] = event["value"];
            else
                it->second.props.erase(event.value("key", ""));
        }
    } else if (kind == "disk.appeared" || kind == "disk.changed") {
        const auto& d = event.at("disk");
        // Puts a new record in place and leaves the old one untouched, so sessions holding an
        // earlier copy of the map keep reading consistent data.
        disks_[d.value("bsd", "")] = std::make_shared<const json>(d);
    } else if (kind == "disk.disappeared") {
        disks_.erase(event.value("bsd", ""));
    }
}

std::optional<RegistryEntry> DriverLink::entry(uint64_t id) const
{
    std::lock_guard l(m_);
    auto it = entries_.find(id);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool DriverLink::hasEntry(uint64_t id) const
{
    std::lock_guard l(m_);
    return entries_.count(id) != 0;
}

std::optional<Property> DriverLink::findProperty(uint64_t id, const std::string& key, bool parents) const
{
    std::lock_guard l(m_);
    for (auto it = entries_.find(id); it != entries_.end();) {
        const RegistryEntry& e = it->second;
        if (auto found = e.props.find(key); found != e.props.end())
            return *found;
        // A parent of 0 means there is none, which ends the climb.
        if (!parents || !e.parent)
            break;
        it = entries_.find(e.parent);
    }
    return std::nullopt;
}

std::optional<std::string> DriverLink::entryPath(uint64_t id) const
{
    std::lock_guard l(m_);
    std::vector<const RegistryEntry*> up;
    // Collects from the entry upwards and stops below the root; the path is then built in reverse.
    // For root 1, child 3 and grandchild 7, up holds 7, 3 and the path names 3, then 7. Terminated
    // entries still have a path, as they keep their parent.
    for (auto it = entries_.find(id); it != entries_.end() && it->first != root_; it = entries_.find(it->second.parent))
        up.push_back(&it->second);
    if (up.empty() && id != root_)
        return std::nullopt;
    std::string path;
    for (auto e = up.rbegin(); e != up.rend(); ++e)
        path += "/" + wire::pathElement((*e)->name, (*e)->id);
    return path;
}

uint64_t DriverLink::rootId() const
{
    std::lock_guard l(m_);
    return root_;
}

std::vector<uint64_t> DriverLink::entriesConformingTo(const std::string& className) const
{
    std::lock_guard l(m_);
    // A kept walk counts only while its number equals layoutChanges_. Property events do not raise
    // that number, as they alter neither classes nor links.
    if (auto kept = conforming_.find(className); kept != conforming_.end() && kept->second.first == layoutChanges_)
        return kept->second.second;
    std::vector<uint64_t> out;
    // Walk from the root so that terminated entries (no longer linked) are left out, in
    // registration order within each parent.
    std::vector<uint64_t> stack{root_};
    while (!stack.empty()) {
        uint64_t id = stack.back();
        stack.pop_back();
        auto it = entries_.find(id);
        if (it == entries_.end())
            continue;
        const auto& c = it->second.classes;
        if (std::find(c.begin(), c.end(), className) != c.end())
            out.push_back(id);
        // Pushed in reverse because the stack hands back the last one first: children 2, 3 go on
        // as 3, 2, so 2 and everything below it is visited before 3.
        for (auto ch = it->second.children.rbegin(); ch != it->second.children.rend(); ++ch)
            stack.push_back(*ch);
    }
    conforming_[className] = {layoutChanges_, out};
    return out;
}

std::optional<json> DriverLink::disk(const std::string& bsdName) const
{
    std::lock_guard l(m_);
    auto it = disks_.find(bsdName);
    if (it == disks_.end())
        return std::nullopt;
    return *it->second;
}

DriverLink::DiskRecord DriverLink::diskRecord(const std::string& bsdName) const
{
    std::lock_guard l(m_);
    auto it = disks_.find(bsdName);
    return it == disks_.end() ? nullptr : it->second;
}

int DriverLink::addListener(Listener listener, DiskMap* disksNow)
{
    std::lock_guard l(m_);
    int id = nextListener_++;
    listeners_[id] = std::move(listener);
    // Copied under the same hold that adds the listener. An event is therefore either already in
    // this copy or still to be delivered to the listener, with no gap and no overlap.
    if (disksNow)
        *disksNow = disks_;
    return id;
}

void DriverLink::removeListener(int id)
{
    std::lock_guard l(m_);
    // An event being handed out works on its own copies, so the listener may still run after this
    // returns.
    listeners_.erase(id);
}

uint32_t DriverLink::sendRequest(wire::Type type, std::span<const uint8_t> payload,
                                 std::function<void(wire::Frame)> onReply)
{
    uint32_t seq;
    {
        std::lock_guard l(m_);
        if (!up_)
            return 0;
        seq = nextSeq_++;
        // 0 is the return value for a request that was not sent, so the counter skips it: after
        // 4294967295 comes 1.
        if (nextSeq_ == 0)
            nextSeq_ = 1;
        // Registered before the send, since the reply may arrive before send returns.
        replies_[seq] = std::move(onReply);
    }
    if (!transport_->send(wire::frame(type, seq, payload))) {
        std::lock_guard l(m_);
        replies_.erase(seq);
        return 0;
    }
    return seq;
}

std::optional<wire::Frame> DriverLink::roundTrip(wire::Type type, std::span<const uint8_t> payload)
{
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        std::optional<wire::Frame> frame;
    };
    // Shared with the handler, which may still be running when the caller has timed out and left.
    auto wait = std::make_shared<Wait>();
    uint32_t seq = sendRequest(type, payload, [wait](wire::Frame f) {
        {
            std::lock_guard l(wait->m);
            wait->frame = std::move(f);
        }
        // Outside the lock, so the woken caller does not block on it at once.
        wait->cv.notify_all();
    });
    if (seq == 0)
        return std::nullopt;
    std::unique_lock l(wait->m);
    if (!wait->cv.wait_for(l, kReplyTimeout, [&] { return wait->frame.has_value(); })) {
        // m_ is taken here while the wait's own mutex is held, and the reply handler takes that
        // mutex. Handlers must therefore run without m_, or the two could deadlock.
        std::lock_guard g(m_);
        replies_.erase(seq);
        return std::nullopt;
    }
    if (wait->frame->type() == wire::Type::Error)
        return std::nullopt;
    return std::move(wait->frame);
}

json DriverLink::control(const json& request)
{
    auto text = request.dump();
    auto reply = roundTrip(wire::Type::Control, asBytes(text));
    if (!reply)
        return {{"error", "EIO"}, {"message", "the stand-in driver is not reachable"}};
    auto body = wire::parseJson(reply->payload);
    if (!body)
        return {{"error", "EBADMSG"}, {"message", "unreadable reply"}};
    return *body;
}

void DriverLink::controlAsync(const json& request, std::function<void(json)> reply)
{
    auto text = request.dump();
    // Held by both the frame handler and the code below, because a refused request never runs its
    // handler and the caller must be answered from here.
    auto shared = std::make_shared<std::function<void(json)>>(std::move(reply));
    uint32_t seq = sendRequest(wire::Type::Control, asBytes(text), [shared](wire::Frame f) {
        if (f.type() != wire::Type::ControlReply) {
            (*shared)({{"error", "EIO"}, {"message", "the stand-in driver went away"}});
            return;
        }
        auto body = wire::parseJson(f.payload);
        (*shared)(body ? *body : json{{"error", "EBADMSG"}});
    });
    if (seq == 0)
        (*shared)({{"error", "EIO"}, {"message", "the stand-in driver is not reachable"}});
}

static std::vector<uint8_t> callPayload(const wire::CallHeader& h, std::span<const uint64_t> scalars,
                                        std::span<const uint8_t> input, std::span<const uint8_t> data)
{
    wire::Writer w;
    w.bytes.reserve(sizeof(h) + scalars.size() * 8 + input.size() + data.size());
    w.put(h);
    for (uint64_t s : scalars)
        w.put(s);
    w.putBytes(input);
    w.putBytes(data);
    // bytes is a member of a local, which a plain return would copy.
    return std::move(w.bytes);
}

DriverLink::CallResult DriverLink::call(const wire::CallHeader& header, std::span<const uint64_t> scalars,
                                        std::span<const uint8_t> input, std::span<const uint8_t> data)
{
    CallResult out;
    auto reply = roundTrip(wire::Type::Call, callPayload(header, scalars, input, data));
    // The result stays kIOReturnIPCError unless a readable reply header arrives, so callers can
    // tell a broken link by the code. After that the driver's own result stands, even if fewer
    // scalars or output bytes came than the header announced.
    if (!reply || reply->type() != wire::Type::CallReply)
        return out;
    wire::Reader r(reply->payload);
    wire::ReplyHeader h{};
    if (!r.get(h))
        return out;
    out.result = h.result;
    for (uint32_t i = 0; i < h.scalarCount; ++i) {
        uint64_t v = 0;
        if (!r.get(v))
            break;
        out.scalars.push_back(v);
    }
    if (auto bytes = r.take(std::min<size_t>(h.outputSize, r.remaining())))
        out.output.assign(bytes->begin(), bytes->end());
    return out;
}

IOReturn DriverLink::callAsync(wire::CallHeader header, std::span<const uint8_t> input,
                               std::span<const uint8_t> data, CompletionHandler onCompletion)
{
    {
        std::lock_guard l(m_);
        // Checked under the lock that stores the handler, so none is added after onClosed has
        // emptied the table.
        if (!up_)
            return kIOReturnNotReady;
        header.asyncToken = nextToken_++;
        completions_[header.asyncToken] = std::move(onCompletion);
    }
    auto r = call(header, {}, input, data);
    if (r.result != kIOReturnSuccess) {
        std::lock_guard l(m_);
        // A failed call brings no completion, so its handler is dropped and the caller learns of
        // the failure from the return value alone. On success the handler stays until its
        // completion comes or the link closes.
        completions_.erase(header.asyncToken);
    }
    return r.result;
}

bool DriverLink::ping(std::span<const uint8_t> payload)
{
    auto reply = roundTrip(wire::Type::Ping, payload);
    return reply && reply->type() == wire::Type::Pong;
}

}  // namespace platform::iokit
