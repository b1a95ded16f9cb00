/*
 * Keeps pending and delivered notifications on a serial queue and carries each request from one
 * list to the other. add stores a request with a deadline and asks the clock for a wake; the wake
 * runs deliverDue on the queue, which takes out what is due and hops to the main queue to ask
 * about activity and the delegate. The answer hops back to the queue, where present applies the
 * granted permissions and updates the list, badge and desktop. The delegate and the activity
 * question sit under a mutex instead, and queued work holds the centre weakly, so it is dropped
 * once the centre is gone.
 */
#include "platform/usernotifications/NotificationCenter.h"

#include "platform/oslog/Immortal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace platform::usernotifications {

namespace {

// Every live centre, so that a delegate going away leaves none of them pointing at it.
std::mutex& centresMutex()
{
    static std::mutex m;
    return m;
}
std::set<NotificationCenter*>& centres()
{
    static oslog::Immortal<std::set<NotificationCenter*>> all;
    return *all;
}

bool permissionSetting()
{
    const char* value = std::getenv("QUIVEN_NOTIFICATIONS_ALLOWED");
    if (!value)
        return true;
    const std::string text(value);
    // The comparison is exact and case-sensitive: "False" or an empty value still grants.
    return text != "0" && text != "no" && text != "false";
}

// About a hundred years.
constexpr double kLongestInterval = 3.2e9;

// No trigger at all is valid and means delivery at once. Zero, negative, infinite and NaN
// intervals are refused.
bool validTrigger(const std::optional<TimeIntervalNotificationTrigger>& trigger)
{
    return !trigger || (std::isfinite(trigger->timeInterval) && trigger->timeInterval > 0);
}

}  // namespace

const char* code(NotificationError error)
{
    switch (error) {
    case NotificationError::notificationsNotAllowed: return "UN_NOT_ALLOWED";
    case NotificationError::invalidTrigger: return "UN_INVALID_TRIGGER";
    }
    return "";
}

std::string localizedDescription(NotificationError error)
{
    switch (error) {
    case NotificationError::notificationsNotAllowed: return "Notifications are not allowed for this application.";
    case NotificationError::invalidTrigger: return "The time interval of a notification trigger must be greater than 0.";
    }
    return {};
}

// The registry lock is held through the whole loop, so no centre can finish unregistering while it
// is being visited. The lock order is registry first, then the centre's own mutex; taking them the
// other way round elsewhere could deadlock.
NotificationCenterDelegate::~NotificationCenterDelegate()
{
    std::lock_guard lock(centresMutex());
    for (NotificationCenter* centre : centres())
        centre->forgetDelegate(this);
}

NotificationCenter& NotificationCenter::current()
{
    // Allocated once and never deleted, so it remains usable by code that runs while the process
    // exits.
    static NotificationCenter* centre = new NotificationCenter();
    return *centre;
}

NotificationCenter::NotificationCenter(std::shared_ptr<NotificationClock> clock)
    : clock_(std::move(clock)), queue_("com.quiven.usernotifications"), self_(std::make_shared<NotificationCenter*>(this))
{
    std::lock_guard lock(centresMutex());
    centres().insert(this);
}

NotificationCenter::~NotificationCenter()
{
    {
        // The inner scope frees the registry lock before the wait on the queue below. Work still
        // queued may destroy a delegate, whose destructor needs this lock, and holding it here
        // would then deadlock.
        std::lock_guard lock(centresMutex());
        centres().erase(this);
    }
    // Work queued from now on finds the centre gone.
    queue_.sync([this] { self_.reset(); });
}

// Wraps work so that it runs on the queue with the centre, or not at all. The destructor resets
// self_ on the same serial queue, so a job either finishes before that or finds the weak pointer
// expired; in the second case its completion is not called.
template <class Work>
void NotificationCenter::onQueue(Work work)
{
    queue_.async([weak = std::weak_ptr<NotificationCenter*>(self_), work = std::move(work)]() mutable {
        if (auto alive = weak.lock())
            work(**alive);
    });
}

void NotificationCenter::requestAuthorization(AuthorizationOptions options,
                                              std::function<void(bool, std::optional<NotificationError>)> completion)
{
    onQueue([options, completion = std::move(completion)](NotificationCenter& self) {
        const bool granted = permissionSetting();
        self.settings_.authorizationStatus = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
        // Each request overwrites the options of the one before rather than adding to them, and a
        // denial clears them.
        self.authorizedOptions_ = granted ? options : 0;
        if (completion)
            completion(granted, std::nullopt);
    });
}

void NotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion)
{
    onQueue([completion = std::move(completion)](NotificationCenter& self) {
        if (completion)
            completion(self.settings_);
    });
}

void NotificationCenter::add(NotificationRequest request, std::function<void(std::optional<NotificationError>)> completion)
{
    onQueue([request = std::move(request), completion = std::move(completion)](NotificationCenter& self) mutable {
        const auto status = self.settings_.authorizationStatus;
        std::optional<NotificationError> error;
        // Permission is checked before the trigger, so a bad interval without permission reports
        // notificationsNotAllowed.
        if (status != AuthorizationStatus::authorized && status != AuthorizationStatus::provisional)
            error = NotificationError::notificationsNotAllowed;
        else if (!validTrigger(request.trigger))
            error = NotificationError::invalidTrigger;
        if (!error) {
            // Done only after validation, so a refused request leaves the pending one with its
            // identifier alone. The replaced request's wake is not cancelled; when it fires,
            // deliverDue goes by the deadlines in the list.
            std::erase_if(self.pending_, [&](const Pending& p) { return p.request.identifier == request.identifier; });
            const double seconds = request.trigger ? request.trigger->timeInterval : 0.0;
            // Beyond the clock's range a trigger never comes due.
            const bool never = seconds > kLongestInterval;
            // The sum is skipped for huge intervals because the conversion to clock ticks could
            // overflow. With a 64-bit nanosecond clock the limit of 3.2e9 seconds is 3.2e18 ticks,
            // below the maximum of about 9.2e18. A request beyond it stays pending until it is
            // removed or replaced.
            const auto deadline = never ? NotificationClock::TimePoint::max()
                                        : self.clock_->now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(seconds));
            self.pending_.push_back({std::move(request), deadline});
            if (!never) {
                // The wake captures a copy of the queue and a weak pointer, not the centre, and
                // only passes the work on to the queue, where pending_ may be touched.
                self.clock_->wakeAt(deadline, [weak = std::weak_ptr<NotificationCenter*>(self.self_), queue = self.queue_] {
                    queue.async([weak] {
                        if (auto alive = weak.lock())
                            (*alive)->deliverDue();
                    });
                });
            }
        }
        if (completion)
            completion(error);
    });
}

// Handles whatever is due by now, not one particular request, so a wake whose request was removed
// or already delivered does no harm. With deadlines 10, 12 and 11 and the time at 11, it takes out
// 10 and 11 and leaves 12.
void NotificationCenter::deliverDue()
{
    const auto now = clock_->now();
    std::vector<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->deadline <= now) {
            due.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    // The pending list is in the order of adding; sorting gives the order of deadlines, and a
    // stable sort keeps the order of adding for equal ones.
    std::stable_sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.deadline < b.deadline; });
    for (Pending& p : due) {
        Notification notification{std::move(p.request), now};
        // Whether the application is active, and its delegate, are the main thread's to answer.
        dispatch::Queue::main().async([weak = std::weak_ptr<NotificationCenter*>(self_), queue = queue_,
                                       notification = std::move(notification)]() mutable {
            auto alive = weak.lock();
            if (!alive)
                return;
            NotificationCenter& self = **alive;
            NotificationCenterDelegate* delegate = nullptr;
            std::function<bool()> isActive;
            {
                // Both are copied under the lock and called after it is released, so the activity
                // question or the delegate may call setDelegate or setApplicationActivity without
                // deadlocking on the mutex.
                std::lock_guard lock(self.mutex_);
                delegate = self.delegate_;
                isActive = self.isActive_;
            }
            const bool active = isActive && isActive();
            // Returns to the centre's queue, because present changes the lists and the badge. It
            // holds its own copy of the notification, as the delegate may answer long after this
            // block has ended.
            auto answer = [weak, queue, notification](PresentationOptions options) {
                queue.async([weak, notification, options]() mutable {
                    if (auto alive = weak.lock())
                        (*alive)->present(std::move(notification), options);
                });
            };
            // An unset activity question counts as inactive. Everything is offered here; present
            // cuts it down to what was authorized.
            if (!active) {
                answer(presentationBanner | presentationList | presentationBadge | presentationSound);
            } else if (!delegate) {
                // Zero still goes through present, so an older delivered notification with this
                // identifier is removed and its banner closed.
                answer(0);
            } else {
                // The flag is shared because std::function may be copied: a second answer, through
                // whichever copy, is ignored. The request has already left the pending list, so
                // until the delegate answers it is in neither list.
                auto once = std::make_shared<std::once_flag>();
                delegate->willPresent(self, notification, [once, answer](PresentationOptions options) {
                    std::call_once(*once, answer, options);
                });
            }
        });
    }
}

// Translates between two bit sets whose values differ: alert (4) becomes list and banner (4 + 8).
// Authorized badge and alert, 1 + 4 = 5, allow 1 + 12 = 13, so an offer of all options, 15, is
// reduced to 13 and loses the sound.
PresentationOptions NotificationCenter::allowedPresentation() const
{
    PresentationOptions allowed = 0;
    if (authorizedOptions_ & authorizationAlert)
        allowed |= presentationBanner | presentationList;
    if (authorizedOptions_ & authorizationBadge)
        allowed |= presentationBadge;
    if (authorizedOptions_ & authorizationSound)
        allowed |= presentationSound;
    return allowed;
}

void NotificationCenter::present(Notification notification, PresentationOptions options)
{
    options &= allowedPresentation();
    // These references point into the notification, which is moved into the list at the end, so
    // nothing may use them after that.
    const std::string& identifier = notification.request.identifier;
    const auto& content = notification.request.content;
    // The older entry is dropped whatever the options are, and the new one goes to the end, which
    // keeps the list in order of delivery.
    std::erase_if(delivered_, [&](const Notification& n) { return n.request.identifier == identifier; });
    // The result of show is not used: the list and badge are updated even without a desktop
    // server. Without the banner option, close takes down a banner left by an earlier notification
    // with this identifier.
    if (options & presentationBanner)
        desktop_.show(identifier, content, (options & presentationSound) && content.sound.has_value());
    else
        desktop_.close(identifier);
    // A notification without a badge leaves the current number as it is.
    if ((options & presentationBadge) && content.badge)
        badge_ = *content.badge;
    if (options & presentationList)
        delivered_.push_back(std::move(notification));
}

void NotificationCenter::getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion)
{
    onQueue([completion = std::move(completion)](NotificationCenter& self) {
        std::vector<NotificationRequest> requests;
        for (const Pending& p : self.pending_)
            requests.push_back(p.request);
        if (completion)
            completion(std::move(requests));
    });
}

void NotificationCenter::getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion)
{
    onQueue([completion = std::move(completion)](NotificationCenter& self) {
        if (completion)
            completion(self.delivered_);
    });
}

void NotificationCenter::removePendingNotificationRequests(std::vector<std::string> identifiers)
{
    onQueue([identifiers = std::move(identifiers)](NotificationCenter& self) {
        std::erase_if(self.pending_, [&](const Pending& p) {
            return std::find(identifiers.begin(), identifiers.end(), p.request.identifier) != identifiers.end();
        });
    });
}

void NotificationCenter::removeAllPendingNotificationRequests()
{
    onQueue([](NotificationCenter& self) {
        self.pending_.clear();
    });
}

void NotificationCenter::removeDelivered(const std::function<bool(const Notification&)>& which)
{
    for (auto it = delivered_.begin(); it != delivered_.end();) {
        if (which(*it)) {
            // The desktop is told before the erase, since the identifier is read from the element
            // about to go.
            desktop_.close(it->request.identifier);
            it = delivered_.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::removeDeliveredNotifications(std::vector<std::string> identifiers)
{
    onQueue([identifiers = std::move(identifiers)](NotificationCenter& self) {
        self.removeDelivered([&](const Notification& n) {
            return std::find(identifiers.begin(), identifiers.end(), n.request.identifier) != identifiers.end();
        });
    });
}

void NotificationCenter::removeAllDeliveredNotifications()
{
    onQueue([](NotificationCenter& self) {
        self.removeDelivered([](const Notification&) { return true; });
    });
}

void NotificationCenter::setBadgeCount(int count, std::function<void(std::optional<NotificationError>)> completion)
{
    onQueue([count, completion = std::move(completion)](NotificationCenter& self) {
        // Set directly, without the authorization check that a badge carried by a notification
        // passes through.
        self.badge_ = count;
        if (completion)
            completion(std::nullopt);
    });
}

int NotificationCenter::badgeCount() const
{
    // Waits its turn on the queue, so it sees a setBadgeCount made earlier from the same thread.
    // Called from the queue itself, it would wait for its own job.
    return queue_.syncValue([this] { return badge_; });
}

void NotificationCenter::setDelegate(NotificationCenterDelegate* delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

NotificationCenterDelegate* NotificationCenter::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void NotificationCenter::forgetDelegate(NotificationCenterDelegate* delegate)
{
    std::lock_guard lock(mutex_);
    // The comparison spares a different delegate installed in this centre, as the caller goes
    // through all live centres.
    if (delegate_ == delegate)
        delegate_ = nullptr;
}

void NotificationCenter::setApplicationActivity(std::function<bool()> isActive)
{
    std::lock_guard lock(mutex_);
    isActive_ = std::move(isActive);
}

}  // namespace platform::usernotifications
