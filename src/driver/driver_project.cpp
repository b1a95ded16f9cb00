// Provisioning and projects: each command builds its document while it is set up, so a document
// that cannot be built never starts the pipeline; the single stage sends it.
#include <cerrno>

#include "driver/auth.h"
#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/report.h"

namespace {

// Builds a document from the caller's texts and sends it to the device as the data of one admin
// command. A public function picks a DocKind and lists its texts in the order the builder expects;
// start passes them to setupDocument, which serialises the document into da_src_buf. The stage
// then needs only that buffer and, for projects, da_code. Since the texts are read during setup
// alone, the stages never see the caller's pointers.
constexpr uint32_t kSecurityProtocol = 0xF0;
constexpr uint8_t kNssfProvision = 0, kNssfRedeem = 1, kNssfUnlock = 2;
constexpr uint8_t kProjectCreate = 0, kProjectDelete = 1;

enum class DocKind { provision, create, remove, redeem, unlock };

// The texts of one document, in the order of the command's arguments.
struct DocArgs {
    // Selects the builder, and so decides what each slot of t means.
    DocKind kind;
    // Slots a command does not list are null through aggregate initialisation: a project delete
    // sets t[0] and leaves the other four null.
    const char* t[5];
};

int build(bson* doc, const DocArgs& a)
{
    switch (a.kind) {
    case DocKind::provision: return auth_doc_provision(doc, a.t[0], a.t[1], a.t[2], a.t[3], a.t[4]);
    case DocKind::create: return auth_doc_project(doc, a.t[0], a.t[1], true);
    case DocKind::remove: return auth_doc_add_text(doc, 0, "projid", a.t[0]);
    case DocKind::redeem: return auth_doc_redeem(doc, a.t[0], a.t[1], a.t[2], a.t[3]);
    case DocKind::unlock: return auth_doc_unlock(doc, a.t[0], a.t[1], a.t[2], a.t[3], a.t[4]);
    }
    // Reached only if kind holds a value outside the enum; each named kind returns above.
    return EINVAL;
}

int setupDocument(driver_op* da, void* arg)
{
    auto* a = static_cast<DocArgs*>(arg);
    // Create and delete share the stage DRIVER_PROJECT, so da_code tells them apart there: 0
    // creates, 1 deletes. The other kinds have stages of their own and leave it zero.
    if (a->kind == DocKind::create || a->kind == DocKind::remove)
        da->da_code = a->kind == DocKind::create ? kProjectCreate : kProjectDelete;
    bson doc;
    if (auth_doc_init(&doc) != 0)
        return errmsg_code(EINVAL, "project command: out of memory");
    // The inner build call is an argument, so it has filled doc before auth_doc_to_buf starts, and
    // its error code is passed along with the document. A nonzero result here makes
    // driver_cmd_start release the record and call back without running a stage.
    return auth_doc_to_buf(&doc, build(&doc, *a), &da->da_src_buf, DRIVER_PAGE);
}

void start(uint32_t con, uint16_t cntlid, unsigned stage, const DocArgs& a, driver_cb cb, void* ctx)
{
    // driver_cmd_start takes a non-const pointer, hence the copy. It only has to live until setup
    // has run, which is before that call returns.
    DocArgs copy = a;
    // The DRIVER_DONE bit is required: driver_op_run aborts on a mask without it.
    driver_cmd_start({0, con}, {0, cntlid}, driver_bit(stage) | driver_bit(DRIVER_DONE), cb, ctx, setupDocument, &copy);
}

// SECURITY SEND of da_src_buf with the vendor protocol and the sub-operation nssf.
int securitySend(driver_op* da, uint8_t nssf)
{
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_SEC_SEND;
    // The protocol fills the top byte and the sub-operation the lowest: a redeem gives 0xF0000001,
    // an unlock 0xF0000002. The constant is unsigned 32-bit, so the shift into the top bit is well
    // defined.
    req.dr_sqe.cdw10 = kSecurityProtocol << 24 | nssf;
    // Length and data come from the same descriptor, so the size announced to the device matches
    // the buffer submitted.
    req.dr_sqe.cdw11 = static_cast<uint32_t>(da->da_src_buf.ulen);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

}  // namespace

int driver_project(driver_op* da)
{
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_PROJECT;
    // Projects have an opcode of their own, so cdw10 carries just the create or delete code,
    // without the security protocol.
    req.dr_sqe.cdw10 = da->da_code;
    req.dr_sqe.cdw11 = static_cast<uint32_t>(da->da_src_buf.ulen);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

int driver_project_redeem(driver_op* da) { return securitySend(da, kNssfRedeem); }
int driver_project_unlock(driver_op* da) { return securitySend(da, kNssfUnlock); }
int driver_provision(driver_op* da) { return securitySend(da, kNssfProvision); }

void driver_cmd_provision(uint32_t con, uint16_t cntlid, const char* xbytes, const char* ybytes, const char* kuuid,
                          const char* org_id, const char* curve, driver_cb cb, void* ctx)
{
    // The braces fill t[0] to t[4] by position, and build passes them on in the same order. All of
    // them are const char*, so the compiler will not notice two swapped texts.
    start(con, cntlid, DRIVER_PROVISION, {DocKind::provision, {xbytes, ybytes, kuuid, org_id, curve}}, cb, ctx);
}

void driver_cmd_project_create(uint32_t con, uint16_t cntlid, const char* projid, const char* authkey, driver_cb cb,
                               void* ctx)
{
    start(con, cntlid, DRIVER_PROJECT, {DocKind::create, {projid, authkey}}, cb, ctx);
}

void driver_cmd_project_delete(uint32_t con, uint16_t cntlid, const char* projid, driver_cb cb, void* ctx)
{
    // The project id alone is enough; build adds it under the key projid.
    start(con, cntlid, DRIVER_PROJECT, {DocKind::remove, {projid}}, cb, ctx);
}

void driver_cmd_project_redeem(uint32_t con, uint16_t cntlid, const char* xbytes, const char* ybytes,
                               const char* claim, const char* curve, driver_cb cb, void* ctx)
{
    start(con, cntlid, DRIVER_PROJECT_REDEEM, {DocKind::redeem, {xbytes, ybytes, claim, curve}}, cb, ctx);
}

void driver_cmd_project_unlock(uint32_t con, uint16_t cntlid, const char* projid, const char* pass_sig,
                               const char* uid, const char* xbytes, const char* ybytes, driver_cb cb, void* ctx)
{
    // The document's order is uid, projid, pass_sig, xbytes, ybytes; the builder takes x and y first.
    start(con, cntlid, DRIVER_PROJECT_UNLOCK, {DocKind::unlock, {xbytes, ybytes, uid, projid, pass_sig}}, cb, ctx);
}
