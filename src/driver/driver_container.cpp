// Container stages: create, authenticate, attach, import, detach, terminate, delete, eject.
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/auth.h"
#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/nvme_identify.h"
#include "driver/nvme_status.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace {

// The namespace data is written through its structure in the host's order, which is the device's.
static_assert(std::endian::native == std::endian::little, "device data is little-endian");

constexpr uint32_t kForceBit = 1u << 31;  // NSATDT: detach from every controller listed
// With a 4096-byte page this is 2047 ids, as the count takes one of the 2048 words.
constexpr size_t kListMax = DRIVER_PAGE / 2 - 1;  // controller ids after the count word

// A stage that fills da_src_buf must find it empty.
void checkSourceEmpty(const driver_op* da, const char* stage, int line)
{
    // Filling the field while it holds a buffer would lose that buffer, so the program stops
    // instead.
    if (da->da_src_buf.uaddr) {
        std::fprintf(stderr, "%s: DriverInterface:%d: assertion failed: da->da_src_buf.uaddr == NULL\n", stage, line);
        std::abort();
    }
}

// In NVMe, status type 1 is command specific, and code 18h there means that the namespace is
// already attached.
bool isAlreadyAttached(uint16_t status)
{
    return nvme_status_sct(status) == 1 && nvme_status_sc(status) == 0x18;
}

// Writes the low byte first whatever the alignment of p: 0x0102 is stored as 02 01.
void putU16(uint8_t* p, size_t index, uint16_t v)
{
    p[index * 2] = static_cast<uint8_t>(v);
    p[index * 2 + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t getU16(const uint8_t* p, size_t index)
{
    return static_cast<uint16_t>(p[index * 2] | p[index * 2 + 1] << 8);
}

// The controller list of an attach or detach into da_src_buf: {1, this controller}, or with
// force the controllers that stage 3 reported (the ids after its count word, up to the first
// zero), taken from da_dst_buf, which is then released.
bool buildControllerList(driver_op* da, bool fromIdentify)
{
    if (!driver_buf_alloc(&da->da_src_buf, DRIVER_PAGE))
        return false;
    auto* list = static_cast<uint8_t*>(da->da_src_buf.uaddr);
    if (!fromIdentify) {
        putU16(list, 0, 1);
        putU16(list, 1, da->da_port.dp_cntlid);
        return true;
    }
    size_t n = 0;
    if (da->da_dst_buf.uaddr && da->da_dst_buf.ulen >= DRIVER_PAGE) {
        const auto* got = static_cast<const uint8_t*>(da->da_dst_buf.uaddr);
        // The count comes from the device, so three limits end the loop: the count, the room in
        // the list and a zero id. A report of {3, 1, 2, 0} becomes {2, 1, 2}.
        size_t count = getU16(got, 0);
        for (size_t i = 1; i <= count && n < kListMax; ++i) {
            uint16_t id = getU16(got, i);
            if (id == 0)
                break;
            putU16(list, ++n, id);
        }
    }
    // The count is written last, since only now is it known how many ids were taken.
    putU16(list, 0, static_cast<uint16_t>(n));
    driver_buf_free(&da->da_dst_buf);
    return true;
}

}  // namespace

int driver_ns_create(driver_op* da)
{
    uint64_t bs = da->da_value;
    // Zero needs its own test because 0 & (0 - 1) is 0 as well. For 4096, 4096 & 4095 is 0, while
    // 5000 leaves bits set.
    if (bs == 0 || (bs & (bs - 1)) != 0)
        return errmsg_code(EINVAL, "ns create: block size %llu is not a power of two", static_cast<unsigned long long>(bs));
    // Rounds up to whole blocks without a sum that could overflow: 10000 bytes in 4096-byte blocks
    // are 2 + 1 = 3.
    uint64_t blocks = da->da_length / bs + (da->da_length % bs != 0);
    if (int r = driver_status_test(da))
        return r;
    checkSourceEmpty(da, "driver_ns_create", __LINE__);
    size_t nameSize = 0;
    char* name = driver_name_copy(da->da_name, &nameSize);
    bson doc;
    if (!name || auth_doc_init(&doc) != 0) {
        driver_name_free(name, nameSize);
        return errmsg_code(EINVAL, "ns create: out of memory");
    }
    // The results of all adds are gathered in built and judged once, so auth_doc_to_buf is called
    // even after an add has failed.
    int built = auth_doc_add_text(&doc, 0, "name", name);
    built |= auth_doc_add_text(&doc, 0, "type", da->da_type);
    built |= auth_doc_container(&doc, da->da_password, da->da_password_state, da->da_projid, nullptr);
    driver_name_free(name, nameSize);
    // The document goes into the vendor area; the fields before it are the namespace's own.
    static_assert(DRIVER_PAGE == sizeof(nvme_identify_ns));
    if (auth_doc_to_buf(&doc, built, &da->da_src_buf, DRIVER_PAGE, NVME_ID_NS_VENDOR) != 0)
        return EINVAL;
    // The document already lies in the vendor area of this page. The whole structure is copied
    // out, changed and copied back, so the document is kept and the buffer needs no particular
    // alignment.
    nvme_identify_ns ns;
    std::memcpy(&ns, da->da_src_buf.uaddr, sizeof ns);
    ns.nsze = blocks;
    ns.ncap = blocks;
    ns.flbas = da->da_code & NVME_NS_FLBAS_FORMAT_MASK;
    // The shared bit allows more than one controller to attach the namespace.
    ns.nmic = NVME_NS_NMIC_SHARED;
    std::memcpy(da->da_src_buf.uaddr, &ns, sizeof ns);
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_NSMGMT;
    req.dr_sqe.cdw10 = NVME_NSMGMT_CREATE;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

int driver_ns_auth(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // After a create the id is not known beforehand: the device returns it in dword 0 of the
    // completion. Commands on an existing container have set da_nsid already, and it must not be
    // replaced. The later stages use the id stored here.
    if (da->da_nsid == 0)
        da->da_nsid = da->da_cdw0;
    checkSourceEmpty(da, "driver_ns_auth", __LINE__);
    // A document that cannot be sent fails the command: the status says so, or a password
    // check that never reached the device would be reported as passed.
    bson doc;
    if (auth_doc_init(&doc) != 0) {
        da->da_status = NVME_STATUS_APP_ERROR;
        return errmsg_code(EINVAL, "ns auth: out of memory");
    }
    int built = auth_doc_password(&doc, da->da_password, nullptr, da->da_is_device, nullptr);
    if (auth_doc_to_buf(&doc, built, &da->da_src_buf, DRIVER_PAGE) != 0) {
        da->da_status = NVME_STATUS_APP_ERROR;
        return EINVAL;
    }
    driver_request req{};
    req.dr_sqe.nsid = da->da_nsid;
    return driver_op_submit(da, UC_METHOD_NS_AUTH, &req, &da->da_src_buf);
}

int driver_ns_attach(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    checkSourceEmpty(da, "driver_ns_attach", __LINE__);
    // An attach names only this controller, even when the command was forced; force concerns the
    // detach.
    if (!buildControllerList(da, false))
        return driver_op_fail(da, "ns attach: out of memory");
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_NSATDT;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = NVME_NSATDT_ATTACH;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

// Judges the attach. A namespace that was attached before counts as success, so its status is
// cleared, or the next stages would see a failed operation. Any other failure is recorded here.
int driver_ns_attached(driver_op* da)
{
    if (isAlreadyAttached(da->da_status))
        da->da_status = 0;
    else if (driver_op_failed(da))
        return driver_op_fail(da, nullptr);
    // The identify data serves only driver_ns_claim, which takes the GUID from it. Without a
    // buffer for the disk's name there is no claim, and the request is saved.
    if (!da->da_user_buf.uaddr)
        return 0;
    if (!driver_buf_alloc(&da->da_dst_buf, DRIVER_PAGE))
        return driver_op_fail(da, "ns attached: out of memory");
    da->da_dst_owned = true;
    return driver_identify(da, da->da_nsid, 0);
}

int driver_ns_import(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    driver_request req{};
    req.dr_sqe.nsid = da->da_nsid;
    return driver_op_submit(da, UC_METHOD_NS_IMPORT, &req, nullptr);
}

// Cleans up when an earlier stage failed: the identify data may still be held, and a waiting claim
// would hold the group for a disk that may not come. On success the claim is left waiting and
// finishes by itself.
int driver_ns_claim_check(driver_op* da)
{
    if (!driver_op_failed(da))
        return 0;
    driver_buf_free(&da->da_dst_buf);
    driver_ns_claim_cancel(da);
    return driver_op_fail(da, nullptr);
}

int driver_ns_terminate(driver_op* da)
{
    checkSourceEmpty(da, "driver_ns_terminate", __LINE__);
    // setupNs put the disk name into da_user_buf; it becomes the request data here. Clearing the
    // old field leaves one holder for the page, and this is done before the status test so that it
    // holds on failure too.
    da->da_src_buf = da->da_user_buf;
    da->da_user_buf = {nullptr, 0};
    if (int r = driver_status_test(da))
        return r;
    driver_request req{};
    return driver_op_submit(da, UC_METHOD_NS_TERMINATE, &req, &da->da_src_buf);
}

int driver_ns_detach(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    checkSourceEmpty(da, "driver_ns_detach", __LINE__);
    // da_code carries the force flag for this stage, whereas driver_ns_create reads the block
    // format from the same field.
    bool force = da->da_code != 0;
    // With force the list is built from the controller report in da_dst_buf, so the stage that
    // fetches it must have run before.
    if (!buildControllerList(da, force))
        return driver_op_fail(da, "ns detach: out of memory");
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_NSATDT;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = NVME_NSATDT_DETACH | (force ? kForceBit : 0);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

// The namespace id in the command says all, so no data is sent.
int driver_ns_delete(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_NSMGMT;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = NVME_NSMGMT_DELETE;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, nullptr);
}

// There is no check for an empty da_src_buf here, because setupNs has already placed the disk name
// in it.
int driver_ns_eject(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.nsid = da->da_nsid;
    return driver_op_submit(da, UC_METHOD_NS_EJECT, &req, &da->da_src_buf);
}
