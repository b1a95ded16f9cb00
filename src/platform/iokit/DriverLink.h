// One process's link to the stand-in driver for one host: the hello handshake, the mirrors of
// the host's registry and disks that the daemon keeps current with events, synchronous and
// asynchronous calls, and listeners for the events (the IOKit layer and DiskArbitration).
#pragma once

#include "platform/iokit/IOKit.h"
#include "platform/iokit/Transport.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::iokit {

struct RegistryEntry {
    uint64_t id = 0;
    std::string name;
    std::vector<std::string> classes;  // most derived first
    Property props = Property::object();
    uint64_t parent = 0;
    std::vector<uint64_t> children;
};

class DriverLink : public std::enable_shared_from_this<DriverLink> {
public:
    using Listener = std::function<void(const nlohmann::json& event)>;
    struct CallResult {
        IOReturn result = kIOReturnIPCError;
        std::vector<uint64_t> scalars;
        std::vector<uint8_t> output;
    };
    struct Completion {
        IOReturn result = kIOReturnSuccess;
        uint64_t arg0 = 0;
        uint64_t arg1 = 0;
        std::span<const uint8_t> data;  // from-device bytes, valid during the handler
    };
    using CompletionHandler = std::function<void(const Completion&)>;

    // Connects and says hello. Events are applied to the mirrors and then passed to `observer`
    // (set before the first event can arrive); when the driver goes away the observer gets
    // {"kind": "link.closed"} once. Returns null with a reason when it cannot.
    static std::shared_ptr<DriverLink> open(const std::string& hostid, const std::string& hostname,
                                            Listener observer, std::string* error = nullptr);
    ~DriverLink();
    DriverLink(const DriverLink&) = delete;
    DriverLink& operator=(const DriverLink&) = delete;

    const DriverInfo& info() const { return info_; }
    bool isUp() const;

    // Registry mirror; copies, so callers hold no lock.
    std::optional<RegistryEntry> entry(uint64_t id) const;
    bool hasEntry(uint64_t id) const;
    // What `read` takes from the entry, under one hold of the lock, without copying the entry;
    // none for a missing entry. `read` must not call back into the link.
    template <class Read>
    auto readEntry(uint64_t id, Read&& read) const -> std::optional<decltype(read(std::declval<const RegistryEntry&>()))>
    {
        std::lock_guard l(m_);
        auto it = entries_.find(id);
        if (it == entries_.end())
            return std::nullopt;
        return read(it->second);
    }
    // The value of the entry's property, else (with `parents`) of the nearest parent that has
    // it; none for a missing entry or key. Only the value is copied, under one hold of the lock.
    std::optional<Property> findProperty(uint64_t id, const std::string& key, bool parents) const;
    // The path elements (wire::pathElement) from the root's child down to the entry, joined by
    // "/" each with its leading "/"; "" for the root, none for a missing entry.
    std::optional<std::string> entryPath(uint64_t id) const;
    uint64_t rootId() const;
    // The linked entries of the class, in the registry's order from the root down.
    std::vector<uint64_t> entriesConformingTo(const std::string& className) const;

    // Disk mirror: BSD name -> {media, description}. The records are immutable and shared, so
    // a copy of the mirror (every DiskArbitration session takes one) costs no JSON copies.
    using DiskRecord = std::shared_ptr<const nlohmann::json>;
    using DiskMap = std::map<std::string, DiskRecord>;
    std::optional<nlohmann::json> disk(const std::string& bsdName) const;
    // The shared record itself, without a copy; null for an unknown disk.
    DiskRecord diskRecord(const std::string& bsdName) const;

    // Adds a listener for every later event and returns the disks known now, atomically.
    int addListener(Listener listener, DiskMap* disksNow = nullptr);
    void removeListener(int id);

    // Control requests (JSON). The reply is {"error": ...} when the link is down.
    nlohmann::json control(const nlohmann::json& request);
    void controlAsync(const nlohmann::json& request, std::function<void(nlohmann::json)> reply);

    // User-client calls.
    CallResult call(const wire::CallHeader& header, std::span<const uint64_t> scalars,
                    std::span<const uint8_t> input, std::span<const uint8_t> data);
    // Registers the handler before the call goes out, so a fast completion is never missed.
    IOReturn callAsync(wire::CallHeader header, std::span<const uint8_t> input, std::span<const uint8_t> data,
                       CompletionHandler onCompletion);

    // A raw frame round trip (benchmarks).
    bool ping(std::span<const uint8_t> payload);

    // True the first time only: the services of a link that went away are withdrawn from the
    // notifications once, whoever notices first (the closed event or the next connection).
    bool markWithdrawn() { return !withdrawn_.exchange(true); }

private:
    DriverLink() = default;
    void onFrame(wire::Frame frame);
    void onClosed();
    void applyEvent(const nlohmann::json& event);
    void addEntry(nlohmann::json e);
    void removeEntry(uint64_t id);
    uint32_t sendRequest(wire::Type type, std::span<const uint8_t> payload,
                         std::function<void(wire::Frame)> onReply);
    std::optional<wire::Frame> roundTrip(wire::Type type, std::span<const uint8_t> payload);

    std::unique_ptr<Transport> transport_;
    DriverInfo info_;
    std::atomic<bool> withdrawn_{false};
    Listener observer_;

    mutable std::mutex m_;
    bool up_ = true;
    uint32_t nextSeq_ = 1;
    uint64_t nextToken_ = 1;
    std::map<uint32_t, std::function<void(wire::Frame)>> replies_;
    std::map<uint64_t, CompletionHandler> completions_;
    std::map<uint64_t, RegistryEntry> entries_;
    // The walks of entriesConformingTo by class, kept while no entry is published or terminated:
    // every device client looks up the same classes when it attaches, over a registry that grows
    // with the devices.
    uint64_t layoutChanges_ = 0;
    mutable std::map<std::string, std::pair<uint64_t, std::vector<uint64_t>>, std::less<>> conforming_;
    uint64_t root_ = 0;
    DiskMap disks_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
};

// A handle (one more reference) for an entry of the link; 0 when the link is null.
io_object_t IOHandleForEntry(const std::shared_ptr<DriverLink>& link, uint64_t id);
// The link and entry id behind an entry handle.
std::optional<std::pair<std::shared_ptr<DriverLink>, uint64_t>> IOEntryForHandle(io_object_t handle);

// The link of a main port: the default one (created on first use) or one made by
// IOMainPortForHost. Null when the driver cannot be reached.
std::shared_ptr<DriverLink> linkForMainPort(mach_port_t mainPort);

}  // namespace platform::iokit
