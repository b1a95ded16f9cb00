/*
 * Decodes one job object field by field, each under the key that matches its member's name.
 */
#include "logpages/JobInfo.h"

namespace quiven::json {

Result<JobInfo> Coder<JobInfo>::decode(const Node& n)
{
    // Comes first because the field reads below go through obj; a value that is not an object ends
    // the decoding here.
    QV_TRY(auto obj, ObjectReader::from(n));
    JobInfo j;
    QV_TRY(j.jobid, obj.optional<int64_t>("jobid"));
    QV_TRY(j.stat, obj.optional<int64_t>("stat"));
    QV_TRY(j.state, obj.optional<JobState>("state"));
    QV_TRY(j.kill, obj.optional<int64_t>("kill"));
    QV_TRY(j.name, obj.optional<JobName>("name"));
    QV_TRY(j.args, obj.optional<std::string>("args"));
    QV_TRY(j.info, obj.optional<JSONValue>("info"));
    QV_TRY(j.log, obj.optional<int64_t>("log"));
    QV_TRY(j.gen, obj.optional<int64_t>("gen"));
    QV_TRY(j.start, obj.optional<Date>("start"));
    QV_TRY(j.done, obj.optional<Date>("done"));
    // Reached only when all the reads above succeeded.
    return j;
}

}  // namespace quiven::json
