// Container disks as the storage devices follow them: appeared with their IOMedia, mounted as
// folders under the sim root, unmounted, claimed and ejected.
#include "platform/diskarbitration/DiskArbitration.h"
#include "sim/server/Harness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

using namespace platform::diskarbitration;
namespace iok = platform::iokit;
using platform::dispatch::Queue;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// What the callbacks of one session report, handed to them as their context pointer. They write
// under m and wake cv, and the test thread waits in until(). offQueue is sticky: one callback
// outside the queue sets it for good.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    Queue queue{"test.da"};
    std::map<std::string, json> appeared;
    std::vector<std::string> disappeared;
    std::vector<std::string> changed;
    std::vector<std::optional<DAReturn>> answers;  // nullopt: no dissenter
    bool offQueue = false;
    template <class F>
    bool until(F f)
    {
        // The predicate runs with m held, so it reads the fields directly and must not lock m
        // itself.
        std::unique_lock l(m);
        return cv.wait_for(l, 10s, f);
    }
};

void onAppeared(DADiskRef disk, void* ctx)
{
    auto* s = static_cast<Seen*>(ctx);
    // The description is fetched before m is taken, so the lock is not held during a call into the
    // framework.
    auto desc = DADiskCopyDescription(disk);
    std::lock_guard l(s->m);
    s->offQueue |= !s->queue.isCurrent();
    // Keyed by BSD name: a disk reported twice replaces its entry, so the tests count disks and
    // not calls.
    s->appeared[DADiskGetBSDName(disk)] = desc.value_or(json());
    s->cv.notify_all();
}

void onDisappeared(DADiskRef disk, void* ctx)
{
    auto* s = static_cast<Seen*>(ctx);
    std::lock_guard l(s->m);
    s->disappeared.push_back(DADiskGetBSDName(disk));
    s->cv.notify_all();
}

void onChanged(DADiskRef disk, const std::vector<std::string>&, void* ctx)
{
    auto* s = static_cast<Seen*>(ctx);
    std::lock_guard l(s->m);
    s->changed.push_back(DADiskGetBSDName(disk));
    s->cv.notify_all();
}

// The registry path of the device a whole disk sits on: its IOMedia's parent, the namespace service.
std::string devicePathOf(const DADiskRef& whole)
{
    // Both the media and the parent are references that this function must release. The path is
    // copied into the returned string.
    iok::io_service_t media = DADiskCopyIOMedia(whole);
    iok::io_registry_entry_t parent = 0;
    iok::io_string_t path{};
    EXPECT_EQ(iok::IORegistryEntryGetParentEntry(media, iok::kIOServicePlane, &parent), iok::kIOReturnSuccess);
    EXPECT_EQ(iok::IORegistryEntryGetPath(parent, iok::kIOServicePlane, path), iok::kIOReturnSuccess);
    iok::IOObjectRelease(parent);
    iok::IOObjectRelease(media);
    return path;
}

void onDone(DADiskRef, DADissenterRef dissenter, void* ctx)
{
    auto* s = static_cast<Seen*>(ctx);
    std::lock_guard l(s->m);
    s->offQueue |= !s->queue.isCurrent();
    // A null dissenter means that the operation succeeded, and it is stored as nullopt to keep it
    // apart from a failure status.
    s->answers.push_back(dissenter ? std::optional<DAReturn>(DADissenterGetStatus(dissenter)) : std::nullopt);
    s->cv.notify_all();
}

// Starts the simulated machine first and then a session whose callbacks run on seen.queue. Members
// are destroyed in reverse order: the session, then the record its callbacks point to, then the
// harness.
class DiskArbitrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness = sim::Harness::start();
        session = DASessionCreate(nullptr);
        ASSERT_TRUE(session);
        DASessionSetDispatchQueue(session, seen.queue);
    }
    // Waits for the n-th answer, counted from 1 over the whole test. The tests issue one operation
    // at a time and wait for it, so the n-th answer belongs to the n-th operation. After a timeout
    // at() throws, which ends the test.
    std::optional<DAReturn> answer(size_t n)
    {
        EXPECT_TRUE(seen.until([&] { return seen.answers.size() >= n; }));
        std::lock_guard l(seen.m);
        return seen.answers.at(n - 1);
    }
    // Returns the BSD name of a recorded disk whose description has this value, or an empty
    // string. Disks without the key count as having "", so they are passed over for a real name.
    std::string find(const char* key, const char* value)
    {
        std::lock_guard l(seen.m);
        for (auto& [bsd, d] : seen.appeared)
            if (d.value(key, "") == value)
                return bsd;
        return {};
    }
    std::unique_ptr<sim::Harness> harness;
    Seen seen;
    DASessionRef session;
};

TEST_F(DiskArbitrationTest, AttachedContainerIsADiskThatMountsAndEjects)
{
    // The two matches differ in the whole flag and so share no disk: 3 whole disks and 6
    // partitions fill the same record with 9 entries.
    json media = {{kDADiskDescriptionDeviceInternalKey, false}, {kDADiskDescriptionMediaWholeKey, true}};
    json volumes = {{kDADiskDescriptionDeviceInternalKey, false}, {kDADiskDescriptionMediaWholeKey, false}};
    DARegisterDiskAppearedCallback(session, &media, onAppeared, &seen);
    DARegisterDiskAppearedCallback(session, &volumes, onAppeared, &seen);
    DARegisterDiskDisappearedCallback(session, &volumes, onDisappeared, &seen);
    // Projects, Archive and Travel: each a whole disk, an EFI partition and a volume.
    ASSERT_TRUE(seen.until([&] { return seen.appeared.size() == 9; }));

    std::string whole = find(kDADiskDescriptionMediaNameKey, "quiven Projects Media");
    ASSERT_FALSE(whole.empty());
    auto disk = DADiskCreateFromBSDName(nullptr, session, whole.c_str());
    ASSERT_TRUE(disk);
    iok::io_service_t io = DADiskCopyIOMedia(disk);
    ASSERT_NE(io, 0u);
    // The IOMedia itself need not have the property: the search climbs through its parents until
    // it meets the "guid" of the namespace it sits on.
    auto guid = iok::IORegistryEntrySearchCFProperty(io, iok::kIOServicePlane, "guid",
                                                     iok::kIORegistryIterateRecursively | iok::kIORegistryIterateParents);
    ASSERT_TRUE(guid && guid->is_string());
    auto state = harness->sim().state();
    // Projects is expected on the first namespace of the first simulated device, so the registry
    // and the simulator's state must name the same identifier.
    EXPECT_EQ(*guid, state["devices"][0]["namespaces"][0]["nguid"]);
    EXPECT_TRUE(iok::IORegistryEntrySearchCFProperty(io, iok::kIOServicePlane, "name",
                                                     iok::kIORegistryIterateRecursively | iok::kIORegistryIterateParents));
    iok::IOObjectRelease(io);

    std::string volBsd = find(kDADiskDescriptionVolumeNameKey, "Projects");
    ASSERT_FALSE(volBsd.empty());
    auto vol = DADiskCreateFromBSDName(nullptr, session, volBsd.c_str());
    auto desc = DADiskCopyDescription(vol);
    ASSERT_TRUE(desc && desc->contains(kDADiskDescriptionVolumePathKey));
    std::filesystem::path path = (*desc)[kDADiskDescriptionVolumePathKey].get<std::string>();
    EXPECT_EQ(path.parent_path(), std::filesystem::path(harness->sim().root()) / "Volumes");
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // The whole disk cannot be ejected while its volume is mounted.
    DADiskEject(disk, kDADiskEjectOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(1), kDAReturnBusy);
    DADiskUnmount(vol, kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(2), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Unmounting takes away the folder and also the path key, but the volume still has a
    // description because its disk is still attached.
    EXPECT_FALSE(DADiskCopyDescription(vol)->contains(kDADiskDescriptionVolumePathKey));
    DADiskUnmount(vol, kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(3), kDAReturnNotMounted);
    // With no path given, the volume comes back at the folder it had before.
    DADiskMount(vol, nullptr, kDADiskMountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(4), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Unmounted once more, because the eject at the end would otherwise be refused as busy like
    // the first one.
    DADiskUnmount(vol, kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(5), std::nullopt);

    // A claim held by another session keeps this one out.
    auto other = DASessionCreate(nullptr);
    // The second session uses the same queue, since onDone checks for that queue whichever session
    // the answer comes from.
    DASessionSetDispatchQueue(other, seen.queue);
    auto otherDisk = DADiskCreateFromBSDName(nullptr, other, whole.c_str());
    DADiskClaim(otherDisk, kDADiskClaimOptionDefault, nullptr, nullptr, onDone, &seen);
    EXPECT_EQ(answer(6), std::nullopt);
    EXPECT_TRUE(DADiskIsClaimed(otherDisk));
    // The first session is refused because the claim belongs to the other session, although both
    // disk objects name the same disk.
    DADiskClaim(disk, kDADiskClaimOptionDefault, nullptr, nullptr, onDone, &seen);
    EXPECT_EQ(answer(7), kDAReturnExclusiveAccess);
    // Unclaiming takes no callback and adds no answer, so the eject below is number 8.
    DADiskUnclaim(otherDisk);

    DADiskEject(disk, kDADiskEjectOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(8), std::nullopt);
    // Disappearances were registered with the volumes match only: the EFI partition and the volume
    // make 2, and the whole disk is not reported.
    ASSERT_TRUE(seen.until([&] { return seen.disappeared.size() == 2; }));
    // The object is still held here, but an ejected disk no longer has a description.
    EXPECT_FALSE(DADiskCopyDescription(disk));
    EXPECT_FALSE(seen.offQueue);
}

TEST_F(DiskArbitrationTest, RenameChangesTheVolumeAndItsFolder)
{
    // Leaf media that are not whole disks: the EFI partition and the volume of each of the three
    // containers, 6 in all.
    json volumes = {{kDADiskDescriptionMediaWholeKey, false}, {kDADiskDescriptionMediaLeafKey, true}};
    DARegisterDiskAppearedCallback(session, &volumes, onAppeared, &seen);
    ASSERT_TRUE(seen.until([&] { return seen.appeared.size() == 6; }));
    auto vol = DADiskCreateFromBSDName(nullptr, session, find(kDADiskDescriptionVolumeNameKey, "Archive").c_str());
    ASSERT_TRUE(vol);
    DADiskRename(vol, "", kDADiskRenameOptionDefault, onDone, &seen);
    // An empty name is refused through the callback like other failures, so it takes answer 1.
    EXPECT_EQ(answer(1), kDAReturnBadArgument);
    DADiskRename(vol, "Old Years", kDADiskRenameOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(2), std::nullopt);
    auto desc = DADiskCopyDescription(vol);
    EXPECT_EQ((*desc)[kDADiskDescriptionVolumeNameKey], "Old Years");
    // The volume stays mounted, and the last component of its path follows the new name.
    EXPECT_EQ(std::filesystem::path((*desc)[kDADiskDescriptionVolumePathKey].get<std::string>()).filename(), "Old Years");
}

TEST_F(DiskArbitrationTest, TheDiskMountedAtAPath)
{
    json volumes = {{kDADiskDescriptionMediaWholeKey, false}, {kDADiskDescriptionMediaLeafKey, true}};
    DARegisterDiskAppearedCallback(session, &volumes, onAppeared, &seen);
    ASSERT_TRUE(seen.until([&] { return seen.appeared.size() == 6; }));
    const std::string bsd = find(kDADiskDescriptionVolumeNameKey, "Projects");
    const std::string mounted = harness->sim().root() + "/Volumes";
    // A trailing slash and a "." component are other spellings of the same folder and must lead to
    // the same disk.
    for (const std::string& path : {mounted + "/Projects", mounted + "/Projects/", mounted + "/./Projects"}) {
        auto disk = DADiskCreateFromVolumePath(nullptr, session, path);
        ASSERT_TRUE(disk) << path;
        EXPECT_EQ(DADiskGetBSDName(disk), bsd);
    }
    // A lookup needs the mount folder itself: the parent of the mounts, a name with nothing
    // mounted, an empty path and a null session each give no disk.
    EXPECT_FALSE(DADiskCreateFromVolumePath(nullptr, session, mounted));
    EXPECT_FALSE(DADiskCreateFromVolumePath(nullptr, session, mounted + "/Finance"));
    EXPECT_FALSE(DADiskCreateFromVolumePath(nullptr, session, ""));
    EXPECT_FALSE(DADiskCreateFromVolumePath(nullptr, nullptr, mounted + "/Projects"));
    // Once unmounted no disk is mounted there.
    DADiskUnmount(DADiskCreateFromBSDName(nullptr, session, bsd.c_str()), kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(1), std::nullopt);
    EXPECT_FALSE(DADiskCreateFromVolumePath(nullptr, session, mounted + "/Projects"));
}

TEST_F(DiskArbitrationTest, AMatchNamingADevicePathHearsOnlyOfThatDevicesDisks)
{
    json wholeDisks = {{kDADiskDescriptionDeviceInternalKey, false}, {kDADiskDescriptionMediaWholeKey, true}};
    DARegisterDiskAppearedCallback(session, &wholeDisks, onAppeared, &seen);
    ASSERT_TRUE(seen.until([&] { return seen.appeared.size() == 3; }));
    // A session for each of two containers, following every disk on its namespace service.
    struct Follower {
        Seen seen;
        // Declared after seen, so it is destroyed before the record that its callbacks write to.
        DASessionRef session = DASessionCreate(nullptr);
        std::string path;
        std::set<std::string> own;  // the BSD names of the container's disk and partitions
    };
    // A map builds each Follower in place and never moves it. The callbacks keep &f.seen and the
    // references below stay in use, so the addresses must not change when the second entry is
    // added.
    std::map<std::string, Follower> followers;  // by container name
    for (const char* name : {"Projects", "Archive"}) {
        Follower& f = followers[name];
        const std::string whole = find(kDADiskDescriptionMediaNameKey, fmt::format("quiven {} Media", name).c_str());
        f.path = devicePathOf(DADiskCreateFromBSDName(nullptr, session, whole.c_str()));
        EXPECT_TRUE(f.path.starts_with("IOService:/")) << f.path;
        // For a whole disk called disk4 this gives disk4, disk4s1 and disk4s2.
        f.own = {whole, whole + "s1", whole + "s2"};
        // The match says nothing about whole or leaf, so each follower expects all three media of
        // its device.
        json match = {{kDADiskDescriptionDeviceInternalKey, false}, {kDADiskDescriptionDevicePathKey, f.path}};
        DASessionSetDispatchQueue(f.session, f.seen.queue);
        DARegisterDiskAppearedCallback(f.session, &match, onAppeared, &f.seen);
        DARegisterDiskDisappearedCallback(f.session, &match, onDisappeared, &f.seen);
        DARegisterDiskDescriptionChangedCallback(f.session, &match, nullptr, onChanged, &f.seen);
    }
    // Equal paths would make both followers hear the same disks, and the separation checked below
    // would mean nothing.
    EXPECT_NE(followers["Projects"].path, followers["Archive"].path);
    for (auto& [name, f] : followers) {
        ASSERT_TRUE(f.seen.until([&] { return f.seen.appeared.size() == 3; })) << name;
        std::lock_guard l(f.seen.m);
        for (const auto& [bsd, desc] : f.seen.appeared) {
            EXPECT_TRUE(f.own.count(bsd)) << name << " " << bsd;
            EXPECT_EQ(desc.value(kDADiskDescriptionDevicePathKey, ""), f.path) << bsd;
        }
    }

    // The Projects volume unmounted and its disk ejected: only its own follower hears of it.
    Follower& projects = followers["Projects"];
    Follower& archive = followers["Archive"];
    // Looks in the followers' records, because the fixture's own record was registered for whole
    // disks only and holds no volume names.
    auto volume = [&](const char* name) {
        std::string bsd;
        for (auto& [container, f] : followers) {
            std::lock_guard l(f.seen.m);
            for (const auto& [b, desc] : f.seen.appeared)
                if (desc.value(kDADiskDescriptionVolumeNameKey, "") == name)
                    bsd = b;
        }
        return DADiskCreateFromBSDName(nullptr, session, bsd.c_str());
    };
    DADiskUnmount(volume("Projects"), kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(1), std::nullopt);
    // The unmount reaches the follower as a changed description, not as a disappearance.
    ASSERT_TRUE(projects.seen.until([&] { return !projects.seen.changed.empty(); }));
    DADiskEject(DADiskCreateFromBSDName(nullptr, session, find(kDADiskDescriptionMediaNameKey, "quiven Projects Media").c_str()),
                kDADiskEjectOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(2), std::nullopt);
    // Ejecting takes away the whole disk and both partitions, and this follower matches all 3.
    ASSERT_TRUE(projects.seen.until([&] { return projects.seen.disappeared.size() == 3; }));
    // A change that the Archive follower hears of comes after every earlier event.
    DADiskUnmount(volume("Archive"), kDADiskUnmountOptionDefault, onDone, &seen);
    EXPECT_EQ(answer(3), std::nullopt);
    ASSERT_TRUE(archive.seen.until([&] { return !archive.seen.changed.empty(); }));
    // Both records are now complete enough to show a stray event: had the Projects events reached
    // the Archive follower, they would have arrived before its own change.
    for (auto& [name, f] : followers) {
        std::lock_guard l(f.seen.m);
        for (const auto& bsd : f.seen.changed)
            EXPECT_TRUE(f.own.count(bsd)) << name << " " << bsd;
        for (const auto& bsd : f.seen.disappeared)
            EXPECT_TRUE(f.own.count(bsd)) << name << " " << bsd;
    }
    EXPECT_TRUE(archive.seen.disappeared.empty());
}

TEST_F(DiskArbitrationTest, CallbacksQueuedBeforeUnregisteringAreDropped)
{
    // The queue is held while the present disks are reported and the callback unregistered, so
    // every report is still waiting when the registration goes.
    std::promise<void> release;
    // Blocks the queue until the promise is fulfilled. share() makes the future copyable, so the
    // closure that holds it can be copied as well.
    seen.queue.async([gate = release.get_future().share()] { gate.wait(); });
    DARegisterDiskAppearedCallback(session, nullptr, onAppeared, &seen);
    // A registration is identified by the function together with its context, so both must be the
    // ones given when registering.
    DAUnregisterCallback(session, reinterpret_cast<void*>(&onAppeared), &seen);
    release.set_value();
    // An empty synchronous block returns after the work queued ahead of it, so a report that had
    // not been dropped would be in the record by now.
    seen.queue.sync([] {});
    {
        std::lock_guard l(seen.m);
        EXPECT_TRUE(seen.appeared.empty());
    }
    // Registered again and kept, the same callback hears of the disks.
    DARegisterDiskAppearedCallback(session, nullptr, onAppeared, &seen);
    // Waits for the first disk only, so reports of the others may still be queued at this point.
    EXPECT_TRUE(seen.until([&] { return !seen.appeared.empty(); }));
    // The reports still queued go with the registration, before the test's record does.
    DAUnregisterCallback(session, reinterpret_cast<void*>(&onAppeared), &seen);
    // Drains the queue, so that no callback is still using seen when the test ends.
    seen.queue.sync([] {});
}

}  // namespace
