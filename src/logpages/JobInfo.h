// One job of the device's job page. Every field is absent when the page leaves it out; the JSON
// keys are the field names. A job without `done` is unfinished.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logpages/JobName.h"
#include "logpages/JobState.h"
#include "logpages/PageCoding.h"

namespace quiven {

struct JobInfo {
    std::optional<int64_t> jobid;  // the device's number for the job (sent as 32 bits)
    std::optional<int64_t> stat;   // exit status of a finished job: 0 success
    std::optional<JobState> state;
    std::optional<int64_t> kill;
    std::optional<JobName> name;   // selects the record its details decode as
    std::optional<std::string> args;
    std::optional<JSONValue> info;  // kind-specific details, untyped
    std::optional<int64_t> log;     // page id of the job's own log
    std::optional<int64_t> gen;
    std::optional<Date> start;
    std::optional<Date> done;

    // JSON keys are the field names, in this order.
    template <class Self, class Visit>
    static void fields(Self& s, Visit&& v)
    {
        v("jobid", s.jobid);
        v("stat", s.stat);
        v("state", s.state);
        v("kill", s.kill);
        v("name", s.name);
        v("args", s.args);
        v("info", s.info);
        v("log", s.log);
        v("gen", s.gen);
        v("start", s.start);
        v("done", s.done);
    }
};

}  // namespace quiven

// Fails when the value is not an object or a present field has the wrong form. Written: the
// present fields only.
template <>
struct quiven::json::Coder<quiven::JobInfo> : OptionalFieldsCoder<quiven::JobInfo> {};
