/*
 * Keeps finished requests as JSON objects in a bounded queue. Whether secrets are replaced is
 * fixed at construction and applied on entry, so list() returns what is stored without further
 * work.
 */
#include "sim/cloud/RequestLog.h"

#include "sim/cloud/Redaction.h"

namespace sim::cloud {

void RequestLog::add(const Request& request, const std::string& route, int status, const std::string& errorClass,
                     int64_t time)
{
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [k, v] : request.headers)
        headers[k] = redact_ ? redactHeader(k, v) : v;
    entries_.push_back({{"seq", next_++},
                        {"time", time},
                        {"connection", request.connection},
                        {"listener", listenerName(request.listener)},
                        {"method", request.method},
                        {"target", redact_ ? redactTarget(request.target) : request.target},
                        {"route", route},
                        {"headers", headers},
                        {"body", redact_ ? redactBody(request) : request.body},
                        {"status", status},
                        {"error_class", errorClass}});
    // One entry comes in per call, so dropping one is enough. Numbers are not reused: the 10001st
    // entry pushes out seq 1, and a reader can go on from the last seq it saw.
    if (entries_.size() > kCapacity)
        entries_.pop_front();
}

nlohmann::json RequestLog::list(uint64_t since, const std::string& route) const
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : entries_)
        if (e["seq"].get<uint64_t>() > since && (route.empty() || e.value("route", "") == route))
            out.push_back(e);
    return out;
}

}  // namespace sim::cloud
