// Claiming a new container's disk: the match on its media name, the check of the namespace
// GUID in the registry above the disk's media, and the claim that returns its BSD name.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "driver/DriverInterface.h"
#include "driver/driver_stages.h"
#include "driver/guid.h"
#include "driver/nvme_identify.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace iok = platform::iokit;

// Without extern a const array at namespace scope would be local to this file.
extern const char driver_vendor[] = "quiven";

namespace {

constexpr size_t kMediaNameSize = 128;

// Balances the enter in driver_ns_claim, so it must run exactly once per claim: either from
// claimed, or from a cancel that still found the claim waiting. Resetting da_claim first makes
// later peeks and timer events return at once.
void leaveClaim(driver_op* da)
{
    da->da_claim = DRIVER_CLAIM_NONE;
    if (da->da_claim_timer)
        da->da_claim_timer->cancel();
    da->da_group->leave();
}

void peeked(driver_da_disk* disk, void* ctx);

// Receives the answer to disk_claim. Success copies the BSD name into the caller's buffer; each
// failure is recorded in the operation. Every branch then goes on to unregister the peek and leave
// the group, or the operation would stay held.
void claimed(driver_da_disk* disk, int32_t dissenter, void* ctx)
{
    auto* da = static_cast<driver_op*>(ctx);
    da->da_queue->assertCurrent();
    const driver_da_ops* ops = driver_da_get();
    nlohmann::json desc;
    if (dissenter) {
        driver_op_fail(da, "disk claim has dissenter");
    } else if (!ops->disk_copy_description(disk, &desc)) {
        driver_op_fail(da, "disk claim failed to copy description");
    } else if (!desc.contains("DAMediaBSDName") || !desc["DAMediaBSDName"].is_string()) {
        driver_op_fail(da, "disk claim failed to get bsd name");
    } else {
        const std::string bsd = desc["DAMediaBSDName"].get<std::string>();
        // The NUL must fit as well: "disk4" needs a buffer of 6 bytes.
        if (bsd.size() + 1 > da->da_user_buf.ulen)
            driver_op_fail(da, "disk claim failed to copy bsd name");
        else
            std::memcpy(da->da_user_buf.uaddr, bsd.c_str(), bsd.size() + 1);
    }
    ops->unregister_peek(da->da_session, peeked, da);
    leaveClaim(da);
}

// Called for each disk that matches the media name. The name is not unique to one container, so
// the GUID found above the media decides whether this disk is the one wanted.
void peeked(driver_da_disk* disk, void* ctx)
{
    auto* da = static_cast<driver_op*>(ctx);
    da->da_queue->assertCurrent();
    // Disks may still be reported after a claim was issued or given up; those calls must change
    // nothing.
    if (da->da_claim != DRIVER_CLAIM_WAITING)
        return;
    const driver_da_ops* ops = driver_da_get();
    iok::io_service_t media = ops->disk_copy_iomedia(disk);
    if (!media) {
        driver_op_fail(da, "disk peek failed to get IOMedia");
        driver_ns_claim_cancel(da);
        return;
    }
    auto guid = iok::IORegistryEntrySearchCFProperty(media, iok::kIOServicePlane, "guid",
                                                     iok::kIORegistryIterateRecursively | iok::kIORegistryIterateParents);
    // The media object is released before the result is tested, so that every path below has
    // dropped it.
    iok::IOObjectRelease(media);
    if (!guid || !guid->is_string()) {
        driver_op_fail(da, "disk peek failed to alloc guid IORegistry prop");
        driver_ns_claim_cancel(da);
        return;
    }
    if (guid->get<std::string>() != da->da_claim_guid)
        return;  // another container's disk: keep waiting
    // The state changes before the claim is sent. From here driver_ns_claim_cancel returns false,
    // and only claimed may leave the group.
    da->da_claim = DRIVER_CLAIM_ISSUED;
    if (da->da_claim_timer)
        da->da_claim_timer->cancel();
    ops->disk_claim(disk, claimed, da);
}

void claimTimedOut(driver_op* da)
{
    // The timer may fire when a disk has already been matched; the claim's own answer then decides
    // the outcome.
    if (da->da_claim != DRIVER_CLAIM_WAITING)
        return;
    driver_op_fail(da, "ns claim: no disk appeared within %llu ms",
                   static_cast<unsigned long long>(driver_request_timeout_ms()));
    driver_ns_claim_cancel(da);
}

}  // namespace

bool driver_ns_claim_cancel(driver_op* da)
{
    // False means there was nothing to cancel: no claim was started, or one is issued and will
    // finish through claimed.
    if (da->da_claim != DRIVER_CLAIM_WAITING)
        return false;
    driver_da_get()->unregister_peek(da->da_session, peeked, da);
    leaveClaim(da);
    return true;
}

int driver_ns_claim(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    if (!da->da_user_buf.uaddr)
        return 0;  // nobody asked for the disk's name
    size_t nameSize = 0;
    char* name = driver_name_copy(da->da_name, &nameSize);
    if (!name)
        return driver_op_fail(da, "ns claim failed to alloc disk name");
    // The name "data" gives "quiven data Media", an empty name "quiven Media".
    char media[kMediaNameSize];
    int n = name[0] ? std::snprintf(media, sizeof media, "%s %s Media", driver_vendor, name)
                    : std::snprintf(media, sizeof media, "%s Media", driver_vendor);
    driver_name_free(name, nameSize);
    // snprintf returns the full length even when it cuts the text, so 128 or more means that the
    // name did not fit. The group is not entered yet, so a plain return is enough.
    if (n < 0 || static_cast<size_t>(n) >= sizeof media)
        return driver_op_fail(da, "ns claim failed to alloc disk name");
    nlohmann::json match = {{"DADeviceInternal", false}, {"DAMediaName", media}};

    uint8_t nguid[16] = {};
    // The GUID must be taken from the identify data before the buffer is freed below.
    if (da->da_dst_buf.uaddr && da->da_dst_buf.ulen >= NVME_ID_NS_NGUID + 16)
        guid_swap(static_cast<const uint8_t*>(da->da_dst_buf.uaddr) + NVME_ID_NS_NGUID, nguid);
    driver_buf_free(&da->da_dst_buf);
    guid_unparse(nguid, da->da_claim_guid, sizeof da->da_claim_guid);

    // The group, the state and da_claim_guid must all be set before the peek is registered,
    // because peeked relies on them.
    da->da_group->enter();
    da->da_claim = DRIVER_CLAIM_WAITING;
    driver_da_get()->register_peek(da->da_session, match, peeked, da);
    // With a timeout of 0 no timer exists and the wait has no limit, which is why the other
    // functions test da_claim_timer for null.
    if (uint64_t ms = driver_request_timeout_ms()) {
        da->da_claim_timer = new platform::dispatch::Timer(*da->da_queue);
        da->da_claim_timer->setHandler([da] { claimTimedOut(da); });
        da->da_claim_timer->schedule(std::chrono::milliseconds(ms));
        da->da_claim_timer->resume();
    }
    return 0;
}
