// Device commands of the driver command library. Every command runs as a pipeline of stages on
// a serial queue of its own and reports once, through cb(ctx, cdw0, status), the command dword 0
// and the NVMe status field of the last completion (nvme_status.h for the texts):
//  - the callback is called exactly once, on the command's queue, after every request of the
//    pipeline has completed, every DiskArbitration callback it started has finished and the
//    command has released everything it owned;
//  - a command that cannot be set up calls back at once with cdw0 0 and status 0x0e0a;
//  - text arguments are copied before the function returns; buffers the device fills or reads
//    belong to the caller and must stay valid until the callback;
//  - a request whose completion does not arrive within driver_request_timeout_ms() ends the
//    command with NVME_STATUS_TIMED_OUT.
// The functions return nothing: the callback carries every result.
#pragma once

#include <cstddef>
#include <cstdint>

// The connection to the user client of one device. dc_ver is the user client's protocol
// version (0 when the caller passes only a connection).
struct driver_con {
    uint32_t dc_ver;
    uint32_t dc_con;
};

// The port the commands go through. dp_mdts is its maximum data transfer size in bytes, 0 while
// it has not been read from the controller.
struct driver_port {
    uint64_t dp_mdts;
    uint16_t dp_cntlid;
};

// A data buffer: address and length in bytes.
struct driver_buf {
    void* uaddr;
    uint64_t ulen;
};

typedef void (*driver_cb)(void* ctx, uint32_t cdw0, uint16_t status);

// The vendor word "quiven": the media names of new containers' disks begin with it ("quiven
// <name> Media"), and the disks name it as their device vendor.
extern const char driver_vendor[];

// Status of a command whose request got no completion within the time limit: "aborted due to
// request" (SCT 0, SC 7); the pipeline abandons the request and reports this.
#define NVME_STATUS_TIMED_OUT 0x000e

// Time limit of one request, and of the wait for a new container's disk, in milliseconds
// (default 60000; 0 waits without limit). Read when a request is submitted.
uint64_t driver_request_timeout_ms();
void driver_set_request_timeout_ms(uint64_t ms);

// ---- synchronous requests (return the IOKit return code, 0 = success)
// Reads the controller register block into out: 4096 bytes, 80 when dc_ver is below 3.
int driver_cmd_read_register(driver_con con, uint16_t cntlid, void* out);
// Writes value into the controller's NVM subsystem reset register (selector 8).
int driver_cmd_sync_request(uint32_t con, uint16_t cntlid, uint32_t value);
// Hands a text to the driver (selector 2).
int driver_cmd_sync_string(uint32_t con, const char* text);

// ---- container lifecycle
// What a new container is made of: capacity bytes (rounded up to whole blocks of blksize, a power
// of two) in LBA format lbaf; the password (null: none) with its protection state (0 none, 1 its
// own, 2 the device's, 3 a passkey's); the name and file-system type the device keeps for it; the
// project of a passkey container (null: none).
struct driver_new_container {
    uint64_t capacity;
    uint8_t lbaf;
    uint64_t blksize;
    const char* pwd;
    uint32_t pwd_state;
    const char* name;
    const char* type;
    const char* projid;
};
// Creates the container, authenticates, attaches and imports it, and claims its disk: on success
// disk_name holds the new disk's BSD name (NUL-terminated) and the disk is claimed by this
// process. A claim that failed leaves disk_name as given while the status may be success.
void driver_cmd_create_container(uint32_t con, uint16_t cntlid, driver_new_container container,
                                 driver_buf disk_name, driver_cb cb, void* ctx);
// Terminates the container's disk, then deletes the namespace.
void driver_cmd_delete_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                 void* ctx);
// Authenticates and attaches the container to this controller and imports it; with force it is
// first detached from every controller it is attached to.
void driver_cmd_attach_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd, bool is_device,
                                 bool force, driver_cb cb, void* ctx);
// Terminates the container's disk, then detaches it from this controller (with force: from
// every controller it is attached to).
void driver_cmd_detach_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, bool force,
                                 driver_cb cb, void* ctx);
// Asks the driver to publish the container's disk.
void driver_cmd_import_container(uint32_t con, uint16_t cntlid, uint32_t nsid, driver_cb cb, void* ctx);
// Ejects the container's disk.
void driver_cmd_eject_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                void* ctx);
// Terminates the container's disk.
void driver_cmd_terminate_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* disk, driver_cb cb,
                                    void* ctx);

// ---- device password, erase, provisioning and projects (namespace 0; refusals come back as
// device statuses, "incorrect password" and "project is locked" among them)
// Changes the device password; an empty or null current password sets it on a device without one.
void driver_cmd_set_password(uint32_t con, uint16_t cntlid, const char* current, const char* next, driver_cb cb,
                             void* ctx);
// Erases the whole device (every container and project) after checking its password; flag goes
// into CDW10 as 1 (set) or 0.
void driver_cmd_erase_device(uint32_t con, uint16_t cntlid, const char* password, uint8_t flag, driver_cb cb,
                             void* ctx);
// The next five build their document before anything is sent: texts that do not fit the 4096-byte
// request call back at once with 0x0e0a and send nothing.
// Gives the device its organisation's signing key (coordinates as the caller's texts).
void driver_cmd_provision(uint32_t con, uint16_t cntlid, const char* xbytes, const char* ybytes, const char* kuuid,
                          const char* org_id, const char* curve, driver_cb cb, void* ctx);
void driver_cmd_project_create(uint32_t con, uint16_t cntlid, const char* projid, const char* authkey, driver_cb cb,
                               void* ctx);
void driver_cmd_project_delete(uint32_t con, uint16_t cntlid, const char* projid, driver_cb cb, void* ctx);
// Hands the device a project's signed claim with the public key of the project passkey.
void driver_cmd_project_redeem(uint32_t con, uint16_t cntlid, const char* xbytes, const char* ybytes,
                               const char* claim, const char* curve, driver_cb cb, void* ctx);
// Unlocks a project with the passkey's signature of the project id.
void driver_cmd_project_unlock(uint32_t con, uint16_t cntlid, const char* projid, const char* pass_sig,
                               const char* uid, const char* xbytes, const char* ybytes, driver_cb cb, void* ctx);

// ---- container names
// Normalises a name in place: leading blanks and control characters go, control characters
// inside are dropped, runs of spaces become one, trailing spaces go. Returns name.
char* driver_name_normalize(char* name);
// True when stored equals the normalised candidate byte for byte (false when memory is short).
bool driver_container_name_matches(const char* stored, const char* candidate);

// ---- device queries and admin commands
// IDENTIFY CNS 0 of the namespace into buf (0xFFFFFFFF: the formats common to all namespaces).
void driver_identify(uint32_t con, uint16_t cntlid, uint32_t nsid, void* buf, uint64_t len, driver_cb cb, void* ctx);
// IDENTIFY of the controller, of the active namespace list, and of the controllers attached to
// the namespace; these call back with a null context.
void driver_cmd_identify_ctlr(uint32_t con, uint16_t cntlid, void* buf, uint64_t len, driver_cb cb);
void driver_cmd_identify_nslist(uint32_t con, uint16_t cntlid, void* buf, uint64_t len, driver_cb cb);
void driver_cmd_identify_ctlrlist(uint32_t con, uint16_t cntlid, uint32_t nsid, void* buf, uint64_t len,
                                  driver_cb cb);
// Reads log page lid into buf from its start, in pieces of at most dp_mdts bytes (read from the
// controller first when 0), with value in CDW14-15. The read ends when buf is full or a piece
// comes back short; cdw0 is then the page's length, the bytes of all pieces together. A page id
// of 255 (not a page) and a buffer shorter than one dword send nothing and call back with 0x0e0a.
void driver_cmd_get_log_page(driver_con con, driver_port port, uint8_t lid, uint64_t value, driver_cb cb,
                             driver_buf buf, void* ctx);
// Copies min(in_len, out_len) bytes of in to the start of out, then SIGN with out both ways: on
// success the device's answer (its signature) is in out.
void driver_cmd_get_auth_token(uint32_t con, uint16_t cntlid, const void* in, uint64_t in_len, void* out,
                               uint64_t out_len, driver_cb cb, void* ctx);
// Device control request with the code (4 shuts the device down).
void driver_cmd_shutdown(uint32_t con, uint16_t cntlid, uint32_t code, driver_cb cb, void* ctx);
// An admin command of the caller's opcode: CDW10 cdw10, CDW11 cdw11, CDW12 the buffer's length,
// the buffer moving in the opcode's direction.
void driver_admin_cmd(uint32_t con, uint16_t cntlid, uint8_t opcode, uint32_t cdw10, uint32_t cdw11, driver_cb cb,
                      driver_buf buf, void* ctx);

// ---- device features (SET FEATURES on namespace 0)
// Texts go in one page with their terminator; a text that does not fit calls back with 0x0e0a.
void driver_cmd_set_feature_c1(uint32_t con, uint16_t cntlid, const char* text, driver_cb cb, void* ctx);
void driver_cmd_set_device_name(uint32_t con, uint16_t cntlid, const char* name, driver_cb cb, void* ctx);
// The first power-on time: now, in milliseconds since 1970 (48 bits).
void driver_cmd_set_1pod(uint32_t con, uint16_t cntlid, driver_cb cb, void* ctx);
void driver_cmd_set_mode(uint32_t con, uint16_t cntlid, uint32_t mode, driver_cb cb, void* ctx);
// An on/off feature with save: CDW11 1 or 0.
void driver_cmd_set_flag_feature(uint32_t con, uint16_t cntlid, uint8_t fid, bool flag, driver_cb cb, void* ctx);
void driver_cmd_set_lost(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx);
void driver_cmd_set_mute(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx);
void driver_cmd_set_battery(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx);
void driver_cmd_set_activity(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx);
void driver_cmd_set_sidelight(uint32_t con, uint16_t cntlid, bool flag, driver_cb cb, void* ctx);

// ---- container settings (SET FEATURES on the container's namespace)
// The name is normalised (driver_name_normalize); one that does not fit a page calls back with
// 0x0e0a. The path is cut to a page. stat is a 256-byte record.
void driver_cmd_set_container_name(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* name, driver_cb cb,
                                   void* ctx);
void driver_cmd_set_container_path(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* path, driver_cb cb,
                                   void* ctx);
void driver_cmd_set_container_stat(uint32_t con, uint16_t cntlid, uint32_t nsid, const void* stat, driver_cb cb,
                                   void* ctx);
void driver_cmd_set_container_write_protection(uint32_t con, uint16_t cntlid, uint32_t nsid, bool flag,
                                               driver_cb cb, void* ctx);
void driver_cmd_set_container_weak_binding(uint32_t con, uint16_t cntlid, uint32_t nsid, bool flag, driver_cb cb,
                                           void* ctx);

// ---- container passwords and keys
// A wrong password ends with "incorrect password" (SCT 7, SC 9). A document that cannot be built
// (a text too long for its buffer) sends nothing and calls back with 0x0e0a.
void driver_cmd_change_container_password(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                          bool is_device, const char* new_pwd, driver_cb cb, void* ctx);
void driver_cmd_verify_container_password(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                          bool is_device, driver_cb cb, void* ctx);
// The password document goes out in buf and the device's key backup comes back in it.
void driver_cmd_backup_container(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd, bool is_device,
                                 driver_cb cb, driver_buf buf, void* ctx);
// Restores the container's key from a backup's text.
void driver_cmd_restore_container_key(uint32_t con, uint16_t cntlid, uint32_t nsid, const char* pwd,
                                      bool is_device, const char* restore, driver_cb cb, void* ctx);

// ---- container handoff (port form: the document must fit one transfer of the port)
// Each sends the HANDOFF sub-operation of its name with the caller's len bytes at data, followed
// by zeros up to whole pages (len + 1 rounded up). The id is the container's namespace id for
// driver_cmd_handoff_container (dword 0 of the completion is then the new job's id) and the job
// id for the others. A document that does not fit the port's transfer size, or a transfer size
// that cannot be read, ends the command before anything is sent (the status is then that of
// the last completion, success when nothing failed: check dword 0).
void driver_cmd_handoff_container(driver_con con, driver_port port, uint32_t nsid, const void* data, size_t len,
                                  driver_cb cb, void* ctx);
void driver_cmd_handoff_notify(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                               driver_cb cb, void* ctx);
void driver_cmd_handoff_confirm(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                                driver_cb cb, void* ctx);
void driver_cmd_handoff_decline(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                                driver_cb cb, void* ctx);
void driver_cmd_handoff_eject(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                              driver_cb cb, void* ctx);
void driver_cmd_handoff_accept(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                               driver_cb cb, void* ctx);
void driver_cmd_handoff_kill(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                             driver_cb cb, void* ctx);
void driver_cmd_handoff_busy(driver_con con, driver_port port, uint32_t jobid, const void* data, size_t len,
                             driver_cb cb, void* ctx);

// ---- device jobs
// Starts the job the text names ("scrub", "fu", "backup-dfu", "restore-dfu", ...); dword 0 is
// the new job's id. A text that does not fit one page with its terminator is refused at once
// (status 0x0e0a, nothing sent).
void driver_cmd_start_job(uint32_t con, uint16_t cntlid, const char* job, driver_cb cb, void* ctx);
// Sends the job the mode: 2 suspends it, 3 resumes it; driver_cmd_job_kill5 sends mode 5.
void driver_cmd_job_kill(uint32_t con, uint16_t cntlid, uint32_t jobid, uint32_t mode, driver_cb cb, void* ctx);
void driver_cmd_job_kill5(uint32_t con, uint16_t cntlid, uint32_t jobid, driver_cb cb, void* ctx);

// ---- firmware (port form)
// Downloads the image file in chunks of the port's transfer size, then commits it to slot 0
// with activation. "firmware activate needs NSSR" counts as success: the image is then active
// after an NVM subsystem reset (driver_cmd_sync_request). A file that cannot be opened or is
// empty calls back at once with 0x0e0a; a failing chunk stops the download without a commit.
void driver_cmd_update_firmware(driver_con con, driver_port port, const char* path, driver_cb cb, void* ctx);

// ---- maintenance
// Resets the fault of the GUID text, or every fault when mguid is null; an invalid text ends
// the command before anything is sent.
void driver_cmd_reset_faults(uint32_t con, uint16_t cntlid, const char* mguid, driver_cb cb, void* ctx);
// Starts the pool event of the code.
void driver_cmd_start_pool_event(uint32_t con, uint16_t cntlid, uint32_t event, driver_cb cb, void* ctx);
// Has the device reload its e-paper label with the two values.
void driver_cmd_reload_label(uint32_t con, uint16_t cntlid, uint32_t first, uint32_t second, driver_cb cb, void* ctx);
// Sets the BLE radio: the 8-bit code and the low 32 bits of value.
void driver_cmd_set_ble(uint32_t con, uint16_t cntlid, uint8_t code, uint64_t value, driver_cb cb, void* ctx);
// Switches the device trace on with the file's bytes (one page at most: a file that cannot be
// opened, is empty or is longer than a page calls back at once with 0x0e0a), or off.
void driver_cmd_trace_enable(uint32_t con, uint16_t cntlid, const char* path, driver_cb cb, void* ctx);
void driver_cmd_trace_disable(uint32_t con, uint16_t cntlid, driver_cb cb, void* ctx);
