// One processing pass of the event queue: the gate, then batches off the front of the queue,
// each uploaded device by device. The pass never blocks eventOpsQueue: each device's upload runs
// on the global utility queue, its outcome is judged where the answer lands, and the serial queue
// takes the verdict back and starts the next device, so at most one upload is in flight and the
// pass's working lists are only ever used by one thread at a time.
#include "eventqueue/EventQueue.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "telemetryevents/VorcastEventBase.h"
#include "cloud/devices/DevicesAPIClient.h"
#include "telemetryevents/VorcastLog.h"
#include "cloud/core/RetryAfter.h"

namespace quiven {

using platform::dispatch::Queue;
using platform::dispatch::QoS;
using platform::dispatch::TimeBase;

struct EventQueue::Pass {
    std::chrono::nanoseconds start{};
    std::string token;
    // Entries to put back at the end of the queue when the pass ends, in the order they came.
    std::vector<EventMetadata> retry;
    // The batch's live entries by device, devices in the order they first appear.
    std::vector<std::pair<std::string, std::vector<EventMetadata>>> groups;
    size_t nextGroup = 0;
};

namespace {

// What one device's upload decided for its entries.
struct Verdict {
    std::vector<size_t> retry;  // positions in the group, in the order they go back
    // The service answered 429, or 503 with a Retry-After: the pass ends, and none starts before
    // the wait is over.
    bool throttled = false;
    int status = 0;
    std::optional<std::chrono::seconds> retryAfter;
};

Verdict judge(const std::string& deviceID, const std::vector<EventMetadata>& group, const std::set<std::string>& sent,
              const std::optional<VorcastEventSubmission>& result, const std::optional<DeviceAPIError>& named,
              const std::optional<CloudAPIError>& other, const std::function<void(const std::string&)>& remove,
              const std::function<void()>& refreshToken)
{
    Verdict verdict;
    auto retryAll = [&] {
        for (size_t i = 0; i < group.size(); ++i)
            verdict.retry.push_back(i);
    };
    if (other && other->kind() == CloudAPIError::Case::unauthorized) {
        vorcastLog().log(fmt::format("Authentication error transmitting events (Device ID: {}): {}", deviceID, other->text()));
        // A token without the privileges gets no better by refreshing it; the events wait.
        if (other->text().find("privileges") == std::string::npos)
            refreshToken();
        retryAll();
        return verdict;
    }
    if (other) {
        retryAll();
        return verdict;
    }
    if (named || !result) {
        vorcastLog().log(fmt::format("Retryable error transmitting events (Device ID: {}): {}", deviceID,
                                     named ? named->localizedDescription() : std::string("no answer")));
        retryAll();
        return verdict;
    }
    std::set<std::string> settled;
    auto position = [&](const std::string& id) -> std::optional<size_t> {
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i].eventID == id)
                return i;
        return std::nullopt;
    };
    // Only an event of this request may be judged: an ID the answer names but that was not sent
    // keeps whatever file it has.
    auto wasSent = [&](const std::string& id) {
        if (sent.count(id))
            return true;
        vorcastLog().log(fmt::format("quiven Cloud named an event that was not sent (Event ID: {}). Ignoring it.", id));
        return false;
    };
    for (const auto& rejected : result->rejectedEvents) {
        const std::string id = rejected.uniqueID();
        if (!wasSent(id) || !settled.insert(id).second)
            continue;
        if (rejected.retryable) {
            if (auto at = position(id))
                verdict.retry.push_back(*at);
            continue;
        }
        remove(id);
        vorcastLog().log(fmt::format("Vorcast event was rejected by quiven Cloud (Event ID: {}): {}", id,
                                     rejected.rejectionReason));
    }
    for (const auto& accepted : result->acceptedEvents) {
        const std::string id = accepted.uniqueID();
        if (wasSent(id) && settled.insert(id).second)
            remove(id);
    }
    // Sent events the answer left out go up again later.
    for (size_t i = 0; i < group.size(); ++i)
        if (sent.count(group[i].eventID) && !settled.count(group[i].eventID))
            verdict.retry.push_back(i);
    return verdict;
}

}  // namespace

void EventQueue::processEvents()
{
    ops_.assertCurrent();
    if (!cloudAccessToken_) {
        requestToken();
        vorcastLog().log("Event queue's quiven Cloud access token is not ready. Skipping Vorcast processing.");
        return;
    }
    if (!cloudAccountConsents_) {
        vorcastLog().log("Event queue's quiven Cloud consents are not ready. Skipping Vorcast processing.");
        return;
    }
    const auto& consents = cloudAccountConsents_->optionalConsents;
    if (std::find(consents.begin(), consents.end(), OptionalConsents::telemetry) == consents.end()) {
        vorcastLog().log("Event queue's quiven Cloud telemetry consent is missing. Skipping Vorcast processing.");
        return;
    }
    if (eventProcessorIsRunning_)
        return;
    if (options_.clock->now(TimeBase::Monotonic) < notBefore_) {
        vorcastLog().log("Event queue waits as quiven Cloud asked. Skipping Vorcast processing.");
        return;
    }
    eventProcessorIsRunning_ = true;
    auto pass = std::make_shared<Pass>();
    pass->start = options_.clock->now(TimeBase::Monotonic);
    vorcastLog().log("Event queue processing started.");
    pass->token = *cloudAccessToken_;
    nextBatch(pass);
}

void EventQueue::nextBatch(const std::shared_ptr<Pass>& pass)
{
    ops_.assertCurrent();
    const auto runLimit = std::chrono::duration<double>(runInterval_);
    for (;;) {
        if (eventsQueue_.empty() || options_.clock->now(TimeBase::Monotonic) - pass->start >= runLimit)
            return finish(pass);
        const size_t count = std::min(eventsQueue_.size(), size_t(std::max<int64_t>(batchSize_, 1)));
        std::vector<EventMetadata> batch(std::make_move_iterator(eventsQueue_.begin()),
                                         std::make_move_iterator(eventsQueue_.begin() + ptrdiff_t(count)));
        eventsQueue_.erase(eventsQueue_.begin(), eventsQueue_.begin() + ptrdiff_t(count));
        pass->groups.clear();
        pass->nextGroup = 0;
        const Date at = now();
        for (auto& entry : batch) {
            if (entry.expires > at && store_) {
                auto group = std::find_if(pass->groups.begin(), pass->groups.end(),
                                          [&](const auto& g) { return g.first == entry.deviceID; });
                if (group == pass->groups.end())
                    group = pass->groups.insert(pass->groups.end(), {entry.deviceID, {}});
                group->second.push_back(std::move(entry));
                continue;
            }
            // Expired, or nowhere to read it from: it leaves the queue unsent.
            forget(entry);
            if (store_ && entry.expires <= at)
                Queue::global(QoS::Utility).async([store = *store_, id = entry.eventID] { (void)store.removeEvent(id); });
        }
        if (!pass->groups.empty())
            return nextGroup(pass);
    }
}

void EventQueue::nextGroup(const std::shared_ptr<Pass>& pass)
{
    ops_.assertCurrent();
    if (pass->nextGroup == pass->groups.size())
        return nextBatch(pass);
    upload(pass, pass->nextGroup++);
}

void EventQueue::upload(const std::shared_ptr<Pass>& pass, size_t index)
{
    Queue::global(QoS::Utility).async([self = shared_from_this(), pass, index] {
        const auto& [deviceID, group] = pass->groups[index];
        std::vector<std::string> ids;
        for (const auto& entry : group)
            ids.push_back(entry.eventID);
        std::vector<VorcastEventPtr> events;
        std::set<std::string> sent;
        // A file that cannot be read, or holds no event, never will: it leaves the store once,
        // kept for diagnosis, and its entry leaves the queue with the group's unsent ones.
        std::vector<std::string> unreadable;
        for (const auto& [id, bytes] : self->store_->retrieveEvents(ids, &unreadable)) {
            auto event = DevicesAPIClient::decodeVorcastEvent(bytes);
            if (!event) {
                vorcastLog().log(fmt::format("Error decoding Vorcast event. Dropping event (Device ID: {}): {}", deviceID,
                                             describe(event.error())));
                unreadable.push_back(id);
                continue;
            }
            events.push_back(std::move(*event));
            sent.insert(id);
        }
        for (const auto& id : unreadable)
            (void)self->store_->setAside(id);
        const DevicesAPIClient client(self->networkEnv_);
        auto head = std::make_shared<std::optional<HTTPResponse>>();
        client.submitVorcastEvent(
            pass->token, deviceID, std::move(events),
            [self, pass, index, sent, head](std::optional<VorcastEventSubmission> result,
                                            std::optional<DeviceAPIError> named, std::optional<CloudAPIError> other) {
                const auto& [device, entries] = pass->groups[index];
                Verdict verdict = judge(
                    device, entries, sent, result, named, other, [&](const std::string& id) { self->removeSent(id); },
                    [&] { self->requestToken(); });
                if (*head && ((*head)->statusCode == 429 || (*head)->statusCode == 503)) {
                    verdict.retryAfter = retryAfter(**head, self->options_.clock->wallNow());
                    // A 503 that names no wait is an outage like any other; one that names it is
                    // the service asking for the same wait as a 429.
                    verdict.throttled = (*head)->statusCode == 429 || verdict.retryAfter.has_value();
                    verdict.status = (*head)->statusCode;
                }
                self->ops_.async([self, pass, index, verdict = std::move(verdict), replied = head->has_value()] {
                    if (replied && !verdict.throttled)
                        self->throttled_ = 0;
                    auto& group = pass->groups[index].second;
                    std::vector<bool> kept(group.size(), false);
                    for (size_t at : verdict.retry) {
                        kept[at] = true;
                        pass->retry.push_back(group[at]);
                    }
                    for (size_t i = 0; i < group.size(); ++i)
                        if (!kept[i])
                            self->forget(group[i]);
                    if (replied && !verdict.throttled)
                        self->endWait();
                    if (verdict.throttled)
                        return self->backOff(pass, verdict.status, verdict.retryAfter);
                    self->nextGroup(pass);
                });
            },
            [head](const HTTPResponse& response) { *head = response; });
    });
}

void EventQueue::backOff(const std::shared_ptr<Pass>& pass, int status, std::optional<std::chrono::seconds> asked)
{
    ops_.assertCurrent();
    // The service's own wait when it names one, else one that doubles with each busy answer in
    // a row; either at most kMaxBackOff.
    const auto doubled = kFirstBackOff * (int64_t(1) << std::min(throttled_, 16));
    const auto wait = std::min(asked.value_or(doubled), std::chrono::seconds(kMaxBackOff));
    ++throttled_;
    holdBack(wait);
    vorcastLog().log(fmt::format("quiven Cloud is busy ({}). Event queue processing waits {} s.", status, wait.count()));
    // The batch's devices not asked yet wait too, in their order.
    for (size_t g = pass->nextGroup; g < pass->groups.size(); ++g)
        for (auto& entry : pass->groups[g].second)
            pass->retry.push_back(std::move(entry));
    pass->groups.clear();
    pass->nextGroup = 0;
    finish(pass);
}

void EventQueue::removeSent(const std::string& eventID) const
{
    if (options_.mayRemoveSent && !options_.mayRemoveSent(eventID))
        return;
    Queue::global(QoS::Utility).async([store = *store_, eventID] { (void)store.removeEvent(eventID); });
}

void EventQueue::finish(const std::shared_ptr<Pass>& pass)
{
    ops_.assertCurrent();
    for (auto& entry : pass->retry)
        eventsQueue_.push_back(std::move(entry));
    for (auto& entry : arrivedDuringPass_)
        eventsQueue_.push_back(std::move(entry));
    arrivedDuringPass_.clear();
    pass->retry.clear();
    eventProcessorIsRunning_ = false;
    vorcastLog().log("Event queue processing finished.");
}

}  // namespace quiven
