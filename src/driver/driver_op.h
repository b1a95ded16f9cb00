// Inside the command pipeline: the operation record, the stage loop and its helpers, and the
// request record of the user client. Used by the command families and their tests.
#pragma once

#include <cstdint>

#include "driver/driver_da.h"
#include "driver/DriverInterface.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/user_client_request.h"
#include "platform/iokit/IOKit.h"

// Stage bits.
enum driver_stage : unsigned {
    DRIVER_IDENTIFY_NS = 0,
    DRIVER_IDENTIFY_CTLR = 1,
    DRIVER_IDENTIFY_NSLIST = 2,
    DRIVER_IDENTIFY_CTLRLIST = 3,
    DRIVER_SET_FEATURE = 4,
    DRIVER_BLE = 5,
    DRIVER_TRACE = 6,
    DRIVER_ADMIN = 7,
    DRIVER_LABEL = 8,
    DRIVER_POOL_EVENT = 9,
    DRIVER_PROJECT = 10,
    DRIVER_PROJECT_REDEEM = 11,
    DRIVER_PROJECT_UNLOCK = 12,
    DRIVER_NS_EJECT = 13,
    DRIVER_NS_TERMINATE = 14,
    DRIVER_NS_DETACH = 15,
    DRIVER_NS_DELETE = 16,
    DRIVER_NS_CREATE = 17,
    DRIVER_NS_AUTH = 18,
    DRIVER_NS_ATTACH = 19,
    DRIVER_NS_ATTACHED = 20,
    DRIVER_NS_CLAIM = 21,
    DRIVER_NS_IMPORT = 22,
    DRIVER_NS_CLAIM_CHECK = 23,
    DRIVER_NS_PASSWORD = 24,
    DRIVER_NS_KEYBACKUP = 25,
    DRIVER_NS_KEYRESTORE = 26,
    DRIVER_HANDOFF_CONTAINER = 27,
    DRIVER_HANDOFF_NOTIFY = 28,
    DRIVER_HANDOFF_CONFIRM = 29,
    DRIVER_HANDOFF_DECLINE = 30,
    DRIVER_HANDOFF_KILL = 31,
    DRIVER_HANDOFF_BUSY = 32,
    DRIVER_HANDOFF_EJECT = 33,
    DRIVER_HANDOFF_ACCEPT = 34,
    DRIVER_JOB_EXEC = 35,
    DRIVER_JOB_KILL = 36,
    DRIVER_FW_PREPARE = 37,
    DRIVER_FW_DOWNLOAD = 38,
    DRIVER_FW_COMMIT = 39,
    DRIVER_FW_COMMITTED = 40,
    DRIVER_SET_PASSWORD = 41,
    DRIVER_ERASE_DEVICE = 42,
    DRIVER_PROVISION = 43,
    DRIVER_PORT_MDTS = 44,
    DRIVER_LOG_READ = 45,
    DRIVER_LOG_NEXT = 46,
    DRIVER_SIGN = 47,
    DRIVER_FAULT_REPAIR = 48,
    DRIVER_DEVICE_CTL = 49,
    DRIVER_DONE = 50,
    DRIVER_STAGE_COUNT = 51,
};

constexpr uint64_t driver_bit(unsigned stage) { return uint64_t{1} << stage; }

// Where the wait for a new container's disk stands.
enum driver_claim_state : uint8_t {
    DRIVER_CLAIM_NONE = 0,     // no wait registered
    DRIVER_CLAIM_WAITING = 1,  // the peek callback is registered, the group entered
    DRIVER_CLAIM_ISSUED = 2,   // the disk was claimed; its answer leaves the group
};

struct driver_op {
    driver_con da_con;
    driver_port da_port;
    uint16_t da_status;
    uint32_t da_cdw0;
    uint64_t da_stages;
    driver_cb da_cb;
    void* da_ctx;
    uint64_t da_offset;
    uint64_t da_length;
    uint8_t da_code;
    uint64_t da_value;
    uint32_t da_feature;
    char* da_password;
    char* da_new_password;
    uint32_t da_password_state;
    bool da_is_device;
    char* da_name;
    char* da_type;
    char* da_projid;
    uint32_t da_nsid;
    int da_fd;
    driver_buf da_src_buf;
    driver_buf da_dst_buf;
    driver_buf da_user_buf;
    platform::iokit::IONotificationPortRef da_notify_port;
    platform::dispatch::Queue* da_queue;
    platform::dispatch::Group* da_group;
    driver_da_session* da_session;

    // da_dst_buf was allocated by the pipeline (released with the record if a stage did not).
    bool da_dst_owned;
    // da_user_buf was allocated by the pipeline (handoff data; released with the record if the
    // stage that sends it did not run).
    bool da_user_owned;
    // The request in flight (0 when none); its time limit is kept by the watchdog.
    uint32_t da_inflight;
    // The wait for a new container's disk: its state, the GUID the disk must carry, its timer.
    driver_claim_state da_claim;
    char da_claim_guid[35];
    platform::dispatch::Timer* da_claim_timer;
};

typedef int (*driver_stage_fn)(driver_op* da);

struct driver_stage_entry {
    const char* ds_name;
    driver_stage_fn ds_fn;
};

// The stage table, indexed by stage bit.
extern const driver_stage_entry driver_stages[DRIVER_STAGE_COUNT];

// Result codes of a stage: done, a request is in flight, pipeline failure, bad argument.
#define DRIVER_STAGE_DONE 0

// A new record on queue (which it then owns) with the stage mask, or null (queue released) when
// no group or DiskArbitration session can be made. Must run on queue.
driver_op* driver_op_start(driver_con con, driver_port port, platform::dispatch::Queue* queue, uint64_t stages,
                           driver_cb cb, void* ctx);
// Runs stages until one waits for a request (or the pipeline has ended).
void driver_op_run(driver_op* da);
// Logs "%s: pipeline 0x%llx failed: %s\n" with the message (or ""), the pending stages and the
// status text of da_status. Returns EIO.
int driver_op_fail(driver_op* da, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True when da_status reports an error.
bool driver_op_failed(const driver_op* da);
// Closes and frees everything the record owns, and the record.
void driver_op_release(driver_op* da);

// Submits a request of the selector, with data when given. Returns EINPROGRESS when the request
// is in flight, 0 after a failed submission (da_status is then 0x0e0a).
int driver_op_submit(driver_op* da, uint32_t selector, driver_request* req, const driver_buf* data);
// The completion of a request: stores cdw0 and status, releases da_src_buf, runs the next stages.
void driver_op_complete(void* record, platform::iokit::IOReturn result, void** args, uint32_t nargs);

// Runs a public command: makes its queue and record, lets setup fill it (setup returns 0, or
// nonzero to call back at once with 0x0e0a after releasing the record), then runs the first
// stages on the command's queue before returning, and the completions that have arrived by
// then (so a command the device answers at once may call back before this returns, still on
// its own queue).
typedef int (*driver_setup_fn)(driver_op* da, void* arg);
void driver_cmd_start(driver_con con, driver_port port, uint64_t stages, driver_cb cb, void* ctx,
                      driver_setup_fn setup, void* arg);

// A zero-filled data buffer of size bytes from the library heap; false when memory is short.
bool driver_buf_alloc(driver_buf* buf, uint64_t size);
// Frees a buffer made by driver_buf_alloc (wiping it first) and empties the descriptor.
void driver_buf_free(driver_buf* buf);
// Frees a text copy after wiping it.
void driver_text_free(char** text);
// A copy of text (null: the empty text) normalised as a container name, and its release; size
// receives the allocation's size, which normalising does not change.
char* driver_name_copy(const char* text, size_t* size);
void driver_name_free(char* name, size_t size);

// Frees the wait for a new container's disk when it still waits: unregisters the peek
// callback, stops its timer and leaves the group. True when it was waiting.
bool driver_ns_claim_cancel(driver_op* da);

// Observation of record lifetimes for tests: called with "start" after a record is made and
// "release" just before it is freed (on the record's queue).
extern void (*driver_op_trace)(const driver_op* da, const char* event);
// Called with every request just before it is submitted.
extern void (*driver_op_submit_trace)(const driver_op* da, uint32_t selector, const driver_request* req);
