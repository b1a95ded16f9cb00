// 0xCE "job": every job the device knows, keyed by its job id in decimal.
#include "sim/logpages/LogPageTable.h"

namespace sim {

static nlohmann::json buildJobs(CommandContext& ctx)
{
    nlohmann::json page = nlohmann::json::object();
    for (const Job& job : ctx.device.jobs) {
        nlohmann::json j = {{"jobid", job.jobid}, {"state", job.state}, {"kill", job.kill}, {"name", job.name},
                            {"args", job.args}, {"gen", job.gen}, {"start", pageDate(job.start)}};
        if (!job.info.is_null())
            j["info"] = job.info;
        if (job.stat)
            j["stat"] = *job.stat;
        if (job.log)
            j["log"] = *job.log;
        if (job.done)
            j["done"] = pageDate(*job.done);
        page[std::to_string(job.jobid)] = std::move(j);
    }
    return page;
}

LogPageResult jobPage(CommandContext& ctx, uint64_t offset, uint32_t length)
{
    return jsonPiece(ctx, 0xCE, offset, length, buildJobs);
}

}  // namespace sim
