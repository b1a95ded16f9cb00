// Points every cloud environment of the process at a mock cloud service: writes the environment
// table into the file and names it in $QUIVEN_CLOUD_ENVIRONMENTS. Call it before anything reads
// the table, which is read once per process.
#pragma once

#include "sim/cloud/CloudMock.h"
#include "tests/support/TemporaryFolder.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace quiven::test {

// The OAuth client that the mock service knows unless its run names others.
inline constexpr const char* kMockClientId = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";

// The table for a service at these addresses (each ending in "/"). `caFile`: the authority of a
// mock over TLS, which the table names. `betaBaseURL`: another API address for the beta
// environment, so that a test sees which environment a client read.
inline void pointEnvironmentsAt(const std::string& apiBase, const std::string& authBase, const std::string& file,
                                const std::string& clientId, const std::string& caFile = "",
                                const std::string& betaBaseURL = "")
{
    const nlohmann::json environment = {{"baseURL", apiBase},
                                        {"authURL", authBase + "v1/oidc/"},
                                        {"authUtilURL", authBase + "v1/util/"},
                                        {"clientId", clientId}};
    nlohmann::json table = nlohmann::json::object();
    for (const char* name : {"development", "beta", "official", "internal"})
        table[name] = environment;
    if (!betaBaseURL.empty())
        table["beta"]["baseURL"] = betaBaseURL;
    if (!caFile.empty())
        table["caFile"] = caFile;
    std::ofstream(file) << table.dump();
    ::setenv("QUIVEN_CLOUD_ENVIRONMENTS", file.c_str(), 1);
}

inline void pointEnvironmentsAt(const sim::cloud::CloudMock& mock, const std::string& file, const std::string& clientId,
                                const std::string& caFile = "", const std::string& betaBaseURL = "")
{
    pointEnvironmentsAt(mock.apiBase(), mock.authBase(), file, clientId, caFile, betaBaseURL);
}

// The same for the daemon `quiven-cloud-mock serve`, from the first line it prints
// ({auth_port, api_port[, ca]}: over TLS when it names a CA); false when the line is not that.
inline bool pointEnvironmentsAtDaemon(const std::string& firstLine, const std::string& file, const std::string& clientId)
{
    const nlohmann::json ports = nlohmann::json::parse(firstLine, nullptr, false);
    if (!ports.is_object() || !ports.contains("auth_port") || !ports.contains("api_port"))
        return false;
    const bool tls = ports.contains("ca");
    const std::string base = std::string(tls ? "https" : "http") + "://127.0.0.1:";
    pointEnvironmentsAt(base + std::to_string(ports["api_port"].get<int>()) + "/",
                        base + std::to_string(ports["auth_port"].get<int>()) + "/", file, clientId,
                        tls ? ports["ca"].get<std::string>() : std::string());
    return true;
}

// A mock service that keeps its request log as sent, with every environment pointed at it
// (the table in a new folder named after `name`); the process stops when it cannot start.
inline std::unique_ptr<sim::cloud::CloudMock> startPointedMock(const std::string& name, const std::string& clientId)
{
    sim::cloud::ServiceOptions o;
    o.redactLog = false;
    auto m = sim::cloud::CloudMock::start(o);
    if (!m)
        std::abort();
    pointEnvironmentsAt(**m, temporaryFolder(name) + "/environments.json", clientId);
    return std::move(*m);
}

}  // namespace quiven::test
