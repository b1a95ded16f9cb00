// Container passwords and keys: change and verify the password, back up and restore the key.
// Each sends the password document; a document that cannot be built sends nothing and fails
// the command with 0x0e0a.
#include <cerrno>
#include <cstring>

#include "driver/auth.h"
#include "driver/driver_cmd_util.h"
#include "driver/doc_json.h"
#include "driver/driver_feature.h"
#include "driver/driver_stages.h"
#include "driver/nvme_status.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace {

constexpr uint64_t kDocSize = 4096;
constexpr uint32_t kAuthPassword = 2, kAuthBackup = 3, kAuthRestore = 4;

struct KeyArgs {
    uint32_t nsid;
    const char* pwd;
    const char* new_pwd;
    bool is_device;
    const char* restore;
    driver_buf buf;
};

int setupKey(driver_op* da, void* arg)
{
    const auto* a = static_cast<const KeyArgs*>(arg);
    da->da_nsid = a->nsid;
    da->da_is_device = a->is_device;
    da->da_dst_buf = a->buf;
    if (!driver_dup_text(&da->da_password, a->pwd) || !driver_dup_text(&da->da_new_password, a->new_pwd) ||
        !driver_dup_text(&da->da_name, a->restore))
        return errmsg_code(ENOMEM, "container key command: out of memory");
    return 0;
}

void startKey(uint32_t con, uint16_t cntlid, unsigned stage, const KeyArgs& a, driver_cb cb, void* ctx)
{
    KeyArgs copy = a;
    driver_cmd_start({0, con}, {0, cntlid}, driver_stage_mask({stage}), cb, ctx, setupKey, &copy);
}

// The document could not be built: the caller learns it from the status.
int documentFailed(driver_op* da)
{
    da->da_status = NVME_STATUS_APP_ERROR;
    return EINVAL;
}

// AUTH with the sub-operation and the password document in a buffer of its own.
int sendAuth(driver_op* da, uint32_t op, const char* next, const char* duplicate)
{
    bson doc;
    if (auth_doc_init(&doc) != 0)
        return documentFailed(da);
    int built = auth_doc_password(&doc, da->da_password, next, da->da_is_device, duplicate);
    if (auth_doc_to_buf(&doc, built, &da->da_src_buf, kDocSize) != 0)
        return documentFailed(da);
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_AUTH;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = op;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

}  // namespace

// The new password goes in one document with the current one, which allows the change.
int driver_ns_password(driver_op* da)
{
    return sendAuth(da, kAuthPassword, da->da_new_password, nullptr);
}

// The document goes into the caller's buffer, which carries the answer back.
int driver_ns_keybackup(driver_op* da)
{
    driver_buf* buf = &da->da_dst_buf;
    bson doc;
    if (!buf->uaddr || buf->ulen == 0 || auth_doc_init(&doc) != 0)
        return documentFailed(da);
    int built = auth_doc_password(&doc, da->da_password, nullptr, da->da_is_device, nullptr);
    std::memset(buf->uaddr, 0, buf->ulen);
    if (!built)
        built = doc_encode_json(&doc, static_cast<char*>(buf->uaddr), buf->ulen);
    auth_doc_fini(&doc);
    if (built) {
        explicit_bzero(buf->uaddr, buf->ulen);
        errmsg(EINVAL, "key backup: the request document does not fit %llu bytes",
               static_cast<unsigned long long>(buf->ulen));
        return documentFailed(da);
    }
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_AUTH;
    req.dr_sqe.nsid = da->da_nsid;
    req.dr_sqe.cdw10 = kAuthBackup;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, buf);
}

// The key a backup gave goes back to the device (as "duplicate"), with the password that opens it.
int driver_ns_keyrestore(driver_op* da)
{
    return sendAuth(da, kAuthRestore, da->da_password, da->da_name);
}

void driver_cmd_change_container_password(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                          bool is_device, const char* new_pwd, driver_cb cb, void* ctx)
{
    startKey(con, cntlid, DRIVER_NS_PASSWORD, {nsid, pwd, new_pwd, is_device, nullptr, {}}, cb, ctx);
}

void driver_cmd_verify_container_password(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                          bool is_device, driver_cb cb, void* ctx)
{
    startKey(con, cntlid, DRIVER_NS_AUTH, {nsid, pwd, nullptr, is_device, nullptr, {}}, cb, ctx);
}

void driver_cmd_backup_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd, bool is_device,
                                 driver_cb cb, driver_buf buf, void* ctx)
{
    startKey(con, cntlid, DRIVER_NS_KEYBACKUP, {nsid, pwd, nullptr, is_device, nullptr, buf}, cb, ctx);
}

void driver_cmd_restore_container_key(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                      bool is_device, const char* restore, driver_cb cb, void* ctx)
{
    startKey(con, cntlid, DRIVER_NS_KEYRESTORE, {nsid, pwd, nullptr, is_device, restore, {}}, cb, ctx);
}
