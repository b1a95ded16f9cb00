// Device jobs: start one from its text, and suspend, resume or stop one by its id.
#include <cstring>

#include "driver/driver_cmd_util.h"
#include "driver/driver_stages.h"
#include "driver/report.h"

namespace {

// Shared by both setups: starting reads text, the kill reads jobid and mode.
struct JobArgs {
    const char* text;
    uint32_t jobid;
    uint64_t mode;
};

int setupStart(driver_op* da, void* arg)
{
    auto* a = static_cast<JobArgs*>(arg);
    // The text travels in one page with its terminator; a longer one cannot be sent.
    size_t len = a->text ? std::strlen(a->text) : 0;
    // With 4096-byte pages the longest text is 4095 characters. driver_job_exec relies on this
    // test when it copies into a single page.
    if (len + 1 > driver_page_size())
        return errmsg_code(EMSGSIZE, "job text of %zu bytes does not fit one page of %llu bytes", len,
                           static_cast<unsigned long long>(driver_page_size()));
    // A null job becomes an empty text, so the stage can measure da_name without a null test.
    return driver_copy_text(&da->da_name, a->text ? a->text : "", "start job");
}

int setupKill(driver_op* da, void* arg)
{
    auto* a = static_cast<JobArgs*>(arg);
    // da_nsid only carries the job id to the stage here; the request's own NSID stays 0.
    da->da_nsid = a->jobid;
    da->da_value = a->mode;
    return 0;
}

}  // namespace

int driver_job_exec(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    // The terminator is counted and sent: the text abc gives CDW10 = 4.
    size_t len = std::strlen(da->da_name) + 1;
    if (!driver_buf_alloc(&da->da_src_buf, driver_page_size()))
        return driver_op_fail(da, "job exec: out of memory");
    std::memcpy(da->da_src_buf.uaddr, da->da_name, len);
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_JOB_EXEC;
    req.dr_sqe.cdw10 = static_cast<uint32_t>(len);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, &da->da_src_buf);
}

int driver_job_kill(driver_op* da)
{
    if (int r = driver_status_test(da))
        return r;
    driver_request req{};
    req.dr_sqe.opcode = NVME_OP_JOB_KILL;
    req.dr_sqe.cdw10 = da->da_nsid;
    // The mode came in as 32 bits, so narrowing it loses nothing.
    req.dr_sqe.cdw12 = static_cast<uint32_t>(da->da_value);
    return driver_op_submit(da, UC_METHOD_ADMIN_CMD, &req, nullptr);
}

void driver_cmd_start_job(uint32_t con, uint16_t cntlid, const char* job, driver_cb cb, void* ctx)
{
    // setupStart gets a pointer into this stack frame and has to be done with it when
    // driver_cmd_start returns.
    JobArgs a{job, 0, 0};
    driver_cmd_start(driver_con_of(con), driver_port_of(cntlid), driver_stage_mask({DRIVER_JOB_EXEC}), cb, ctx,
                     setupStart, &a);
}

void driver_cmd_job_kill(uint32_t con, uint16_t cntlid, uint32_t jobid, uint32_t mode, driver_cb cb, void* ctx)
{
    // There is no text here; driver_job_kill submits without a buffer.
    JobArgs a{nullptr, jobid, mode};
    driver_cmd_start(driver_con_of(con), driver_port_of(cntlid), driver_stage_mask({DRIVER_JOB_KILL}), cb, ctx,
                     setupKill, &a);
}

void driver_cmd_job_kill5(uint32_t con, uint16_t cntlid, uint32_t jobid, driver_cb cb, void* ctx)
{
    driver_cmd_job_kill(con, cntlid, jobid, 5, cb, ctx);
}
