// The stage table and the identify stages.
#include "driver/driver_stages.h"

#include "driver/nvme_identify.h"

#include <cerrno>

namespace {

// Stages of command families this library does not offer yet: reaching one is a failure of
// the command, never a silent success.
int driver_stage_unbuilt(driver_op* da)
{
    return driver_op_fail(da, "stage not available");
}

}  // namespace

int driver_status_test(driver_op* da)
{
    // Each identify stage calls this first, so an error left by an earlier request ends the
    // pipeline before another one is sent. The null message adds no text of its own.
    return driver_op_failed(da) ? driver_op_fail(da, nullptr) : 0;
}

int driver_identify(driver_op* da, uint32_t nsid, uint32_t cdw10)
{
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_IDENTIFY;
    req.dr_sqe.nsid = nsid;
    req.dr_sqe.cdw10 = cdw10;
    // The answer lands in da_dst_buf, which must be allocated beforehand. The result is that of
    // driver_op_submit, so a refused request returns 0 and shows only in da_status.
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_dst_buf);
}

int driver_identify_ns(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    return driver_identify(da, da->da_nsid, NVME_CNS_NS);
}

int driver_identify_ctlr(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // Controller data belongs to no namespace, hence the id 0.
    return driver_identify(da, 0, NVME_CNS_CTRL);
}

int driver_identify_nslist(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // The list holds ids greater than the one given, so 0 starts it at the first active namespace.
    return driver_identify(da, 0, NVME_CNS_ACTIVE_NS_LIST);
}

int driver_identify_ctlrlist(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // The low byte selects the structure and bits 16 to 31 hold the controller id the list starts
    // from, here 1. With CNS 0x12, cdw10 is 0x00010012.
    return driver_identify(da, da->da_nsid, NVME_CNS_NS_CTRL_LIST | 1u << 16);
}

// Takes the entry's name from the function itself, so the two cannot drift apart.
#define STAGE(fn) {#fn, fn}
#define UNBUILT(name) {#name, driver_stage_unbuilt}

// Entries are matched by position to the bits of da_stages, so their order must follow the stage
// numbering; inserting one in the middle shifts all that follow. Too many entries fail to compile,
// but too few leave null names and functions at the end.
const driver_stage_entry driver_stages[DRIVER_STAGE_COUNT] = {
    STAGE(driver_identify_ns),
    STAGE(driver_identify_ctlr),
    STAGE(driver_identify_nslist),
    STAGE(driver_identify_ctlrlist),
    STAGE(driver_set_feature),
    STAGE(driver_ble),
    STAGE(driver_trace),
    STAGE(driver_admin),
    STAGE(driver_label),
    STAGE(driver_pool_event),
    STAGE(driver_project),
    STAGE(driver_project_redeem),
    STAGE(driver_project_unlock),
    STAGE(driver_ns_eject),
    STAGE(driver_ns_terminate),
    STAGE(driver_ns_detach),
    STAGE(driver_ns_delete),
    STAGE(driver_ns_create),
    STAGE(driver_ns_auth),
    STAGE(driver_ns_attach),
    STAGE(driver_ns_attached),
    STAGE(driver_ns_claim),
    STAGE(driver_ns_import),
    STAGE(driver_ns_claim_check),
    STAGE(driver_ns_password),
    STAGE(driver_ns_keybackup),
    STAGE(driver_ns_keyrestore),
    STAGE(driver_handoff_container),
    STAGE(driver_handoff_notify),
    STAGE(driver_handoff_confirm),
    STAGE(driver_handoff_decline),
    STAGE(driver_handoff_kill),
    STAGE(driver_handoff_busy),
    STAGE(driver_handoff_eject),
    STAGE(driver_handoff_accept),
    STAGE(driver_job_exec),
    STAGE(driver_job_kill),
    STAGE(driver_fw_prepare),
    STAGE(driver_fw_download),
    STAGE(driver_fw_commit),
    STAGE(driver_fw_committed),
    STAGE(driver_set_password),
    STAGE(driver_erase_device),
    STAGE(driver_provision),
    STAGE(driver_port_mdts),
    STAGE(driver_log_read),
    STAGE(driver_log_next),
    STAGE(driver_sign),
    STAGE(driver_fault_repair),
    STAGE(driver_device_ctl),
    STAGE(driver_done),
};
