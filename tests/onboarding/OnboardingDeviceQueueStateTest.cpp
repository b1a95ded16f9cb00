// The queue of devices to set up: its current device, the move to the next candidate and the
// reconciliation with the attached devices, as tables of queue, candidates and result.
#include "onboarding/OnboardingDeviceQueueState.h"

#include <gtest/gtest.h>

namespace quiven {

namespace {

using Result = OnboardingDeviceQueueState::ReconciliationResult;

// The type defaults to dorvex, so a case names it just where the type matters.
OnboardingDeviceContext dev(const char* fguid, DeviceType type = DeviceType::dorvex) { return {fguid, type}; }

// Fills the fields directly and leaves the index unchecked, which lets the tables start from
// positions outside the list, such as -1 or 3.
OnboardingDeviceQueueState queue(std::vector<OnboardingDeviceContext> devices, int64_t index)
{
    OnboardingDeviceQueueState q;
    q.devices = std::move(devices);
    q.currentIndex = index;
    return q;
}

// Joins the ids without a separator. The one-letter ids used here keep the order readable: "AC"
// means A, then C.
std::string fguids(const OnboardingDeviceQueueState& q)
{
    std::string out;
    for (const auto& d : q.devices)
        out += d.fguid;
    return out;
}

}  // namespace

TEST(OnboardingDeviceQueue, CurrentAndNextDevice)
{
    struct Case {
        const char* name;
        OnboardingDeviceQueueState queue;
        std::set<std::string> candidates;
        std::optional<std::string> current;
        bool hasNext;
    };
    // Waiting means behind the current index, so a candidate at or before it doesn't count. With
    // A, B at index 0 and {A}, the answer is false; at index -1 even the first device still waits,
    // and B in {B} gives true.
    const Case cases[] = {
        {"empty", {}, {"A"}, std::nullopt, false},
        {"index past the end", queue({dev("A"), dev("B")}, 2), {"A", "B"}, std::nullopt, false},
        {"negative index: all wait", queue({dev("A"), dev("B")}, -1), {"B"}, std::nullopt, true},
        {"A current, C a candidate", queue({dev("A"), dev("B"), dev("C")}, 0), {"C"}, "A", true},
        {"no candidate waits", queue({dev("A"), dev("B")}, 0), {"A"}, "A", false},
        {"last is current", queue({dev("A"), dev("B")}, 1), {"A", "B"}, "B", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto current = c.queue.currentDevice();
        // Lifting the id into an optional lets a missing device compare equal to a missing
        // expectation, without reading through an empty result.
        EXPECT_EQ(current ? std::optional(current->fguid) : std::nullopt, c.current);
        EXPECT_EQ(c.queue.hasNextDevice(c.candidates), c.hasNext);
    }
}

TEST(OnboardingDeviceQueue, AdvanceDropsTheWaitingDevicesThatAreNoCandidates)
{
    struct Case {
        const char* name;
        OnboardingDeviceQueueState queue;
        std::set<std::string> candidates;
        std::optional<std::string> returned;
        std::string after;
        int64_t index;
    };
    // Devices behind the current one are dropped until a candidate turns up. From A, B, C at index
    // 0 with {C}, B goes, C moves up to index 1 and is returned. When none is found the index
    // stays on the current device, as in A, B with {}, which leaves "A" at 0.
    const Case cases[] = {
        {"empty", {}, {"A"}, std::nullopt, "", 0},
        {"index past the end", queue({dev("A")}, 3), {"A"}, std::nullopt, "A", 3},
        {"A, B, C with {C}", queue({dev("A"), dev("B"), dev("C")}, 0), {"C"}, "C", "AC", 1},
        {"A, B with {}", queue({dev("A"), dev("B")}, 0), {}, std::nullopt, "A", 0},
        {"the next is a candidate", queue({dev("A"), dev("B"), dev("C")}, 0), {"B", "C"}, "B", "ABC", 1},
        {"handled devices stay", queue({dev("A"), dev("B"), dev("C"), dev("D")}, 1), {"D"}, "D", "ABD", 2},
    };
    // Taken by copy, because advancing changes the queue and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = c.queue.advanceToNextDevice(c.candidates);
        EXPECT_EQ(next ? std::optional(next->fguid) : std::nullopt, c.returned);
        EXPECT_EQ(fguids(c.queue), c.after);
        EXPECT_EQ(c.queue.currentIndex, c.index);
    }
}

TEST(OnboardingDeviceQueue, ReplaceAndRemoveAllStartAgainAtTheFirst)
{
    auto q = queue({dev("A"), dev("B")}, 1);
    q.replace({dev("C")});
    EXPECT_EQ(fguids(q), "C");
    EXPECT_EQ(q.currentIndex, 0);
    // The replacement above already left the index at 0, so it is moved away first; otherwise the
    // check after removeAll would pass without a reset.
    q.currentIndex = 4;
    q.removeAll();
    EXPECT_TRUE(q.devices.empty());
    EXPECT_EQ(q.currentIndex, 0);
}

TEST(OnboardingDeviceQueue, Reconcile)
{
    struct Case {
        const char* name;
        OnboardingDeviceQueueState queue;
        std::vector<OnboardingDeviceContext> pending;
        std::set<std::string> connected;
        Result result;
        std::string after;
        int64_t index;
    };
    // Devices up to the current one are kept even when they are detached, and new ones are
    // appended once. With B current in A, B and C, B, C pending, A stays and C joins once: "ABC",
    // index 1. A queue that has run past its end starts again at 0 for another device, but not for
    // the one it has just handled. In the last row the ids stay "AB", so the result alone shows
    // that the type changed.
    const Case cases[] = {
        {"empty, nothing pending", {}, {}, {}, Result::unchanged, "", 0},
        {"empty, a device pending", {}, {dev("A")}, {"A"}, Result::updated, "A", 0},
        {"index past the end, other pending", queue({dev("A")}, 1), {dev("B")}, {"B"}, Result::updated, "B", 0},
        {"index past the end, same pending", queue({dev("A")}, 1), {dev("A")}, {"A"}, Result::unchanged, "A", 1},
        {"B current with [C, B, C]", queue({dev("A"), dev("B")}, 1), {dev("C"), dev("B"), dev("C")}, {"B", "C"},
         Result::updated, "ABC", 1},
        {"the same again", queue({dev("A"), dev("B"), dev("C")}, 1), {dev("C"), dev("B"), dev("C")}, {"B", "C"},
         Result::unchanged, "ABC", 1},
        {"a waiting device gone", queue({dev("A"), dev("B")}, 0), {dev("A")}, {"A"}, Result::updated, "A", 0},
        {"current detached", queue({dev("A"), dev("B")}, 0), {dev("B"), dev("C")}, {"B", "C"},
         Result::currentDeviceDisconnected, "AB", 0},
        {"same fguid, another type", queue({dev("A"), dev("B", DeviceType::dorvex)}, 0),
         {dev("A"), dev("B", DeviceType::tessuk)}, {"A", "B"}, Result::updated, "AB", 0},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the two checks below, which look at the queue it has changed in place.
        EXPECT_EQ(c.queue.reconcile(c.pending, c.connected), c.result);
        EXPECT_EQ(fguids(c.queue), c.after);
        EXPECT_EQ(c.queue.currentIndex, c.index);
    }
}

TEST(OnboardingDeviceQueue, ReconcilingTwiceWithTheSameInputChangesNothingMore)
{
    auto q = queue({dev("A"), dev("B")}, 1);
    const std::vector<OnboardingDeviceContext> pending = {dev("C"), dev("B"), dev("C")};
    EXPECT_EQ(q.reconcile(pending, {"B", "C"}), Result::updated);
    // The second C in the input must not count as a new device, or this call would report an
    // update again.
    EXPECT_EQ(q.reconcile(pending, {"B", "C"}), Result::unchanged);
    EXPECT_EQ(fguids(q), "ABC");
    EXPECT_EQ(q.currentDevice()->fguid, "B");
}

TEST(OnboardingDeviceQueue, ADetachedCurrentDeviceLeavesTheQueueExactly)
{
    auto q = queue({dev("A"), dev("B", DeviceType::tessuk)}, 1);
    // Whole contexts are copied, since comparing the joined ids would miss a changed type.
    const auto before = q.devices;
    // A is attached and C is pending, but B, the current device, is not connected. That alone
    // decides the result, and C is not appended.
    EXPECT_EQ(q.reconcile({dev("C")}, {"A", "C"}), Result::currentDeviceDisconnected);
    EXPECT_EQ(q.devices, before);
    EXPECT_EQ(q.currentIndex, 1);
}

TEST(OnboardingDeviceQueue, ContextsDifferByTypeToo)
{
    EXPECT_EQ(dev("A", DeviceType::tessuk), dev("A", DeviceType::tessuk));
    EXPECT_NE(dev("A", DeviceType::tessuk), dev("A", DeviceType::dorvex));
    EXPECT_NE(dev("A"), dev("B"));
}

}  // namespace quiven
