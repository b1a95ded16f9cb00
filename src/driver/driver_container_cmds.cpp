// The public container lifecycle commands: what each copies into its record and which stages
// it runs.
#include <cstring>

#include "driver/driver_stages.h"
#include "driver/driver_cmd_util.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace {

driver_con con0(uint32_t con) { return {0, con}; }
driver_port port0(uint16_t cntlid) { return {0, cntlid}; }

// Lives on the stack of driver_cmd_create_container, so setupCreate copies the texts that the
// record needs later. The memory behind disk_name is not copied: the claim writes the BSD name
// there, and it must stay valid until the command has finished.
struct CreateArgs {
    driver_new_container container;
    driver_buf disk_name;
};

// Arguments of the commands on an existing namespace. The two texts are borrowed from the caller,
// and setupNs copies them into the record.
struct NsArgs {
    uint32_t nsid;
    const char* disk;
    const char* pwd;
    bool is_device;
    bool force;
    bool disk_to_src;  // the disk name goes straight into da_src_buf (eject)
};

// The disk name as request data: one page holding the NUL-terminated text.
bool copyDisk(driver_buf* out, const char* disk)
{
    const char* text = disk ? disk : "";
    size_t len = std::strlen(text);
    // One byte of the page is kept for the NUL: 4095 characters fit, 4096 are refused.
    if (len >= DRIVER_PAGE)
        return errmsg_zero(EINVAL, "disk name too long: %zu bytes", len) != 0;
    if (!driver_buf_alloc(out, DRIVER_PAGE))
        return false;
    std::memcpy(out->uaddr, text, len + 1);
    return true;
}

// Fills the record for a create. Several fields are general ones with a meaning fixed by the
// stages: da_value is the block size, da_code the block format and da_length the capacity in
// bytes.
int setupCreate(driver_op* da, void* arg)
{
    auto* a = static_cast<CreateArgs*>(arg);
    const driver_new_container* c = &a->container;
    da->da_length = c->capacity;
    da->da_code = c->lbaf;
    da->da_value = c->blksize;
    da->da_password_state = c->pwd_state;
    da->da_is_device = c->pwd_state == 2;
    da->da_user_buf = a->disk_name;
    // The chain stops at the first copy that fails. A text the caller left out counts as copied
    // and stays null.
    bool ok = driver_dup_text(&da->da_password, c->pwd) && driver_dup_text(&da->da_name, c->name) &&
              driver_dup_text(&da->da_type, c->type) && driver_dup_text(&da->da_projid, c->projid);
    return ok ? 0 : errmsg_code(ENOMEM, "create container: out of memory");
}

// Fills the record for every command except create. A null disk and an empty one differ: null
// allocates nothing, while "" still gives a zero-terminated page to send.
int setupNs(driver_op* da, void* arg)
{
    auto* a = static_cast<NsArgs*>(arg);
    da->da_nsid = a->nsid;
    da->da_is_device = a->is_device;
    da->da_code = a->force;
    if (!driver_dup_text(&da->da_password, a->pwd))
        return errmsg_code(ENOMEM, "container command: out of memory");
    // The target depends on the stage that sends the name: driver_ns_eject reads da_src_buf
    // directly, while driver_ns_terminate moves the page over from da_user_buf.
    if (a->disk && !copyDisk(a->disk_to_src ? &da->da_src_buf : &da->da_user_buf, a->disk))
        return errmsg_code(ENOMEM, "container command: cannot copy the disk name");
    // This page receives the controller list that a forced detach turns into its own list. The
    // owned flag marks it as the record's buffer, not the caller's.
    if (a->force) {
        if (!driver_buf_alloc(&da->da_dst_buf, DRIVER_PAGE))
            return errmsg_code(ENOMEM, "container command: out of memory");
        da->da_dst_owned = true;
    }
    return 0;
}

// The order of the arguments has no effect on the mask; DRIVER_DONE is part of it even for an
// empty list.
uint64_t bits(std::initializer_list<unsigned> stages)
{
    uint64_t mask = driver_bit(DRIVER_DONE);
    for (unsigned s : stages)
        mask |= driver_bit(s);
    return mask;
}

}  // namespace

void driver_cmd_create_container(uint32_t con, uint16_t cntlid, driver_new_container container,
                                 driver_buf disk_name, driver_cb cb, void* ctx)
{
    CreateArgs a{container, disk_name};
    // The claim is included even if the caller gave no buffer for the name; driver_ns_attached and
    // driver_ns_claim then return early.
    uint64_t mask = bits({DRIVER_NS_CREATE, DRIVER_NS_AUTH, DRIVER_NS_ATTACH, DRIVER_NS_ATTACHED, DRIVER_NS_CLAIM,
                          DRIVER_NS_IMPORT, DRIVER_NS_CLAIM_CHECK});
    driver_cmd_start(con0(con), port0(cntlid), mask, cb, ctx, setupCreate, &a);
}

void driver_cmd_delete_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                 void* ctx)
{
    // A null disk is turned into "", so that the terminate stage has a page to send.
    NsArgs a{nsid, disk ? disk : "", nullptr, false, false, false};
    driver_cmd_start(con0(con), port0(cntlid), bits({DRIVER_NS_TERMINATE, DRIVER_NS_DELETE}), cb, ctx, setupNs, &a);
}

void driver_cmd_attach_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd, bool is_device,
                                 bool force, driver_cb cb, void* ctx)
{
    // With no disk given da_user_buf stays empty, so driver_ns_attached stops after judging the
    // status and asks for no identify data.
    NsArgs a{nsid, nullptr, pwd, is_device, force, false};
    uint64_t mask = bits({DRIVER_NS_AUTH, DRIVER_NS_ATTACH, DRIVER_NS_ATTACHED, DRIVER_NS_IMPORT});
    // The two stages belong together: the detach needs the list of controllers that the identify
    // stage fetches.
    if (force)
        mask |= driver_bit(DRIVER_IDENTIFY_CTLRLIST) | driver_bit(DRIVER_NS_DETACH);
    driver_cmd_start(con0(con), port0(cntlid), mask, cb, ctx, setupNs, &a);
}

void driver_cmd_detach_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, bool force,
                                 driver_cb cb, void* ctx)
{
    NsArgs a{nsid, disk ? disk : "", nullptr, false, force, false};
    uint64_t mask = bits({DRIVER_NS_TERMINATE, DRIVER_NS_DETACH});
    // Without force the detach names this controller only, and no list has to be fetched.
    if (force)
        mask |= driver_bit(DRIVER_IDENTIFY_CTLRLIST);
    driver_cmd_start(con0(con), port0(cntlid), mask, cb, ctx, setupNs, &a);
}

void driver_cmd_import_container(uint32_t con, uint16_t cntlid, uint32_t nsid, driver_cb cb, void* ctx)
{
    NsArgs a{nsid, nullptr, nullptr, false, false, false};
    driver_cmd_start(con0(con), port0(cntlid), bits({DRIVER_NS_IMPORT}), cb, ctx, setupNs, &a);
}

void driver_cmd_eject_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                void* ctx)
{
    // The last flag places the name in da_src_buf, since no terminate stage runs here to move it.
    NsArgs a{nsid, disk ? disk : "", nullptr, false, false, true};
    driver_cmd_start(con0(con), port0(cntlid), bits({DRIVER_NS_EJECT}), cb, ctx, setupNs, &a);
}

void driver_cmd_terminate_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                    void* ctx)
{
    NsArgs a{nsid, disk ? disk : "", nullptr, false, false, false};
    // Only ends the use of the disk: the namespace is neither detached nor deleted, unlike in the
    // two commands that add such a stage.
    driver_cmd_start(con0(con), port0(cntlid), bits({DRIVER_NS_TERMINATE}), cb, ctx, setupNs, &a);
}
