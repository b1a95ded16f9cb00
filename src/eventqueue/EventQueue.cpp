/*
 * Queues encoded telemetry events and keeps them on disk, so that a restart picks them up again. A
 * submitted event is checked, written to the store and then queued; at start the store's listing
 * feeds the same enqueue. A wake timer and a wait timer both lead to processEvents, and a wait the
 * cloud asked for is also kept as a date in a file, so that it outlasts the process. Entries,
 * token, intervals and timers belong to ops_: other threads post blocks to it or read through
 * syncValue.
 */
#include "eventqueue/EventQueue.h"

#include <variant>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "platform/bundle/Bundle.h"
#include "telemetryevents/VorcastEventDecoder.h"
#include "telemetryevents/VorcastLog.h"

namespace quiven {

using platform::dispatch::Queue;
using platform::dispatch::QoS;
using platform::dispatch::TimeBase;
using platform::dispatch::TimeSource;

EventQueue::EventQueue(std::shared_ptr<EventQueueAuthDelegate> authDelegate, double eventTTL, double wakeupInterval,
                       double runtimeInterval, int64_t batchSize, NetworkEnvironment networkEnv, Options options)
    : eventTTL_(eventTTL), batchSize_(batchSize), wakeInterval_(wakeupInterval), runInterval_(runtimeInterval),
      authDelegate_(std::move(authDelegate)), networkEnv_(networkEnv), options_([&] {
          Options o = std::move(options);
          // The rest of the code uses the clock without a null check, so a missing one is replaced
          // here.
          if (!o.clock)
              o.clock = TimeSource::system();
          return o;
      }())
{
}

std::shared_ptr<EventQueue> EventQueue::make(std::shared_ptr<EventQueueAuthDelegate> authDelegate, double eventTTL,
                                             double wakeupInterval, double runtimeInterval, int64_t batchSize,
                                             NetworkEnvironment networkEnv, Options options)
{
    std::shared_ptr<EventQueue> queue(new EventQueue(std::move(authDelegate), eventTTL, wakeupInterval,
                                                     runtimeInterval, batchSize, networkEnv, std::move(options)));
    // start needs shared_from_this and weak_from_this, which work only once a shared_ptr owns the
    // object, so the constructor cannot call it.
    queue->start(wakeupInterval);
    return queue;
}

EventQueue::~EventQueue()
{
    for (auto* timer : {&eventOpsTimer_, &waitTimer_})
        if (*timer) {
            (*timer)->setHandler(nullptr);
            (*timer)->cancel();
        }
}

void EventQueue::start(double wakeupInterval)
{
    const std::string version = platform::bundle::infoString("com.quiven.version").value_or("unknown");
    vorcastLog().log(fmt::format("Starting EventQueue. Build version {}", version));
    // Without a store the queue still runs: events live in memory alone and the end of a wait is
    // not kept.
    if (auto store = EventStore::make(eventTTL_, options_.clock))
        store_ = std::move(*store);
    else
        vorcastLog().log("Cannot create Vorcast Service persistent event store.");

    // Posted ahead of the stored events below, so that a kept wait is set before the first of them
    // is queued.
    ops_.async([self = shared_from_this()] {
        self->requestToken();
        self->resumeWait();
    });
    if (store_)
        store_->listEvents([weak = weak_from_this()](std::vector<EventStore::EventHeader> headers) {
            auto self = weak.lock();
            if (!self)
                return;
            std::vector<EventMetadata> entries;
            for (const auto& header : headers)
                if (auto entry = entryFor(header))
                    entries.push_back(std::move(*entry));
            self->ops_.async([self, entries = std::move(entries)]() mutable {
                for (auto& entry : entries)
                    self->enqueue(std::move(entry));
            });
        });
    if (wakeupInterval != 0)
        adjustTimer(wakeupInterval, runInterval_);
}

// Empty without a store. The file sits beside the store, not in it: a store at /data/events gives
// a path in /data.
std::string EventQueue::busyUntilPath() const
{
    return store_ ? (std::filesystem::path(store_->eventStoreURL()).parent_path() / busyUntilName).string() : std::string();
}

void EventQueue::holdBack(std::chrono::seconds wait)
{
    ops_.assertCurrent();
    // The running process measures the wait on the monotonic clock, which a changed date does not
    // move; the file needs a wall clock date, as a monotonic reading means nothing after a reboot.
    notBefore_ = options_.clock->now(TimeBase::Monotonic) + wait;
    if (const std::string path = busyUntilPath(); !path.empty()) {
        // Written whole under another name and renamed over the last one: a crash leaves the old
        // date or the new one.
        const std::string text = toRfc3339(now() + std::chrono::duration_cast<std::chrono::microseconds>(wait));
        const std::string temporary = path + ".tmp";
        std::error_code ec;
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            // Closing first brings a failed flush into the stream's state; the destructor would
            // swallow it.
            out.close();
            if (!out)
                ec = std::make_error_code(std::errc::io_error);
        }
        if (!ec)
            std::filesystem::rename(temporary, path, ec);
        // A failure costs only the record, the wait itself still runs. waitKept_ stays as it was,
        // because an earlier wait's file may still be there for endWait to remove.
        if (ec) {
            std::filesystem::remove(temporary, ec);
            vorcastLog().log("Cannot keep the end of the wait quiven Cloud asked for at " + path + ".");
        } else {
            waitKept_ = true;
        }
    }
    if (waitTimer_) {
        waitTimer_->setHandler(nullptr);
        waitTimer_->cancel();
    }
    waitTimer_ = std::make_unique<platform::dispatch::Timer>(ops_, options_.clock);
    // Held weakly, as the wake timer is.
    waitTimer_->setHandler([weak = weak_from_this()] {
        if (auto queue = weak.lock())
            queue->processEvents();
    });
    waitTimer_->schedule(wait);
    waitTimer_->resume();
}

void EventQueue::resumeWait()
{
    ops_.assertCurrent();
    const std::string path = busyUntilPath();
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto until = fromRfc3339(text);
    if (!until) {
        vorcastLog().log("The kept end of the wait quiven Cloud asked for is no date; it is dropped.");
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    // Set before the check below, as endWait removes the file only when this is true.
    waitKept_ = true;
    // Rounded up so that processing does not resume early: 89.2 s left become 90, and 0.3 s become
    // 1. A date already reached gives zero or less, and the file is removed.
    const auto left = std::chrono::ceil<std::chrono::seconds>(*until - now());
    if (left <= std::chrono::seconds::zero())
        return endWait();
    // A date past the longest wait (a clock set back since) waits the longest wait.
    const auto wait = std::min(left, std::chrono::duration_cast<std::chrono::seconds>(kMaxBackOff));
    vorcastLog().log(fmt::format("quiven Cloud asked to wait until {}. Event queue processing waits {} s.", text, wait.count()));
    holdBack(wait);
}

void EventQueue::endWait()
{
    ops_.assertCurrent();
    if (!waitKept_)
        return;
    waitKept_ = false;
    std::error_code ec;
    std::filesystem::remove(busyUntilPath(), ec);
}

std::optional<EventMetadata> EventQueue::entryFor(const EventStore::EventHeader& header)
{
    // The device is the part before the first "_": "disk7_a_1" belongs to "disk7".
    const size_t cut = header.eventID.find('_');
    // No "_", or nothing before it: no device to send it for; the file stays until it expires.
    if (cut == std::string::npos || cut == 0)
        return std::nullopt;
    return EventMetadata{header.eventID, header.eventID.substr(0, cut), header.expires};
}

Date EventQueue::now() const
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(options_.clock->wallNow());
}

void EventQueue::requestToken()
{
    // The fields belong to ops_, so the answer is handed over there; until then the previous token
    // and consents stay.
    authDelegate_->refreshCloudAccessToken([weak = weak_from_this()](std::string token, ConsentsDTO consents) {
        if (auto self = weak.lock())
            self->ops_.async([self, token = std::move(token), consents = std::move(consents)]() mutable {
                self->cloudAccessToken_ = std::move(token);
                self->cloudAccountConsents_ = std::move(consents);
            });
    });
}

void EventQueue::enqueue(EventMetadata entry)
{
    ops_.assertCurrent();
    // An event written while the store is being listed can arrive twice, from submitEvent and from
    // the listing; the second is dropped. During a pass new entries go to arrivedDuringPass_, so
    // eventsQueue_ does not grow under it.
    if (!knownIDs_.insert(entry.eventID).second)
        return;
    (eventProcessorIsRunning_ ? arrivedDuringPass_ : eventsQueue_).push_back(std::move(entry));
}

// Without this the set would keep the ID and enqueue would drop it for good.
void EventQueue::forget(const EventMetadata& entry) { knownIDs_.erase(entry.eventID); }

// Runs on the caller's thread up to the final post, so a refusal reaches errorHandler before this
// returns; success is not reported.
void EventQueue::submitEvent(std::string_view encodedEvent, ErrorHandler errorHandler)
{
    // The lifetime in seconds becomes whole microseconds: 1.5 gives 1,500,000.
    const Date expires = now() + std::chrono::microseconds(std::llround(eventTTL_ * 1e6));
    auto refuse = [&](EventQueueError error) {
        if (errorHandler)
            errorHandler(error);
    };
    auto event = VorcastEventDecoder::decodeVorcastEvent(encodedEvent);
    if (!event)
        return refuse(event.error());
    // After a restart entryFor has just the ID to find the device by. The device "a_b" with the ID
    // "a_b_1" would come back as "a", so a device ID containing "_" is refused.
    EventMetadata entry{(*event)->uniqueID(), (*event)->deviceID, expires};
    // The ID names a file, and its part before the first "_" the device it goes up for.
    if (!EventStore::isPlainEventID(entry.eventID) || entry.deviceID.empty() ||
        entry.deviceID.find('_') != std::string::npos || entry.eventID.compare(0, entry.deviceID.size() + 1, entry.deviceID + "_") != 0)
        return refuse(VorcastError::invalidEventID(entry.eventID));
    // With a store, the event is written before it is queued, so a queued event already has its
    // file; one that cannot be written is not queued.
    if (store_)
        if (auto written = store_->writeEvent(entry.eventID, encodedEvent); !written)
            return refuse(written.error());
    ops_.async([self = shared_from_this(), entry = std::move(entry)]() mutable { self->enqueue(std::move(entry)); });
}

void EventQueue::adjustTimer(double wakeInterval, double runInterval)
{
    const uint32_t draw = options_.randomBelow ? options_.randomBelow(541) : [] {
        static thread_local std::mt19937 engine{std::random_device{}()};
        return std::uniform_int_distribution<uint32_t>(0, 540)(engine);
    }();
    // The first run comes 60 to 600 seconds from now: a draw of 0 gives 60, 540 gives 600, and an
    // injected source returning 700 is capped to 600 as well.
    const int offset = int(std::min<uint32_t>(draw, 540)) + 60;
    vorcastLog().log(fmt::format("Adjusting Timer - Wake Up Interval: {:.0f}, Max Run Time: {:.0f}, First Run Offset: {}",
                                 wakeInterval, runInterval, offset));
    ops_.async([weak = weak_from_this(), wakeInterval, runInterval, offset] {
        auto self = weak.lock();
        if (!self)
            return;
        self->wakeInterval_ = wakeInterval;
        self->runInterval_ = runInterval;
        if (self->eventOpsTimer_) {
            self->eventOpsTimer_->setHandler(nullptr);
            self->eventOpsTimer_->cancel();
            self->eventOpsTimer_.reset();
        }
        auto timer = std::make_unique<platform::dispatch::Timer>(self->ops_, self->options_.clock);
        // Held weakly: the queue owns its timer, so a strong hold would keep both alive forever.
        timer->setHandler([weak] {
            if (auto queue = weak.lock())
                queue->processEvents();
        });
        // The fraction is cut off: 90.7 becomes 90 seconds.
        const auto whole = std::chrono::seconds(int64_t(wakeInterval));
        timer->scheduleWall(self->options_.clock->wallNow() + std::chrono::seconds(offset), whole,
                            std::chrono::seconds(5));
        timer->resume();
        self->eventOpsTimer_ = std::move(timer);
    });
}

void EventQueue::submitEvent(std::string_view encodedEvent, VorcastTaskInterface::ErrorHandler errorHandler)
{
    ErrorHandler refused;
    if (errorHandler)
        refused = [errorHandler](const EventQueueError& error) {
            // Code 1 tells a VorcastEventError from any other error the variant holds, which gets
            // 2.
            const int code = std::holds_alternative<VorcastEventError>(error) ? 1 : 2;
            errorHandler(platform::xpc::Error{"com.quiven.Vorcast", code, describe(error)});
        };
    submitEvent(encodedEvent, std::move(refused));
}

void EventQueue::processEventsNow()
{
    // Returns without waiting for the pass; the strong hold keeps the queue alive until the block
    // has run.
    ops_.async([self = shared_from_this()] { self->processEvents(); });
}

std::vector<EventMetadata> EventQueue::eventsQueue() const
{
    // A copy made on ops_, without the entries set aside in arrivedDuringPass_.
    return ops_.syncValue([&] { return eventsQueue_; });
}

bool EventQueue::hasTimer() const
{
    return ops_.syncValue([&] { return eventOpsTimer_ != nullptr; });
}

bool EventQueue::eventProcessorIsRunning() const
{
    return ops_.syncValue([&] { return eventProcessorIsRunning_; });
}

std::optional<std::string> EventQueue::cloudAccessToken() const
{
    return ops_.syncValue([&] { return cloudAccessToken_; });
}

double EventQueue::wakeInterval() const
{
    // The constructor's value until a block posted by adjustTimer has replaced it.
    return ops_.syncValue([&] { return wakeInterval_; });
}

double EventQueue::runInterval() const
{
    return ops_.syncValue([&] { return runInterval_; });
}

}  // namespace quiven
