// A long operation the stand-in device runs or has run: a firmware update, a container
// hand-over, a scrub, a recovery-firmware backup or a firmware restore. Its details (`info`) are
// kept as the scenario gives them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace sim {

struct Job {
    int64_t jobid = 0;
    std::string name;                 // "fu", "handoff", "scrub", "backup-dfu", "restore-dfu"
    std::string state = "JS_BUSY";    // "JS_INIT", "JS_BUSY", "JS_IDLE", "JS_FINI"
    std::optional<int64_t> stat;      // exit status, once finished
    int64_t kill = 0;
    std::string args;
    nlohmann::json info;              // null: no details
    std::optional<int64_t> log;       // page id of the job's own log
    int64_t gen = 0;
    int64_t start = 0;                // seconds since 1970, UTC
    std::optional<int64_t> done;      // absent while the job is unfinished
};

// A job of a scenario; fails with a message for an unknown name or state.
std::expected<Job, std::string> jobFromJson(const nlohmann::json& j, int64_t defaultId);
nlohmann::json jobToJson(const Job& job);

}  // namespace sim
