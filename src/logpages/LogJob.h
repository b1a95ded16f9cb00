// The device's job page: every job it knows, running or finished, under the page's own keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "logpages/JobInfo.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct LogJob {
    using JobNameKey = PageKey;

    // The key is kept as received; a job's kind is its `name`, never its key.
    std::map<std::string, JobInfo> jobs;

    // The jobs whose name is present and equal to this kind, in map order.
    std::vector<JobInfo> jobsNamed(JobName named) const;
};

}  // namespace quiven

template <>
struct quiven::json::Coder<quiven::LogJob> {
    // Fails only when the page is not an object; a job that does not decode is left out.
    static Result<quiven::LogJob> decode(const Node& n);
    // Encodes as {"jobs": {...}}, one level deeper than the page.
    static Value encode(const quiven::LogJob& page);
};
