// The operation record and the stage loop: start, run, failure line, release, and the frame
// every public command runs in.
#include "driver/driver_op.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "driver/nvme_status.h"
#include "driver/report.h"
#include "maker/memvo/vmem.h"

namespace iok = platform::iokit;
using platform::dispatch::Group;
using platform::dispatch::Queue;

// Carries a command from its public call to its callback. driver_cmd_start makes a queue and a
// record, and driver_op_run then takes stages from the da_stages mask until one returns
// EINPROGRESS; the request's completion resumes the loop. A stage that fails drops all pending
// stages except driver_done, which waits for the group to empty, releases the record and calls
// back. The record belongs to its queue, and starting, running and releasing it assert that they
// are on it.
void (*driver_op_trace)(const driver_op* da, const char* event) = nullptr;

namespace {

void trace(const driver_op* da, const char* event)
{
    if (driver_op_trace)
        driver_op_trace(da, event);
}

}  // namespace

bool driver_buf_alloc(driver_buf* buf, uint64_t size)
{
    void* p = vmem_zalloc(vmem_heap, size, 0);
    if (!p)
        return false;
    *buf = {p, size};
    return true;
}

void driver_buf_free(driver_buf* buf)
{
    if (buf->uaddr) {
        // explicit_bzero, because the compiler may drop a plain memset of memory that is about to
        // be freed. ulen must still be the allocated size here: it sets both the range wiped and
        // the size given to vmem_free.
        explicit_bzero(buf->uaddr, buf->ulen);
        vmem_free(vmem_heap, buf->uaddr, buf->ulen);
    }
    *buf = {nullptr, 0};
}

void driver_text_free(char** text)
{
    if (*text) {
        // The size is recomputed from the text, so a string freed here must not have been
        // shortened since it was allocated. Names that normalising may shorten go through
        // driver_name_free, which takes the original size.
        size_t size = std::strlen(*text) + 1;
        explicit_bzero(*text, size);
        vmem_free(vmem_heap, *text, size);
    }
    *text = nullptr;
}

char* driver_name_copy(const char* text, size_t* size)
{
    if (!text)
        text = "";
    *size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(vmem_alloc(vmem_heap, *size, 0));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, *size);
    return driver_name_normalize(copy);
}

void driver_name_free(char* name, size_t size)
{
    if (!name)
        return;
    explicit_bzero(name, size);
    vmem_free(vmem_heap, name, size);
}

bool driver_op_failed(const driver_op* da)
{
    return nvme_status_is_error(da->da_status);
}

int driver_op_fail(driver_op* da, const char* format, ...)
{
    char msg[DRIVER_MSG_SIZE] = "";
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(msg, sizeof msg, format, ap);
        va_end(ap);
    }
    const char* text = nvme_status_strerror(nvme_status_sct(da->da_status), nvme_status_sc(da->da_status));
    // da_stages holds the stages still pending, not the original mask, so a failure logged from
    // driver_done shows 0x0.
    errmsg(EIO, "%s: pipeline 0x%llx failed: %s\n", msg, static_cast<unsigned long long>(da->da_stages), text);
    return EIO;
}

driver_op* driver_op_start(driver_con con, driver_port port, Queue* queue, uint64_t stages, driver_cb cb, void* ctx)
{
    queue->assertCurrent();
    const driver_da_ops* da_ops = driver_da_get();
    Group* group = new (std::nothrow) Group();
    if (!group)
        return nullptr;
    driver_da_session* session = da_ops ? da_ops->session_create() : nullptr;
    // A null return leaves the queue alone; driver_cmd_start deletes it when no record was made.
    if (!session) {
        delete group;
        return nullptr;
    }
    // Zero-filled memory matters: fields not set below, such as the texts, buffers, ownership
    // flags and claim timer, must read as empty when driver_op_release walks them.
    auto* da = static_cast<driver_op*>(vmem_zalloc(vmem_heap, sizeof(driver_op), 0));
    iok::IONotificationPortRef notify = da ? iok::IONotificationPortCreate(iok::kIOMainPortDefault) : nullptr;
    if (!da || !notify) {
        vmem_free(vmem_heap, da, sizeof(driver_op));
        da_ops->session_release(session);
        delete group;
        return nullptr;
    }
    da->da_con = con;
    da->da_port = port;
    da->da_stages = stages;
    da->da_status = 0;
    da->da_cb = cb;
    da->da_ctx = ctx;
    da->da_nsid = 0;
    da->da_feature = 0;
    // Zero is a valid descriptor, so -1 marks no file; otherwise driver_op_release would close
    // descriptor 0.
    da->da_fd = -1;
    da->da_notify_port = notify;
    da->da_queue = queue;
    da->da_group = group;
    da->da_session = session;
    da_ops->session_schedule(session, queue);
    iok::IONotificationPortSetDispatchQueue(notify, *queue);
    trace(da, "start");
    return da;
}

void driver_op_run(driver_op* da)
{
    da->da_queue->assertCurrent();
    for (;;) {
        // Checked on every turn, since __builtin_ctzll is undefined for a zero mask and a pipeline
        // without this bit would never call back.
        if (!(da->da_stages & driver_bit(DRIVER_DONE))) {
            std::fprintf(stderr, "driver_op_run: DriverInterface:%d: assertion failed: da_stages holds driver_done\n",
                         __LINE__);
            std::abort();
        }
        // The lowest set bit runs first, so the numbering of the stage enum is the order of
        // execution. A log page read that must first learn the transfer limit holds bits 1, 44,
        // 45, 46 and 50, and runs them in that order.
        unsigned stage = static_cast<unsigned>(__builtin_ctzll(da->da_stages));
        // Cleared before the call so that a stage can put its own bit back, as driver_log_next
        // does to read another piece.
        da->da_stages &= ~driver_bit(stage);
        int r = driver_stages[stage].ds_fn(da);
        // Nothing may touch da after this result: driver_done also returns it, and the record may
        // be freed from then on.
        if (r == EINPROGRESS)
            return;
        if (r != 0)
            da->da_stages &= driver_bit(DRIVER_DONE);
    }
}

void driver_op_release(driver_op* da)
{
    da->da_queue->assertCurrent();
    trace(da, "release");
    if (da->da_fd != -1)
        ::close(da->da_fd);
    driver_text_free(&da->da_password);
    driver_text_free(&da->da_new_password);
    driver_text_free(&da->da_name);
    driver_text_free(&da->da_type);
    driver_text_free(&da->da_projid);
    driver_buf_free(&da->da_src_buf);
    // Without the ownership flag the buffer is the caller's and must outlive the record, so it is
    // left alone.
    if (da->da_dst_owned)
        driver_buf_free(&da->da_dst_buf);
    if (da->da_user_owned)
        driver_buf_free(&da->da_user_buf);
    delete da->da_claim_timer;
    iok::IONotificationPortDestroy(da->da_notify_port);
    if (const driver_da_ops* ops = driver_da_get()) {
        // The session is taken off the queue before it is released, and both happen before the
        // queue itself is deleted.
        ops->session_schedule(da->da_session, nullptr);
        ops->session_release(da->da_session);
    }
    delete da->da_queue;
    delete da->da_group;
    explicit_bzero(da, sizeof *da);
    vmem_free(vmem_heap, da, sizeof *da);
}

// Ends the pipeline once every DiskArbitration callback has left the group.
int driver_done(driver_op* da)
{
    if (da->da_stages != 0) {
        std::fprintf(stderr, "driver_done: DriverInterface:%d: assertion failed: da->da_stages == 0\n", __LINE__);
        std::abort();
    }
    if (driver_op_failed(da))
        driver_op_fail(da, nullptr);
    // Copied out because the block below frees the record before it calls back; the callback
    // therefore runs when the command holds no resources any more.
    driver_cb cb = da->da_cb;
    void* ctx = da->da_ctx;
    uint32_t cdw0 = da->da_cdw0;
    uint16_t status = da->da_status;
    da->da_group->notify(*da->da_queue, [da, cb, ctx, cdw0, status] {
        driver_op_release(da);
        if (cb)
            cb(ctx, cdw0, status);
    });
    // Makes driver_op_run return at once instead of looping on an empty mask.
    return EINPROGRESS;
}

void driver_cmd_start(driver_con con, driver_port port, uint64_t stages, driver_cb cb, void* ctx,
                      driver_setup_fn setup, void* arg)
{
    Queue* owned = nullptr;
    try {
        owned = new Queue("");
    } catch (...) {
        owned = nullptr;
    }
    // With no queue to run on, the callback comes directly on the caller's thread.
    if (!owned) {
        if (cb)
            cb(ctx, 0, NVME_STATUS_APP_ERROR);
        return;
    }
    // The record owns `owned` from driver_op_start on and may free it before the synchronous
    // part below is over, so this function keeps a handle of its own. Completions that are
    // already there when the first submission returns are run before the queue is let go (the
    // callback then comes before this returns, on the command's queue); nothing waits for one.
    Queue queue = *owned;
    bool started = false;
    queue.syncAndDrain([&] {
        driver_op* da = driver_op_start(con, port, owned, stages, cb, ctx);
        if (!da) {
            if (cb)
                cb(ctx, 0, NVME_STATUS_APP_ERROR);
            return;
        }
        started = true;
        // Setup may fail halfway; the release copes with a partly filled record and also frees the
        // queue, which is why started is already true.
        if (setup && setup(da, arg) != 0) {
            driver_op_release(da);
            if (cb)
                cb(ctx, 0, NVME_STATUS_APP_ERROR);
            return;
        }
        driver_op_run(da);
    });
    // Deleted here only if no record took it over; otherwise driver_op_release has done so or
    // will.
    if (!started)
        delete owned;
}
