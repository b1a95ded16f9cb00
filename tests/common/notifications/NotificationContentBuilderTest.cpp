/*
 * Checks how NotificationContentBuilder collects a title, a body and optional steps into a
 * MutableNotificationContent, and that the content passes through the notification centre
 * unchanged. Three tests use the builder by itself and read the fields of what build() returns.
 * The last one puts the built content into a request with a time trigger, adds it to a centre that
 * runs on a manual clock, and compares first the pending and then the delivered copy with the
 * original.
 */
#include "common/notifications/NotificationContentBuilder.h"

#include "platform/usernotifications/CentreTestSupport.h"

#include <gtest/gtest.h>

namespace {

using quiven::NotificationContentBuilder;
using platform::usernotifications::MutableNotificationContent;
using platform::usernotifications::NotificationAttachment;
using platform::usernotifications::NotificationSound;

TEST(NotificationContentBuilder, TitleAndBodyAloneLeaveEverythingElseEmpty)
{
    const MutableNotificationContent content = NotificationContentBuilder("Title", "Body").build();
    EXPECT_EQ(content.title, "Title");
    EXPECT_EQ(content.body, "Body");
    EXPECT_TRUE(content.userInfo.isEmpty());
    EXPECT_FALSE(content.sound);
    EXPECT_FALSE(content.badge);
    EXPECT_EQ(content.subtitle, "");
    EXPECT_EQ(content.categoryIdentifier, "");
    EXPECT_TRUE(content.attachments.empty());
}

TEST(NotificationContentBuilder, EveryStepChainsAndItsSecondValueHolds)
{
    // The builder is a named object rather than a temporary, because the steps are applied in two
    // rounds and the second has to meet the values left by the first.
    NotificationContentBuilder builder("T", "B");
    const QVariantMap firstInfo{{QStringLiteral("a"), 1}};
    const QVariantMap secondInfo{{QStringLiteral("b"), QStringLiteral("two")}};
    const std::vector<NotificationAttachment> one{{"logo", "/tmp/one.png"}};
    const std::vector<NotificationAttachment> two{{"logo", "/tmp/two.png"}, {"icon", "/tmp/icon.png"}};
    NotificationContentBuilder& chained = builder.withSubtitle("first")
                                              .withUserInfo(firstInfo)
                                              .withSound(NotificationSound::defaultSound())
                                              .withBadge(1)
                                              .withAttachments(one)
                                              .withCategoryIdentifier("first");
    // Equal addresses show that a step returns the builder itself. If a step returned a copy, the
    // later steps of the next statement would act on that copy and be lost.
    EXPECT_EQ(&chained, &builder);
    // This round leaves out the sound, so the one set first must still be there. The other values
    // must replace their predecessors, not merge with them: key "a" has to vanish from the user
    // info, and two attachments are expected where appending would give three.
    builder.withSubtitle("second").withUserInfo(secondInfo).withBadge(2).withAttachments(two).withCategoryIdentifier(
        "second");

    const MutableNotificationContent content = builder.build();
    EXPECT_EQ(content.subtitle, "second");
    EXPECT_EQ(content.userInfo, secondInfo);
    EXPECT_EQ(content.sound, NotificationSound::defaultSound());
    EXPECT_EQ(content.badge, 2);
    EXPECT_EQ(content.attachments, two);
    EXPECT_EQ(content.categoryIdentifier, "second");
    EXPECT_EQ(content.title, "T");
    EXPECT_EQ(content.body, "B");
}

TEST(NotificationContentBuilder, EachBuildIsNewAndAStepBetweenShowsOnlyInTheSecond)
{
    NotificationContentBuilder builder("Update", "Version 2 is available.");
    builder.withBadge(3);
    MutableNotificationContent first = builder.build();
    builder.withSubtitle("Dorvex");
    const MutableNotificationContent second = builder.build();
    EXPECT_EQ(first.subtitle, "");
    EXPECT_EQ(second.subtitle, "Dorvex");
    EXPECT_EQ(first.badge, 3);
    EXPECT_EQ(second.badge, 3);
    // The contents must not share state: a change to the first may reach neither the second nor
    // what the builder makes next.
    first.title = "changed";
    EXPECT_EQ(second.title, "Update");
    EXPECT_EQ(builder.build().title, "Update");
}

TEST(NotificationContentBuilder, TheCentreDeliversTheBuiltContentAsItIs)
{
    notification_test::startQt();
    // The test keeps its own pointer to the clock it hands to the centre, so that it can make the
    // trigger due without really waiting.
    auto clock = std::make_shared<platform::usernotifications::ManualNotificationClock>();
    platform::usernotifications::NotificationCenter centre(clock);
    ASSERT_TRUE(notification_test::grant(centre));
    const MutableNotificationContent content = NotificationContentBuilder("Firmware Update Available", "Version 2.1")
                                                   .withSound(NotificationSound::defaultSound())
                                                   .withUserInfo({{QStringLiteral("fguid"), QStringLiteral("F1")}})
                                                   .build();
    ASSERT_EQ(notification_test::add(centre, {"firmware-update-F1-2.1", content,
                                              platform::usernotifications::TimeIntervalNotificationTrigger{2.0}}),
              std::nullopt);
    ASSERT_EQ(notification_test::pending(centre).at(0).content, content);
    // This is exactly the trigger's interval of 2.0 seconds, so the request has to be due when the
    // interval is reached, not some time later.
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(notification_test::deliveredCount(centre, 1));
    EXPECT_EQ(notification_test::delivered(centre).at(0).request.content, content);
}

}  // namespace
