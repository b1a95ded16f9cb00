// Stand-in for the platform's user-notification centre: permission, requests by identifier with
// time-interval triggers, the pending and delivered lists, removal and the application's badge.
// Delivered notifications are shown through the desktop's notification server when there is one
// (DesktopNotifications.h); the lists work without it.
//
// The centre's state lives on its own serial queue, where every completion runs. While the
// application is active (an injectable question, asked on the main queue) a delivered
// notification is shown only as the delegate's willPresent answer says; without a delegate it is
// not shown. While it is inactive it is shown as banner, in the list, with its badge and sound.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/NotificationClock.h"
#include "platform/usernotifications/NotificationContent.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::usernotifications {

enum class NotificationError { notificationsNotAllowed, invalidTrigger };
// "UN_NOT_ALLOWED", "UN_INVALID_TRIGGER".
const char* code(NotificationError error);
std::string localizedDescription(NotificationError error);

enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

// Bit sets.
enum AuthorizationOption : unsigned { authorizationBadge = 1, authorizationSound = 2, authorizationAlert = 4 };
using AuthorizationOptions = unsigned;
enum PresentationOption : unsigned { presentationBadge = 1, presentationSound = 2, presentationList = 4, presentationBanner = 8 };
using PresentationOptions = unsigned;

struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
};

class NotificationCenter;

// Asked on the main queue for a notification delivered while the application is active; the
// completion (callable once, from any thread) gives the presentation options. The centre forgets
// a delegate when it is destroyed.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate();
    virtual void willPresent(NotificationCenter& center, const Notification& notification,
                             std::function<void(PresentationOptions)> completion) = 0;
};

class NotificationCenter {
public:
    // The process's centre.
    static NotificationCenter& current();

    // A centre of its own, for tests.
    explicit NotificationCenter(std::shared_ptr<NotificationClock> clock = systemNotificationClock());
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The answer is the setting QUIVEN_NOTIFICATIONS_ALLOWED ("0", "no" or "false": denied;
    // anything else or unset: granted), read at each request. No error is ever given.
    void requestAuthorization(AuthorizationOptions options,
                              std::function<void(bool granted, std::optional<NotificationError>)> completion);
    void getNotificationSettings(std::function<void(NotificationSettings)> completion);

    // Adds the request, replacing a pending one of the same identifier; a delivered one of that
    // identifier is replaced when the new one is delivered. Fails without permission and for a
    // trigger whose interval is not positive and finite.
    void add(NotificationRequest request, std::function<void(std::optional<NotificationError>)> completion = {});
    void getPendingNotificationRequests(std::function<void(std::vector<NotificationRequest>)> completion);
    // In the order of delivery.
    void getDeliveredNotifications(std::function<void(std::vector<Notification>)> completion);
    void removePendingNotificationRequests(std::vector<std::string> identifiers);
    void removeAllPendingNotificationRequests();
    // Also closes them on the desktop's notification server.
    void removeDeliveredNotifications(std::vector<std::string> identifiers);
    void removeAllDeliveredNotifications();

    // The application's badge: set by a delivered notification that carries one, or here.
    void setBadgeCount(int count, std::function<void(std::optional<NotificationError>)> completion = {});
    // Not on the centre's queue.
    int badgeCount() const;

    // Any thread. The delegate is held weakly: it must outlive its installation or be destroyed
    // (which uninstalls it).
    void setDelegate(NotificationCenterDelegate* delegate);
    NotificationCenterDelegate* delegate() const;
    // Whether the application is active; asked on the main queue. By default it is not.
    void setApplicationActivity(std::function<bool()> isActive);

    const dispatch::Queue& queue() const { return queue_; }

private:
    struct Pending {
        NotificationRequest request;
        NotificationClock::TimePoint deadline;
    };

    template <class Work>
    void onQueue(Work work);

    void deliverDue();
    void present(Notification notification, PresentationOptions options);
    void removeDelivered(const std::function<bool(const Notification&)>& which);
    void forgetDelegate(NotificationCenterDelegate* delegate);
    PresentationOptions allowedPresentation() const;

    std::shared_ptr<NotificationClock> clock_;
    dispatch::Queue queue_;
    // On the queue:
    NotificationSettings settings_;
    AuthorizationOptions authorizedOptions_ = 0;
    std::vector<Pending> pending_;
    std::vector<Notification> delivered_;
    int badge_ = 0;
    DesktopNotifications desktop_;
    // Under the mutex:
    mutable std::mutex mutex_;
    NotificationCenterDelegate* delegate_ = nullptr;
    std::function<bool()> isActive_;
    // Lets queued work see that the centre is gone.
    std::shared_ptr<NotificationCenter*> self_;

    friend class NotificationCenterDelegate;
};

}  // namespace platform::usernotifications
