// The disk routines through the DiskArbitration stand-in: every refusal the driver can give at
// each step, injected or real (a busy volume, a mounted one, a disk with volumes mounted), and
// what the caller hears: once, on the session's queue, with the claim already released.
#include "device/DeviceFixture.h"
#include "device/DiskRoutines.h"

#include "platform/diskarbitration/DiskArbitration.h"

#include <fmt/format.h>

#include <atomic>
#include <future>

using quiven::StorageError;
namespace da = platform::diskarbitration;
using nlohmann::json;

namespace {

// forcedUnmount is unmount with the force flag set: run() sends both to unmountVolume, and the
// table picks the flag through this value.
enum class Routine { unmount, forcedUnmount, mount, eject };

// One row of the table: the state to set up, the refusal to inject, and what must be seen
// afterwards. The defaults describe a routine that meets no refusal, reports no error and leaves
// the volume mounted, so a row names only what differs. Designated initializers must follow the
// order of these fields.
struct Case {
    const char* name;
    Routine routine;
    const char* refusedStep = nullptr;  // the operation an injected refusal waits for
    // Zero is a real status here: with refusedStep set it injects a refusal that carries success.
    // Only a null refusedStep means that nothing is injected.
    uint32_t refusalStatus = 0;
    bool busy = false;        // the volume has open files
    bool unmounted = false;   // the volume is unmounted before the routine runs
    bool efi = false;         // the routine runs on the EFI partition, which has no volume name
    // Empty means the completion must report no error, which some rows expect even though a
    // refusal was logged.
    std::optional<StorageError::Case> error;
    const char* line = nullptr;  // "{}" stands for the volume or disk name
    bool mountedAfter = true;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Filled inside the completion, so the queue and the claim are recorded as they stand when the
// caller hears, not some time later.
struct Outcome {
    std::optional<StorageError> error;
    bool onSessionQueue = false;
    bool claimed = false;
};

class DiskRoutines : public DeviceFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        // Replacing the whole namespace list pins the volume's name, which the expected errors and
        // log lines contain, and lets index 0 below find the volume.
        start(scenario([](json& s) {
            s["devices"].erase(1);
            s["devices"][0]["namespaces"] = {{{"name", "Alpha"}, {"size", 1000000000000}, {"attached", {"self"}},
                                              {"volumes", {{{"name", "Alpha"}, {"kind", "apfs"}}}}}};
        }));
        const json state = harness->sim().state();
        uuid = state["devices"][0]["namespaces"][0]["volumes"][0]["uuid"];
        for (const auto& d : state["disks"])
            if (d["description"].value("DAMediaUUID", "") == uuid)
                volumeBsd = d["bsd"];
        // The container's whole disk and its first partition, the EFI system partition.
        wholeBsd = volumeBsd.substr(0, volumeBsd.rfind('s'));
        efiBsd = wholeBsd + "s1";
        session = da::DASessionCreate(nullptr);
        // The session's callbacks arrive on this queue, which is what onSessionQueue checks and
        // what lets run() drain them.
        da::DASessionSetDispatchQueue(session, sessionQueue);
    }

    da::DADiskRef disk(const std::string& bsd) { return da::DADiskCreateFromBSDName(nullptr, session, bsd.c_str()); }

    // Starts the routine, blocks the test thread until the completion comes, and returns what it
    // saw. It must not be called on sessionQueue, since the sync below would then wait for itself.
    Outcome run(Routine routine, const da::DADiskRef& target)
    {
        // Promise and counter are shared with the completion because a late or repeated call could
        // come after run() has returned.
        auto done = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto completion = [this, done, calls, target](std::optional<StorageError> error) {
            // Only the first call sets the promise, as a second set_value would throw. Further
            // calls still raise the count, so they show up as a failed expectation.
            if (++*calls == 1)
                done->set_value({std::move(error), sessionQueue.isCurrent(), da::DADiskIsClaimed(target)});
        };
        switch (routine) {
        case Routine::unmount:
        case Routine::forcedUnmount:
            quiven::unmountVolume(target, routine == Routine::forcedUnmount, completion);
            break;
        case Routine::mount:
            quiven::mountVolume(target, completion);
            break;
        case Routine::eject:
            quiven::ejectDisk(target, completion);
            break;
        }
        // Taking the future after the routine has started loses nothing: the promise keeps a value
        // that was set earlier.
        auto future = done->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Whatever the routine still had queued has run by now: the completion came once.
        sessionQueue.sync([] {});
        EXPECT_EQ(*calls, 1);
        return future.get();
    }

    bool mounted()
    {
        const json state = harness->sim().state();
        for (const auto& v : state["volumes"])
            if (v["uuid"] == uuid)
                return true;
        return false;
    }
    bool wholeDiskPresent()
    {
        const json state = harness->sim().state();
        for (const auto& d : state["disks"])
            if (d["bsd"] == wholeBsd)
                return true;
        return false;
    }

    std::string uuid, volumeBsd, wholeBsd, efiBsd;
    // Declared before the session, so it is destroyed after it.
    platform::dispatch::Queue sessionQueue{"test.routines"};
    da::DASessionRef session;
};

TEST_P(DiskRoutines, RefusalsCountAsTheirStatusSays)
{
    const Case& c = GetParam();
    if (c.busy) {
        ASSERT_EQ(harness->control({{"op", "volume.busy"}, {"uuid", uuid}, {"busy", true}}), json({{"result", 0}}));
    }
    // This comes before the injection because the preparing unmount makes a claim of its own,
    // which would otherwise meet a refusal meant for the routine under test.
    if (c.unmounted) {
        ASSERT_EQ(run(Routine::unmount, disk(volumeBsd)).error, std::nullopt);
        ASSERT_FALSE(mounted());
    }
    if (c.refusedStep) {
        ASSERT_EQ(harness->control({{"op", "inject"}, {"type", "da"}, {"operation", c.refusedStep},
                                    {"status", c.refusalStatus}}),
                  json({{"result", 0}}));
    }
    const bool eject = c.routine == Routine::eject;
    // The name expected both in the error and in the log line: the BSD name for an eject, the
    // volume name otherwise, with a fixed text where there is none.
    const std::string name = eject ? wholeBsd : c.efi ? "unknown volume" : "Alpha";
    auto target = disk(eject ? wholeBsd : c.efi ? efiBsd : volumeBsd);
    // Drops what the preparing unmount logged, so the checks below see only the routine's own
    // lines.
    log.clear();

    Outcome outcome = run(c.routine, target);

    EXPECT_EQ(outcome.error ? std::optional(outcome.error->kind()) : std::nullopt, c.error);
    if (outcome.error) {
        EXPECT_EQ(outcome.error->name(), name);
    }
    EXPECT_TRUE(outcome.onSessionQueue);
    EXPECT_FALSE(outcome.claimed);
    // A row without a line expects no refusal at all, so the word "dissenter" must be missing from
    // the log.
    if (c.line)
        EXPECT_TRUE(logged(fmt::format(fmt::runtime(c.line), name))) << fmt::format(fmt::runtime(c.line), name);
    else
        EXPECT_FALSE(logged("dissenter"));
    // For an eject, mountedAfter tells whether the whole disk is still there. A refused eject thus
    // expects true although its volume was unmounted beforehand.
    if (eject)
        EXPECT_EQ(wholeDiskPresent(), c.mountedAfter);
    else
        EXPECT_EQ(mounted(), c.mountedAfter);
    // Nothing stays claimed: another session takes the disk at once (unless it is gone).
    if (!eject || c.mountedAfter) {
        auto other = da::DASessionCreate(nullptr);
        da::DASessionSetDispatchQueue(other, sessionQueue);
        // Passed by address as the callback's context, because a lambda that becomes a plain
        // function pointer cannot capture. The get() below keeps it alive until the callback has
        // answered.
        std::promise<uint32_t> claim;
        da::DADiskClaim(
            da::DADiskCreateFromBSDName(nullptr, other, da::DADiskGetBSDName(target)), 0, nullptr, nullptr,
            [](da::DADiskRef d, da::DADissenterRef dissenter, void* p) {
                // Released before the promise is set, so the test does not go on while this probe
                // still holds the disk.
                da::DADiskUnclaim(d);
                static_cast<std::promise<uint32_t>*>(p)->set_value(dissenter ? da::DADissenterGetStatus(dissenter) : 0);
            },
            &claim);
        EXPECT_EQ(claim.get_future().get(), 0u);
    }
}

constexpr auto unmountFailed = StorageError::Case::unmountFailed;
constexpr auto mountFailed = StorageError::Case::mountFailed;
constexpr auto ejectFailed = StorageError::Case::ejectFailed;
// The routines log a status as eight lowercase hex digits, so kBusy shows up as f8da0002 and zero
// as 00000000.
constexpr uint32_t kBusy = 0xF8DA0002, kExclusive = 0xF8DA0004, kNotFound = 0xF8DA0006, kNotMounted = 0xF8DA0007,
                   kNotReady = 0xF8DA000A, kUnsupported = 0xF8DA000C;

// The same status counts differently by routine and step. A claim refused with zero or kNotFound
// is no error for unmount and eject, though nothing was done, but fails a mount. At the second
// step, zero passes for unmount and mount yet fails an eject, and kNotMounted passes for unmount.
// A mount refused with kBusy passes only if the volume is in fact mounted: the two kBusy rows
// differ in nothing else.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, DiskRoutines,
    ::testing::Values(
        Case{.name = "UnmountGranted", .routine = Routine::unmount, .mountedAfter = false},
        Case{.name = "UnmountClaimRefusedWithSuccess", .routine = Routine::unmount, .refusedStep = "claim", .refusalStatus = 0, .line = "unmountVolume: {} claim dissenter: 00000000"},
        Case{.name = "UnmountClaimRefusedNotFound", .routine = Routine::unmount, .refusedStep = "claim", .refusalStatus = kNotFound, .line = "unmountVolume: {} claim dissenter: f8da0006"},
        Case{.name = "UnmountClaimRefusedOtherwise", .routine = Routine::unmount, .refusedStep = "claim", .refusalStatus = kExclusive, .error = unmountFailed, .line = "unmountVolume: {} claim dissenter: f8da0004"},
        Case{.name = "UnmountRefusedNotMounted", .routine = Routine::unmount, .refusedStep = "unmount", .refusalStatus = kNotMounted, .line = "unmountVolume: {} unmount dissenter: f8da0007"},
        Case{.name = "UnmountRefusedWithSuccess", .routine = Routine::unmount, .refusedStep = "unmount", .refusalStatus = 0, .line = "unmountVolume: {} unmount dissenter: 00000000"},
        Case{.name = "UnmountRefusedOtherwise", .routine = Routine::unmount, .refusedStep = "unmount", .refusalStatus = kNotReady, .error = unmountFailed, .line = "unmountVolume: {} unmount dissenter: f8da000a"},
        Case{.name = "BusyVolumeKeepsItsUnmount", .routine = Routine::unmount, .busy = true, .error = unmountFailed, .line = "unmountVolume: {} unmount dissenter: f8da0002"},
        // Force reaches the unmount only: a claim with the force option would be refused.
        Case{.name = "BusyVolumeForced", .routine = Routine::forcedUnmount, .busy = true, .mountedAfter = false},
        Case{.name = "MountGranted", .routine = Routine::mount, .unmounted = true},
        Case{.name = "MountClaimRefusedWithSuccess", .routine = Routine::mount, .refusedStep = "claim", .refusalStatus = 0, .unmounted = true, .error = mountFailed, .line = "mountVolume: {} claim dissenter: 00000000", .mountedAfter = false},
        Case{.name = "MountClaimRefusedNotFound", .routine = Routine::mount, .refusedStep = "claim", .refusalStatus = kNotFound, .unmounted = true, .error = mountFailed, .line = "mountVolume: {} claim dissenter: f8da0006", .mountedAfter = false},
        Case{.name = "MountOfAMountedVolumeRefusedAsBusy", .routine = Routine::mount, .line = "mountVolume: {} mount dissenter: f8da0002"},
        Case{.name = "MountRefusedAsBusyYetUnmounted", .routine = Routine::mount, .refusedStep = "mount", .refusalStatus = kBusy, .unmounted = true, .error = mountFailed, .line = "mountVolume: {} mount dissenter: f8da0002", .mountedAfter = false},
        Case{.name = "MountRefusedWithSuccess", .routine = Routine::mount, .refusedStep = "mount", .refusalStatus = 0, .unmounted = true, .line = "mountVolume: {} mount dissenter: 00000000", .mountedAfter = false},
        Case{.name = "MountRefusedOtherwise", .routine = Routine::mount, .refusedStep = "mount", .refusalStatus = kNotReady, .unmounted = true, .error = mountFailed, .line = "mountVolume: {} mount dissenter: f8da000a", .mountedAfter = false},
        Case{.name = "MountWithoutAVolumeName", .routine = Routine::mount, .efi = true, .error = mountFailed, .line = "mountVolume: {} mount dissenter: f8da000c"},
        Case{.name = "EjectGranted", .routine = Routine::eject, .unmounted = true, .mountedAfter = false},
        Case{.name = "EjectClaimRefusedWithSuccess", .routine = Routine::eject, .refusedStep = "claim", .refusalStatus = 0, .unmounted = true, .line = "ejectDisk: {} claim dissenter: 00000000"},
        Case{.name = "EjectClaimRefusedNotFound", .routine = Routine::eject, .refusedStep = "claim", .refusalStatus = kNotFound, .unmounted = true, .line = "ejectDisk: {} claim dissenter: f8da0006"},
        Case{.name = "EjectClaimRefusedOtherwise", .routine = Routine::eject, .refusedStep = "claim", .refusalStatus = kExclusive, .unmounted = true, .error = ejectFailed, .line = "ejectDisk: {} claim dissenter: f8da0004"},
        Case{.name = "EjectRefusedWithSuccess", .routine = Routine::eject, .refusedStep = "eject", .refusalStatus = 0, .unmounted = true, .error = ejectFailed, .line = "ejectDisk: {} eject dissenter: 00000000"},
        Case{.name = "EjectOfADiskWithAMountedVolume", .routine = Routine::eject, .error = ejectFailed, .line = "ejectDisk: {} eject dissenter: f8da0002"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
