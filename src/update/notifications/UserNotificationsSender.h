// The process-wide sender of local notifications, over the platform's notification centre.
#pragma once

#include <functional>

namespace platform::usernotifications {
class NotificationCenter;
}

namespace quiven {

class UserNotificationsSender {
public:
    // Made on first use, over the process's centre.
    static UserNotificationsSender& shared();

    explicit UserNotificationsSender(platform::usernotifications::NotificationCenter& center);

    // Asks the centre for permission to show alerts, play sounds and set badges; the completion
    // gets the answer (true when granted) on the centre's queue.
    void requestAuthorization(std::function<void(bool granted)> completion);

private:
    platform::usernotifications::NotificationCenter& center_;
};

}  // namespace quiven
