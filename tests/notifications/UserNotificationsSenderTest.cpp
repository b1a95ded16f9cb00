// The notification sender's permission request: the centre's answer reaches the completion, on
// the centre's queue.
#include "platform/usernotifications/CentreTestSupport.h"
#include "notifications/UserNotificationsSender.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace notification_test;

// Steers the centre's answer through an environment variable, once to grant and once to refuse,
// and checks what the sender hands on. TearDown removes the variable so that no setting leaks into
// the next test.
class SenderAuthorization : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startQt(); }
    void TearDown() override { unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED"); }
};

TEST_F(SenderAuthorization, TheCentresAnswerOnItsQueue)
{
    un::NotificationCenter centre;
    quiven::UserNotificationsSender sender(centre);
    for (auto [setting, granted] : {std::pair{"1", true}, std::pair{"no", false}}) {
        setenv("QUIVEN_NOTIFICATIONS_ALLOWED", setting, 1);
        const auto answered = answer<std::pair<bool, bool>>([&](std::function<void(std::pair<bool, bool>)> done) {
            // The queue is asked inside the completion, as isCurrent speaks for whoever calls it;
            // the pair carries both findings out.
            sender.requestAuthorization([&, done](bool g) { done({g, centre.queue().isCurrent()}); });
        });
        // The checks below dereference the answer, so a missing one must stop the test.
        ASSERT_TRUE(answered) << setting;
        EXPECT_EQ(answered->first, granted) << setting;
        EXPECT_TRUE(answered->second) << setting;
    }
}

TEST_F(SenderAuthorization, OneSenderPerProcess)
{
    EXPECT_EQ(&quiven::UserNotificationsSender::shared(), &quiven::UserNotificationsSender::shared());
}

}  // namespace
