// The DiskArbitration calls the command pipeline makes, behind one table so that the library
// can run over the platform's DiskArbitration or over a test double. Disks handed to callbacks
// are valid for the duration of the callback (and, for a claim, until its callback has run).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "platform/dispatch/Dispatch.h"
#include "platform/iokit/IOKit.h"

struct driver_da_session;
struct driver_da_disk;

// A disk appeared that matches the registration.
typedef void (*driver_da_peek_fn)(driver_da_disk* disk, void* ctx);
// The claim's answer: dissenter is 0 when the claim succeeded, else the dissenter's status.
typedef void (*driver_da_claim_fn)(driver_da_disk* disk, int32_t dissenter, void* ctx);

struct driver_da_ops {
    // A new session, or null.
    driver_da_session* (*session_create)();
    // Callbacks of the session run on the queue; null unschedules it.
    void (*session_schedule)(driver_da_session* session, const platform::dispatch::Queue* queue);
    void (*session_release)(driver_da_session* session);
    // Reports each disk that appears from now on whose description holds every key of match.
    void (*register_peek)(driver_da_session* session, const nlohmann::json& match, driver_da_peek_fn fn, void* ctx);
    void (*unregister_peek)(driver_da_session* session, driver_da_peek_fn fn, void* ctx);
    // The disk's IOMedia object with one reference for the caller; 0 when it has none.
    platform::iokit::io_service_t (*disk_copy_iomedia)(driver_da_disk* disk);
    // The disk's description; false once the disk is gone.
    bool (*disk_copy_description)(driver_da_disk* disk, nlohmann::json* out);
    // Claims the disk (no release callback); the answer comes on the session's queue.
    void (*disk_claim)(driver_da_disk* disk, driver_da_claim_fn fn, void* ctx);
};

// The table in use: the platform's DiskArbitration unless another was installed; with none
// (null) commands cannot start.
const driver_da_ops* driver_da_get();
// Installs a table; returns the previous one.
const driver_da_ops* driver_da_set(const driver_da_ops* ops);
