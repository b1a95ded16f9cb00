// Every request the service answered, in arrival order: {seq, time, connection, listener,
// method, target, route, headers, body, status, error_class}. The daemon keeps it redacted
// (Redaction.h); a test's service may keep it as sent. The newest 10000 entries are kept.
#pragma once

#include "sim/cloud/Request.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <string>

namespace sim::cloud {

class RequestLog {
public:
    static constexpr size_t kCapacity = 10000;

    explicit RequestLog(bool redact) : redact_(redact) {}
    void add(const Request& request, const std::string& route, int status, const std::string& errorClass,
             int64_t time);
    // Entries with seq > since.
    // The entries after `since`; with a route ("GET /projects/v1/project/{project}/auth/kelvora/{kv}"),
    // only that endpoint's.
    nlohmann::json list(uint64_t since = 0, const std::string& route = {}) const;

private:
    bool redact_;
    uint64_t next_ = 1;
    std::deque<nlohmann::json> entries_;
};

}  // namespace sim::cloud
