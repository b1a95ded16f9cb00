// The telemetry agent's persistent event queue. Each submitted event is checked (decoded), kept as
// a file of the event store and as an entry of an in-memory first-in-first-out list, and sent in
// processing passes that a repeating timer starts, or that processEventsNow() starts at once.
//
// All mutable state lives on the serial queue "vorcast_evt_ops_queue". A pass never blocks it:
// each device's upload is a job on the global utility queue whose completion hands the outcome
// back to the serial queue, which then starts the next device; submissions that arrive meanwhile
// wait in a list of their own and join the queue after the pass's retry list.
//
// Nothing is lost across a crash of the agent: a submission returns only once its file is whole
// and durable, and a file goes only when the cloud accepted its event, rejected it for good, or
// the event outlived its lifetime. Events the answer leaves out, and those of an authentication
// error, stay queued. An event ID that is already queued is not queued again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cloud/models/ConsentsDTO.h"
#include "foundation/NetworkEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "telemetryevents/VorcastTaskInterface.h"
#include "eventqueue/EventMetadata.h"
#include "eventqueue/EventQueueAuthDelegate.h"
#include "eventqueue/EventStore.h"
#include "eventqueue/VorcastError.h"

namespace quiven {

class EventQueue : public VorcastTaskInterface, public std::enable_shared_from_this<EventQueue> {
public:
    using ErrorHandler = std::function<void(const EventQueueError&)>;

    struct Options {
        // The clocks of the queue, its store and its timer; the machine's when empty.
        std::shared_ptr<const platform::dispatch::TimeSource> clock;
        // A uniformly drawn whole number below `bound`, for the timer's first-run offset; a
        // random device when empty.
        std::function<uint32_t(uint32_t bound)> randomBelow;
        // Asked before each removal of a sent event's file; false holds the removal back, as a
        // crash between the answer and the removal would. Always true when empty.
        std::function<bool(const std::string& eventID)> mayRemoveSent;
    };

    // After a 429 the queue waits as the answer's "Retry-After" asks, or without one
    // kFirstBackOff, doubled for each busy answer in a row; at most kMaxBackOff either way. A 503
    // with a "Retry-After" waits the same way. The wait's end is kept beside the store (its
    // folder's `busyUntilName`, an RFC 3339 date), so a restarted queue still waits, and a pass
    // starts when the wait ends.
    static constexpr std::string_view busyUntilName = "vorcast-busy-until";
    static constexpr std::chrono::seconds kFirstBackOff{60};
    static constexpr std::chrono::seconds kMaxBackOff{3600};

    // Never fails: without a store the queue still accepts events but keeps and sends none.
    static std::shared_ptr<EventQueue> make(std::shared_ptr<EventQueueAuthDelegate> authDelegate, double eventTTL,
                                            double wakeupInterval, double runtimeInterval, int64_t batchSize,
                                            NetworkEnvironment networkEnv, Options options = {});
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Replaces the timer: it first fires at the wall clock's now + 60 to 600 s, then every
    // `wakeInterval` whole seconds. Returns at once.
    void adjustTimer(double wakeInterval, double runInterval);
    // One processing pass; runs on eventOpsQueue.
    void processEvents();
    // Checks and keeps the encoded event; the handler hears only of a refusal. Returns once the
    // event's file is durable.
    void submitEvent(std::string_view encodedEvent, ErrorHandler errorHandler = nullptr);
    // The same for the XPC link: a refusal reaches the handler as an error record, domain
    // "com.quiven.Vorcast", code 1 for bytes that are no event and 2 for an event the store could
    // not keep, with the refusal's text.
    void submitEvent(std::string_view encodedEvent, VorcastTaskInterface::ErrorHandler errorHandler) override;
    // Starts a pass on eventOpsQueue; returns at once.
    void processEventsNow() override;

    // Snapshots, read on eventOpsQueue (never call them from it).
    std::vector<EventMetadata> eventsQueue() const;
    bool hasTimer() const;
    bool eventProcessorIsRunning() const;
    std::optional<std::string> cloudAccessToken() const;
    double wakeInterval() const;
    double runInterval() const;

    const platform::dispatch::Queue& eventOpsQueue() const { return ops_; }
    const std::optional<EventStore>& eventStore() const { return store_; }
    double eventTTL() const { return eventTTL_; }
    int64_t batchSize() const { return batchSize_; }
    NetworkEnvironment networkEnv() const { return networkEnv_; }

    // The entry a stored event's header becomes: the device is the ID's part before the first
    // "_"; an ID without "_", or with nothing before it, gives none.
    static std::optional<EventMetadata> entryFor(const EventStore::EventHeader& header);

    struct Pass;  // the working state of one processing pass

private:
    EventQueue(std::shared_ptr<EventQueueAuthDelegate> authDelegate, double eventTTL, double wakeupInterval,
               double runtimeInterval, int64_t batchSize, NetworkEnvironment networkEnv, Options options);
    void start(double wakeupInterval);
    void requestToken();
    // Appends on eventOpsQueue, unless the ID is queued already; during a pass, after it.
    void enqueue(EventMetadata entry);
    void nextBatch(const std::shared_ptr<Pass>& pass);
    void nextGroup(const std::shared_ptr<Pass>& pass);
    void upload(const std::shared_ptr<Pass>& pass, size_t group);
    void finish(const std::shared_ptr<Pass>& pass);
    // Ends the pass after a busy answer (its status) and holds the next ones back (see backOff's
    // wait).
    void backOff(const std::shared_ptr<Pass>& pass, int status, std::optional<std::chrono::seconds> asked);
    // Holds passes back for the wait, keeps its end beside the store and starts a pass when it is
    // over.
    void holdBack(std::chrono::seconds wait);
    // A wait kept by an earlier run of the program, when it is not over.
    void resumeWait();
    // The service answered, not busy: the kept wait goes.
    void endWait();
    std::string busyUntilPath() const;
    // Forgets an entry that leaves the queue for this run.
    void forget(const EventMetadata& entry);
    void removeSent(const std::string& eventID) const;
    Date now() const;

    platform::dispatch::Queue ops_{"vorcast_evt_ops_queue"};
    std::unique_ptr<platform::dispatch::Timer> eventOpsTimer_;
    bool eventProcessorIsRunning_ = false;
    std::vector<EventMetadata> eventsQueue_;
    const double eventTTL_;
    std::optional<EventStore> store_;
    const int64_t batchSize_;
    double wakeInterval_;
    double runInterval_;
    std::optional<std::string> cloudAccessToken_;
    std::optional<ConsentsDTO> cloudAccountConsents_;
    const std::shared_ptr<EventQueueAuthDelegate> authDelegate_;
    const NetworkEnvironment networkEnv_;
    const Options options_;
    // The IDs in eventsQueue_, in the running pass or waiting for it to end.
    std::unordered_set<std::string> knownIDs_;
    // Entries that arrived during a pass, in arrival order.
    std::vector<EventMetadata> arrivedDuringPass_;
    // After a 429: no pass starts before this monotonic time; the busy answers in a row.
    std::chrono::nanoseconds notBefore_{};
    int throttled_ = 0;
    // Starts the pass when the wait ends.
    std::unique_ptr<platform::dispatch::Timer> waitTimer_;
    bool waitKept_ = false;
};

}  // namespace quiven
