// The device password and the erase of the whole device: one AUTH or ERASE request each, whose
// password document the stage builds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "driver/auth.h"
#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace {

constexpr uint32_t kAuthPassword = 2;  // AUTH sub-operation: change a password

// Borrows the caller's texts and lives on the command function's stack, so setupPassword has to
// run before driver_cmd_start returns.
struct PasswordArgs {
    const char* current;
    const char* next;
    uint8_t flag;
};

// A stage that fills da_src_buf must find it empty.
void requireEmptySource(const driver_op* da, const char* stage, int line)
{
    if (da->da_src_buf.uaddr) {
        std::fprintf(stderr, "%s: DriverInterface:%d: assertion failed: da->da_src_buf.uaddr == NULL\n", stage, line);
        std::abort();
    }
}

// The device password document (is_device true) into da_src_buf. 0, or EINVAL after a message.
int devicePasswordDocument(driver_op* da, const char* current, const char* next)
{
    bson doc;
    if (auth_doc_init(&doc) != 0)
        return errmsg_code(EINVAL, "device password: out of memory");
    // The build result goes on with the document to auth_doc_to_buf, whose return value is the
    // answer of the whole function.
    int built = auth_doc_password(&doc, current, next, true, nullptr);
    return auth_doc_to_buf(&doc, built, &da->da_src_buf, DRIVER_PAGE);
}

int setupPassword(driver_op* da, void* arg)
{
    auto* a = static_cast<PasswordArgs*>(arg);
    da->da_is_device = true;
    // driver_erase_device turns it into CDW10; a password change passes 0.
    da->da_code = a->flag;
    // The stages work from these copies, so they do not depend on the caller's texts. An erase
    // comes with a null new password.
    if (!driver_dup_text(&da->da_password, a->current) || !driver_dup_text(&da->da_new_password, a->next))
        return errmsg_code(ENOMEM, "device password: out of memory");
    return 0;
}

}  // namespace

// Puts the current and the new password in one document; when it cannot be built, no request goes
// out.
int driver_set_password(driver_op* da)
{
    requireEmptySource(da, "driver_set_password", __LINE__);
    if (devicePasswordDocument(da, da->da_password, da->da_new_password) != 0)
        return EINVAL;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_AUTH;
    // NSID stays 0 from the zeroed request: the password belongs to the device, not to a
    // container.
    req.dr_sqe.cdw10 = kAuthPassword;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

// Builds the same document as a password change but without a new password, so the current one
// alone goes with the erase.
int driver_erase_device(driver_op* da)
{
    requireEmptySource(da, "driver_erase_device", __LINE__);
    if (devicePasswordDocument(da, da->da_password, nullptr) != 0)
        return EINVAL;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_ERASE;
    // Any nonzero flag is sent as 1: a flag of 4 gives CDW10 = 1.
    req.dr_sqe.cdw10 = da->da_code ? 1 : 0;
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

void driver_cmd_set_password(uint32_t con, uint16_t cntlid, const char* current, const char* next, driver_cb cb,
                             void* ctx)
{
    PasswordArgs a{current, next, 0};
    uint64_t mask = driver_bit(DRIVER_SET_PASSWORD) | driver_bit(DRIVER_DONE);
    driver_cmd_start({0, con}, {0, cntlid}, mask, cb, ctx, setupPassword, &a);
}

void driver_cmd_erase_device(uint32_t con, uint16_t cntlid, const char* password, uint8_t flag, driver_cb cb,
                             void* ctx)
{
    PasswordArgs a{password, nullptr, flag};
    uint64_t mask = driver_bit(DRIVER_ERASE_DEVICE) | driver_bit(DRIVER_DONE);
    driver_cmd_start({0, con}, {0, cntlid}, mask, cb, ctx, setupPassword, &a);
}
