/*
 * Converts a job between its JSON record and the Job struct. Reading checks the name and state
 * against fixed lists and fills defaults for other absent members; writing leaves out the optional
 * members that have no value, so they read back as unset.
 */
#include "sim/model/Job.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sim {

namespace {

constexpr std::array<std::string_view, 5> kNames{"fu", "handoff", "scrub", "backup-dfu", "restore-dfu"};
constexpr std::array<std::string_view, 4> kStates{"JS_INIT", "JS_BUSY", "JS_IDLE", "JS_FINI"};

// An absent key and an explicit null both give nullopt; a value of the wrong type throws from get.
template <class T>
std::optional<T> optionalValue(const nlohmann::json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

}  // namespace

std::expected<Job, std::string> jobFromJson(const nlohmann::json& j, int64_t defaultId)
{
    Job job;
    job.jobid = j.value("jobid", defaultId);
    // A missing name becomes "", which is not in the list, so the job is refused; a missing state
    // passes as JS_BUSY.
    job.name = j.value("name", "");
    if (std::find(kNames.begin(), kNames.end(), job.name) == kNames.end())
        return std::unexpected("job " + std::to_string(job.jobid) + ": unknown name \"" + job.name + "\"");
    job.state = j.value("state", "JS_BUSY");
    if (std::find(kStates.begin(), kStates.end(), job.state) == kStates.end())
        return std::unexpected("job " + std::to_string(job.jobid) + ": unknown state \"" + job.state + "\"");
    job.stat = optionalValue<int64_t>(j, "stat");
    job.kill = j.value("kill", int64_t{0});
    job.args = j.value("args", "");
    job.info = j.value("info", nlohmann::json());
    job.log = optionalValue<int64_t>(j, "log");
    job.gen = j.value("gen", int64_t{0});
    job.start = j.value("start", int64_t{1'700'000'000});
    job.done = optionalValue<int64_t>(j, "done");
    return job;
}

nlohmann::json jobToJson(const Job& job)
{
    // A null info is written as null and reads back as no details.
    nlohmann::json j = {{"jobid", job.jobid}, {"name", job.name}, {"state", job.state}, {"kill", job.kill},
                        {"args", job.args}, {"info", job.info}, {"gen", job.gen}, {"start", job.start}};
    if (job.stat)
        j["stat"] = *job.stat;
    if (job.log)
        j["log"] = *job.log;
    if (job.done)
        j["done"] = *job.done;
    return j;
}

}  // namespace sim
