/*
 * Converts the job page to and from a map of jobs, and selects jobs from that map by kind.
 */
#include "logpages/LogJob.h"

namespace quiven {

std::vector<JobInfo> LogJob::jobsNamed(JobName named) const
{
    std::vector<JobInfo> out;
    // Copies each match, so the result does not depend on the page's lifetime.
    for (const auto& [key, job] : jobs)
        if (job.name == named)
            out.push_back(job);
    return out;
}

}  // namespace quiven

namespace quiven::json {

Result<LogJob> Coder<LogJob>::decode(const Node& n)
{
    LogJob page;
    QV_TRY(page.jobs, decodeMapDroppingBad<JobInfo>(n));
    return page;
}

Value Coder<LogJob>::encode(const LogJob& page)
{
    ObjectWriter w;
    w.set("jobs", page.jobs);
    return w.take();
}

}  // namespace quiven::json
