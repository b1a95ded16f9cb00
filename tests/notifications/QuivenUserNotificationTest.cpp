// The update and hand-over notifications on a centre of the test's own with a clock it moves:
// identifiers, texts, sounds, the badge count of waiting notifications, permission and the delay.
#include "platform/usernotifications/CentreTestSupport.h"
#include "support/LogCapture.h"
#include "notifications/QuivenUserNotification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace notification_test;
using namespace std::chrono_literals;
using quiven::QuivenUserNotification;

// Drives notifications from their making to their delivery on a private centre, so nothing reaches
// the real desktop. A factory function prepares content, the sender checks permission, fills in
// the badge and queues a request, and the centre delivers it once the manual clock has passed its
// delay. Sending is asynchronous, so tests run the event loop until the expected state appears.
// Permission has to be granted first, or nothing is queued.
class UpdateNotifications : public LogCapture {
protected:
    // Runs once before the first test, as waiting for results later depends on Qt's event loop.
    static void SetUpTestSuite() { startQt(); }
    void SetUp() override
    {
        LogCapture::SetUp();
        // The clock is shared: the centre takes its time from it and the test moves it, so no test
        // has to wait out the real delay.
        clock = std::make_shared<un::ManualNotificationClock>();
        centre = std::make_unique<un::NotificationCenter>(clock);
        sender = std::make_unique<quiven::UserNotificationsSender>(*centre);
    }
    // The variable belongs to the whole process and would otherwise decide permission in later
    // tests too.
    void TearDown() override { unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED"); }

    // Posts and waits until the centre holds that many pending requests.
    bool post(QuivenUserNotification::Prepared p, size_t pendingAfter)
    {
        QuivenUserNotification::post(*sender, std::move(p));
        // The wait ends as soon as the count matches, so the number given has to differ from the
        // current one. A post that replaces a pending request leaves the count as it is and cannot
        // be awaited this way.
        return quiven::test::processEventsUntil([&] { return pending(*centre).size() == pendingAfter; });
    }
    // None can mean two things: no pending request has this identifier, or the request carries no
    // badge.
    std::optional<int> badgeOf(const std::string& identifier)
    {
        for (const auto& r : pending(*centre))
            if (r.identifier == identifier)
                return r.content.badge;
        return std::nullopt;
    }

    std::shared_ptr<un::ManualNotificationClock> clock;
    std::unique_ptr<un::NotificationCenter> centre;
    // Declared after the centre it is built on, so it is destroyed first.
    std::unique_ptr<quiven::UserNotificationsSender> sender;
};

TEST_F(UpdateNotifications, IdentifiersTextsAndSounds)
{
    using Q = QuivenUserNotification;
    // An empty identifier leaves the choice to the sender, which makes a new one for each post; a
    // fixed one lets a later post replace an earlier one.
    struct Case {
        Q::Prepared made;
        std::optional<std::string> identifier;
        const char* title;
        const char* body;
        bool soundAndBadge;
    };
    // Firmware identifiers include the device's id, so equal versions for two devices stay apart,
    // and the notice about several updates ends in "multiple" in place of a version.
    const Case cases[] = {
        {Q::takenContainerNotification("Travel", "studio-mac"), std::nullopt, "Read-only Access Revoked",
         "studio-mac has taken ownership of the shared container \"Travel\"", false},
        {Q::appUpdateAvailableNotification("quiven-macOS-1.5.0-100+R"), "app-update-quiven-macOS-1.5.0-100+R",
         "quiven Utility Update Available",
         "Version quiven-macOS-1.5.0-100+R is available. Open quiven Utility to install the update.", true},
        {Q::appUpdatesAvailableNotification(), "app-updates", "quiven Utility Update Available",
         "Updates are available for quiven Utility. Open quiven Utility to install an update.", true},
        {Q::firmwareUpdateAvailableNotification("Dorvex", "quiven-dorvex-2-1.8-4200+R", "G1"),
         "firmware-update-G1-quiven-dorvex-2-1.8-4200+R", "Firmware Update Available",
         "Version quiven-dorvex-2-1.8-4200+R is available for device Dorvex. Open quiven Utility to install the update.",
         true},
        {Q::firmwareUpdatesAvailableNotification("Dorvex", "G1"), "firmware-update-G1-multiple",
         "Firmware Update Available", "Updates are available for device Dorvex. Open quiven Utility to install an update.",
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.made.identifier, c.identifier) << c.title;
        EXPECT_EQ(c.made.content.title, c.title);
        EXPECT_EQ(c.made.content.body, c.body);
        // This flag only asks for a badge. The number itself depends on what is waiting at the
        // time of sending, so it is still missing from the content.
        EXPECT_EQ(c.made.badge, c.soundAndBadge) << c.body;
        EXPECT_EQ(c.made.content.sound.has_value(), c.soundAndBadge) << c.body;
        if (c.made.content.sound) {
            EXPECT_EQ(*c.made.content.sound, un::NotificationSound::defaultSound());
        }
        EXPECT_FALSE(c.made.content.badge) << "the sender sets the badge";
    }
}

TEST_F(UpdateNotifications, OneVersionTwiceIsOneNotificationWithItsBadge)
{
    ASSERT_TRUE(grant(*centre));
    ASSERT_TRUE(post(QuivenUserNotification::appUpdateAvailableNotification("v1"), 1));
    EXPECT_EQ(badgeOf("app-update-v1"), 1);
    // Posted without waiting, because the repeated version leaves the count at 1. The third post
    // brings it to 2, which shows that both have been handled.
    QuivenUserNotification::post(*sender, QuivenUserNotification::appUpdateAvailableNotification("v1"));
    QuivenUserNotification::post(*sender, QuivenUserNotification::appUpdatesAvailableNotification());
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return pending(*centre).size() == 2; }));
    // The repeated request does not count its own earlier copy; otherwise this would be 2.
    EXPECT_EQ(badgeOf("app-update-v1"), 1);
    EXPECT_EQ(badgeOf("app-updates"), 2);
}

TEST_F(UpdateNotifications, TwoVersionsStandSideBySideAndTakenContainersAreNotCounted)
{
    ASSERT_TRUE(grant(*centre));
    // Two posts with the same text are both kept, since neither has a fixed identifier.
    ASSERT_TRUE(post(QuivenUserNotification::takenContainerNotification("Travel", "studio"), 1));
    ASSERT_TRUE(post(QuivenUserNotification::takenContainerNotification("Travel", "studio"), 2));  // a new identifier each
    ASSERT_TRUE(post(QuivenUserNotification::firmwareUpdateAvailableNotification("D", "v1", "G"), 3));
    ASSERT_TRUE(post(QuivenUserNotification::firmwareUpdateAvailableNotification("D", "v2", "G"), 4));
    // Two container notices are already pending, yet the first firmware notice gets 1, because
    // only those that carry a badge are counted.
    EXPECT_EQ(badgeOf("firmware-update-G-v1"), 1);
    EXPECT_EQ(badgeOf("firmware-update-G-v2"), 2);
    for (const auto& r : pending(*centre))
        if (!r.identifier.starts_with("firmware-update-")) {
            EXPECT_FALSE(r.content.badge);
        }
    // Delivered ones count as much as pending ones.
    clock->advance(2s);
    ASSERT_TRUE(deliveredCount(*centre, 4));
    ASSERT_TRUE(post(QuivenUserNotification::firmwareUpdatesAvailableNotification("D", "G"), 1));
    // The two delivered firmware notices and this one make 3; the container notices are again left
    // out.
    EXPECT_EQ(badgeOf("firmware-update-G-multiple"), 3);
}

TEST_F(UpdateNotifications, WithoutPermissionNothingIsSentAndNothingLogged)
{
    // The empty entry leaves permission undecided, as it was never asked for; the other one has
    // the request refused. Both must have the same quiet outcome.
    for (const char* answer : {"", "no"}) {
        if (*answer) {
            setenv("QUIVEN_NOTIFICATIONS_ALLOWED", answer, 1);
            EXPECT_FALSE(grant(*centre));
        }
        // Drops what was logged so far, so that the check at the end sees only messages caused by
        // this post.
        take();
        // A marker sent after it shows when the sender has done with the first one.
        QuivenUserNotification::post(*sender, QuivenUserNotification::appUpdateAvailableNotification("v1"));
        bool settled = false;
        centre->getNotificationSettings([&](un::NotificationSettings) { centre->getPendingNotificationRequests([&](auto) { settled = true; }); });
        ASSERT_TRUE(quiven::test::processEventsUntil([&] { return settled; }));
        EXPECT_TRUE(pending(*centre).empty()) << answer;
        EXPECT_TRUE(take().empty()) << answer;
    }
}

TEST_F(UpdateNotifications, ShownTwoSecondsAfterSending)
{
    ASSERT_TRUE(grant(*centre));
    ASSERT_TRUE(post(QuivenUserNotification::appUpdatesAvailableNotification(), 1));
    const auto trigger = pending(*centre).front().trigger;
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->timeInterval, 2.0);
    // One millisecond short of the delay nothing may appear; the next step lands exactly on 2000
    // ms, which already counts as due.
    clock->advance(1999ms);
    EXPECT_TRUE(delivered(*centre).empty());
    clock->advance(1ms);
    ASSERT_TRUE(deliveredCount(*centre, 1));
    EXPECT_EQ(delivered(*centre).front().request.identifier, "app-updates");
}

}  // namespace
