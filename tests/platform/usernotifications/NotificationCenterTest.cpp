/*
 * Drives a notification centre through permission, scheduling, replacement, removal, badges, the
 * delegate's decision and a desktop server on the session bus. Each fixture test gets a new centre
 * on a manual clock, so a trigger comes due only through advance(). The centre answers through
 * completions, which the helpers turn into plain values by serving the main thread's events; a
 * delivery therefore has to be waited for rather than read right after add. DesktopServerTest puts
 * a fake server on the bus name that startQt left in the environment, and has it registered before
 * anything is added.
 */
#include "CentreTestSupport.h"
#include "FakeNotificationServer.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace notification_test;
using namespace std::chrono_literals;

// Asks over the process's shared session connection, not the fake server's own one, so a true
// answer means that the bus itself knows the name. The tests run left to right: the interface is
// only dereferenced once it is known to exist.
bool serverPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serverName()).value();
}

// Gives each test a new centre and clock. The permission variable is cleared both before and after
// a test, so neither the calling shell nor a test that stopped at a failed assertion decides the
// next one's permission.
class NotificationCenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startQt(); }
    void SetUp() override
    {
        unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED");
        clock = std::make_shared<un::ManualNotificationClock>();
        centre = std::make_unique<un::NotificationCenter>(clock);
    }
    void TearDown() override { unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED"); }

    // Shared with the centre: the test advances the very clock against which the centre measures
    // its triggers.
    std::shared_ptr<un::ManualNotificationClock> clock;
    std::unique_ptr<un::NotificationCenter> centre;
};

// Answers the presentation question as told and remembers that it was asked, and where.
class Presenter : public un::NotificationCenterDelegate {
public:
    explicit Presenter(un::PresentationOptions options) : options_(options) {}
    void willPresent(un::NotificationCenter&, const un::Notification& n,
                     std::function<void(un::PresentationOptions)> completion) override
    {
        // Both records are made before the completion is called, so they are there by the time the
        // decision takes effect.
        asked.push_back(n.request.identifier);
        askedOnMain = platform::dispatch::Queue::main().isCurrent();
        completion(options_);
        completion(0);  // a second answer counts for nothing
    }
    std::vector<std::string> asked;
    bool askedOnMain = false;

private:
    // A set of bits given back for every question; 0 asks for no presentation at all.
    un::PresentationOptions options_;
};

TEST_F(NotificationCenterTest, PermissionFollowsTheSettingAndAnswersOnTheCentresQueue)
{
    auto settings = answer<un::NotificationSettings>([&](auto done) { centre->getNotificationSettings(done); });
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->authorizationStatus, un::AuthorizationStatus::notDetermined);

    struct Case {
        const char* setting;
        bool granted;
    };
    // Unset and "1" grant, the three words of refusal deny. The last row follows three refusals
    // and still expects a grant, so an earlier denial must not stick.
    for (const Case& c : {Case{nullptr, true}, Case{"0", false}, Case{"no", false}, Case{"false", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            setenv("QUIVEN_NOTIFICATIONS_ALLOWED", c.setting, 1);
        else
            unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED");
        // The queue has to be examined inside the centre's completion, and only the result is
        // carried back to the main thread. done is copied because the parameter ends when the
        // asking lambda returns, which may be before the answer comes; the rest may be held by
        // reference since answer() waits.
        auto onQueue = answer<bool>([&](std::function<void(bool)> done) {
            centre->requestAuthorization(un::authorizationAlert, [&, done](bool granted, std::optional<un::NotificationError> e) {
                EXPECT_EQ(granted, c.granted);
                EXPECT_FALSE(e);
                done(centre->queue().isCurrent());
            });
        });
        // Comparing the optional itself also fails when no answer came in time.
        EXPECT_EQ(onQueue, true);
        settings = answer<un::NotificationSettings>([&](auto done) { centre->getNotificationSettings(done); });
        EXPECT_EQ(settings->authorizationStatus,
                  c.granted ? un::AuthorizationStatus::authorized : un::AuthorizationStatus::denied);
    }
}

TEST_F(NotificationCenterTest, AddingNeedsPermissionAndAPositiveFiniteInterval)
{
    // The interval is a valid one, so the refusal can only come from permission that nobody has
    // asked for yet.
    EXPECT_EQ(add(*centre, request("a", "A", 2.0)), un::NotificationError::notificationsNotAllowed);
    setenv("QUIVEN_NOTIFICATIONS_ALLOWED", "0", 1);
    EXPECT_FALSE(grant(*centre));
    EXPECT_EQ(add(*centre, request("a", "A", 2.0)), un::NotificationError::notificationsNotAllowed);
    unsetenv("QUIVEN_NOTIFICATIONS_ALLOWED");
    ASSERT_TRUE(grant(*centre));
    // NaN needs its own row: it compares false with everything, so a check for "zero or less"
    // alone would let it through, and infinity would never come due.
    for (double interval : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(add(*centre, request("a", "A", interval)), un::NotificationError::invalidTrigger);
    }
    EXPECT_TRUE(pending(*centre).empty());
    EXPECT_EQ(add(*centre, request("a", "A", 2.0)), std::nullopt);
    EXPECT_EQ(pending(*centre).size(), 1u);
    EXPECT_STREQ(un::code(un::NotificationError::invalidTrigger), "UN_INVALID_TRIGGER");
}

TEST_F(NotificationCenterTest, ATriggerFiresOnlyWhenTheClockReachesIt)
{
    ASSERT_TRUE(grant(*centre));
    ASSERT_EQ(add(*centre, request("later", "Later", 2.0)), std::nullopt);
    // One millisecond short of the two seconds, which the next advance supplies: 1999 + 1 = 2000.
    clock->advance(1999ms);
    EXPECT_EQ(pending(*centre).size(), 1u);
    EXPECT_TRUE(delivered(*centre).empty());
    clock->advance(1ms);
    ASSERT_TRUE(deliveredCount(*centre, 1));
    EXPECT_TRUE(pending(*centre).empty());
    // The date comes from the manual clock, which has stood still since the delivery, so exact
    // equality holds.
    EXPECT_EQ(delivered(*centre)[0].date, clock->now());

    // Without a trigger: at once.
    ASSERT_EQ(add(*centre, request("now", "Now")), std::nullopt);
    EXPECT_TRUE(deliveredCount(*centre, 2));
}

TEST_F(NotificationCenterTest, ASecondRequestOfAnIdentifierReplacesThePendingAndTheDeliveredOne)
{
    ASSERT_TRUE(grant(*centre));
    ASSERT_EQ(add(*centre, request("a", "one", 2.0)), std::nullopt);
    ASSERT_EQ(add(*centre, request("a", "two", 3.0)), std::nullopt);
    auto waiting = pending(*centre);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].content.title, "two");
    // Both requests were added at the same clock time, so the replaced one would fire here and the
    // new one a second later, at three seconds.
    clock->advance(2s);  // the first one's time: it is gone
    EXPECT_EQ(pending(*centre).size(), 1u);
    EXPECT_TRUE(delivered(*centre).empty());
    clock->advance(1s);
    ASSERT_TRUE(deliveredCount(*centre, 1));

    ASSERT_EQ(add(*centre, request("b", "other")), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 2));
    ASSERT_EQ(add(*centre, request("a", "three")), std::nullopt);
    // The list has two entries before and after this replacement, so waiting for the count would
    // be satisfied too early. The title of the last entry tells the two states apart: [a, b]
    // becomes [b, a] with the new "a" at the end.
    ASSERT_TRUE(quiven::test::processEventsUntil([&] {
        auto list = delivered(*centre);
        return list.size() == 2 && list.back().request.content.title == "three";
    }));
    EXPECT_EQ(delivered(*centre).front().request.identifier, "b");
}

TEST_F(NotificationCenterTest, PendingAndDeliveredNotificationsAreRemovedByIdentifierOrAll)
{
    ASSERT_TRUE(grant(*centre));
    for (const char* id : {"p1", "p2", "p3"})
        ASSERT_EQ(add(*centre, request(id, id, 60.0)), std::nullopt);
    for (const char* id : {"d1", "d2", "d3"})
        ASSERT_EQ(add(*centre, request(id, id)), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 3));

    // An unknown identifier beside a known one is passed over. The removal has no completion to
    // wait for; the list asked for next must already reflect it, with the remaining requests in
    // the order they were added.
    centre->removePendingNotificationRequests({"p2", "unknown"});
    auto waiting = pending(*centre);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].identifier, "p1");
    EXPECT_EQ(waiting[1].identifier, "p3");
    centre->removeDeliveredNotifications({"d1", "d3"});
    auto shown = delivered(*centre);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.identifier, "d2");

    centre->removeAllPendingNotificationRequests();
    centre->removeAllDeliveredNotifications();
    EXPECT_TRUE(pending(*centre).empty());
    EXPECT_TRUE(delivered(*centre).empty());
    // Sixty seconds is the interval of all three pending requests, so one that was only hidden
    // from the list would be delivered now.
    clock->advance(60s);  // the removed ones stay away
    EXPECT_TRUE(delivered(*centre).empty());
}

TEST_F(NotificationCenterTest, ADeliveredBadgeSetsTheApplicationBadgeAnAbsentOneLeavesIt)
{
    ASSERT_TRUE(grant(*centre));
    auto withBadge = request("a", "A");
    withBadge.content.badge = 3;
    ASSERT_EQ(add(*centre, withBadge), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 1));
    EXPECT_EQ(centre->badgeCount(), 3);
    ASSERT_EQ(add(*centre, request("b", "B")), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 2));
    EXPECT_EQ(centre->badgeCount(), 3);
    // The outer optional tells that an answer arrived; whether the badge changed is shown by the
    // count that follows.
    ASSERT_TRUE(answer<std::optional<un::NotificationError>>([&](auto done) { centre->setBadgeCount(0, done); }));
    EXPECT_EQ(centre->badgeCount(), 0);

    // Without the badge among the granted options the badge stays.
    ASSERT_TRUE(grant(*centre, un::authorizationAlert));
    // A new identifier, because "a" again would replace the delivered entry and the list would
    // stay at two instead of reaching three.
    withBadge.identifier = "c";
    ASSERT_EQ(add(*centre, withBadge), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 3));
    EXPECT_EQ(centre->badgeCount(), 0);
}

TEST_F(NotificationCenterTest, WhileActiveTheDelegateDecidesWhileInactiveItIsNotAsked)
{
    ASSERT_TRUE(grant(*centre));
    // One row of the table: the state of the application, the delegate's answer, and what must
    // come of it. Every request carries badge 5, so a row expecting 0 says that the badge was held
    // back, as with "list only", where the entry is listed but the badge bit is absent.
    struct Case {
        const char* name;
        bool active;
        bool withDelegate;
        un::PresentationOptions answer;
        bool asked;
        bool listed;
        int badge;
    };
    const Case cases[] = {
        {"inactive: shown without asking", false, true, 0, false, true, 5},
        {"active: banner, list and badge", true, true,
         un::presentationBanner | un::presentationList | un::presentationBadge, true, true, 5},
        {"active: list only", true, true, un::presentationList, true, true, 0},
        {"active: nothing", true, true, 0, true, false, 0},
        {"active without a delegate: not shown", true, false, 0, false, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The centre is shared by the rows, so the list and badge of the row before are wiped
        // first; otherwise a leftover badge of 5 would pass for a new one.
        centre->removeAllDeliveredNotifications();
        ASSERT_TRUE(answer<std::optional<un::NotificationError>>([&](auto done) { centre->setBadgeCount(0, done); }));
        Presenter presenter(c.answer);
        centre->setDelegate(c.withDelegate ? &presenter : nullptr);
        // The delivery asks this on the main queue and hands its decision to the centre's queue
        // in the same turn, so a list asked for afterwards shows it.
        int asks = 0;
        centre->setApplicationActivity([&asks, active = c.active] {
            ++asks;
            return active;
        });
        auto r = request("n" + std::to_string(n++), "N");
        r.content.badge = 5;
        ASSERT_EQ(add(*centre, r), std::nullopt);
        // The count of questions is the signal to go on, since rows that list nothing leave no
        // delivery to wait for.
        ASSERT_TRUE(quiven::test::processEventsUntil([&] { return asks == 1; }));
        // The callback holds a reference to asks, which ends with this turn of the loop, so it is
        // taken out before then.
        centre->setApplicationActivity({});
        EXPECT_EQ(presenter.asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_TRUE(presenter.askedOnMain);
        }
        bool listed = false;
        for (const auto& d : delivered(*centre))
            listed = listed || d.request.identifier == r.identifier;
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(centre->badgeCount(), c.badge);
        // The presenter lives only for this row; the centre must not keep its address.
        centre->setDelegate(nullptr);
    }
}

// The inner scope ends the delegate without telling the centre, which must then report none rather
// than a pointer to a dead object.
TEST_F(NotificationCenterTest, ADelegateThatGoesIsForgotten)
{
    {
        Presenter presenter(0);
        centre->setDelegate(&presenter);
        EXPECT_EQ(centre->delegate(), &presenter);
    }
    EXPECT_EQ(centre->delegate(), nullptr);
}

// Adds the desktop server to the base fixture. Tests are skipped, not failed, where there is no
// session bus, and otherwise start with the name registered and permission granted.
class DesktopServerTest : public NotificationCenterTest {
protected:
    void SetUp() override
    {
        NotificationCenterTest::SetUp();
        // A skip inside the base SetUp only leaves that function, so it has to be looked for here
        // before going on.
        if (IsSkipped())
            return;
        if (!server.start())
            GTEST_SKIP() << "no session bus; run under dbus-run-session";
        ASSERT_TRUE(quiven::test::processEventsUntil(serverPresent));
        ASSERT_TRUE(grant(*centre));
    }
    FakeNotificationServer server;
};

TEST_F(DesktopServerTest, TheServerShowsReplacesAndClosesByIdentifier)
{
    auto update = request("update", "Update available");
    update.content.subtitle = "Dorvex";
    update.content.body = "Version 2.1 is available.";
    update.content.sound = un::NotificationSound::defaultSound();
    ASSERT_EQ(add(*centre, update), std::nullopt);
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return server.notifies.size() == 1; }));
    // A copy, because the second Notify appends to the vector and may move its elements.
    const ServerNotify first = server.notifies[0];
    EXPECT_EQ(first.summary, QStringLiteral("Update available"));
    // The subtitle goes in front of the body as a line of its own.
    EXPECT_EQ(first.body, QStringLiteral("Dorvex\nVersion 2.1 is available."));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));

    auto again = request("update", "Update available again");
    ASSERT_EQ(add(*centre, again), std::nullopt);
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return server.notifies.size() == 2; }));
    // The centre must remember the id that the server returned for "update". The fake server
    // answers a replacement with the same id, which is why the later close also names first.id.
    EXPECT_EQ(server.notifies[1].replacesId, first.id);
    EXPECT_EQ(server.notifies[1].body, QStringLiteral("body"));
    // The second request sets no sound, and the server is told so by a hint rather than left to
    // its own default.
    EXPECT_TRUE(server.notifies[1].hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_EQ(delivered(*centre).size(), 1u);

    centre->removeDeliveredNotifications({"update"});
    ASSERT_TRUE(quiven::test::processEventsUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], first.id);
    EXPECT_TRUE(delivered(*centre).empty());

    // Listed but not shown as a banner: the server hears nothing.
    Presenter listOnly(un::presentationList);
    centre->setDelegate(&listOnly);
    centre->setApplicationActivity([] { return true; });
    ASSERT_EQ(add(*centre, request("quiet", "Quiet")), std::nullopt);
    ASSERT_TRUE(deliveredCount(*centre, 1));
    // The two earlier calls are all there are: the quiet notification reached the list without a
    // third Notify.
    EXPECT_EQ(server.notifies.size(), 2u);
    centre->setDelegate(nullptr);
}

}  // namespace
