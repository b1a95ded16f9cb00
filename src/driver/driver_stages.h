// The stage functions of the pipeline (one per bit of da_stages). Each returns 0 when done,
// EINPROGRESS when a request is in flight, or an error code that ends the pipeline.
#pragma once

#include "driver/driver_op.h"

int driver_identify_ns(driver_op* da);
int driver_identify_ctlr(driver_op* da);
int driver_identify_nslist(driver_op* da);
int driver_identify_ctlrlist(driver_op* da);
int driver_ns_eject(driver_op* da);
int driver_ns_terminate(driver_op* da);
int driver_ns_detach(driver_op* da);
int driver_ns_delete(driver_op* da);
int driver_ns_create(driver_op* da);
int driver_ns_auth(driver_op* da);
int driver_ns_attach(driver_op* da);
int driver_ns_attached(driver_op* da);
int driver_ns_claim(driver_op* da);
int driver_ns_import(driver_op* da);
int driver_ns_claim_check(driver_op* da);
int driver_port_mdts(driver_op* da);
int driver_set_password(driver_op* da);
int driver_erase_device(driver_op* da);
int driver_project(driver_op* da);
int driver_project_redeem(driver_op* da);
int driver_project_unlock(driver_op* da);
int driver_provision(driver_op* da);
int driver_ble(driver_op* da);
int driver_trace(driver_op* da);
int driver_label(driver_op* da);
int driver_pool_event(driver_op* da);
int driver_handoff_container(driver_op* da);
int driver_handoff_notify(driver_op* da);
int driver_handoff_confirm(driver_op* da);
int driver_handoff_decline(driver_op* da);
int driver_handoff_kill(driver_op* da);
int driver_handoff_busy(driver_op* da);
int driver_handoff_eject(driver_op* da);
int driver_handoff_accept(driver_op* da);
int driver_job_exec(driver_op* da);
int driver_job_kill(driver_op* da);
int driver_fw_prepare(driver_op* da);
int driver_fw_download(driver_op* da);
int driver_fw_commit(driver_op* da);
int driver_fw_committed(driver_op* da);
int driver_fault_repair(driver_op* da);
int driver_done(driver_op* da);
int driver_set_feature(driver_op* da);
int driver_admin(driver_op* da);
int driver_ns_password(driver_op* da);
int driver_ns_keybackup(driver_op* da);
int driver_ns_keyrestore(driver_op* da);
int driver_log_read(driver_op* da);
int driver_log_next(driver_op* da);
int driver_sign(driver_op* da);
int driver_device_ctl(driver_op* da);

// Tests da_status: EIO after the failure line when it reports an error, else 0.
int driver_status_test(driver_op* da);
// IDENTIFY with the CNS and namespace id into da_dst_buf.
int driver_identify(driver_op* da, uint32_t nsid, uint32_t cdw10);
