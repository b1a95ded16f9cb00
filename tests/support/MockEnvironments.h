// Points every cloud environment of the process at a mock cloud service: writes the environment
// table into the file and names it in $QUIVEN_CLOUD_ENVIRONMENTS. Call it before anything reads
// the table, which is read once per process.
#pragma once

#include "sim/cloud/CloudMock.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace quiven::test {

inline void pointEnvironmentsAt(const sim::cloud::CloudMock& mock, const std::string& file, const std::string& clientId)
{
    const nlohmann::json environment = {{"baseURL", mock.apiBase()},
                                        {"authURL", mock.authBase() + "v1/oidc/"},
                                        {"authUtilURL", mock.authBase() + "v1/util/"},
                                        {"clientId", clientId}};
    nlohmann::json table = nlohmann::json::object();
    for (const char* name : {"development", "beta", "official", "internal"})
        table[name] = environment;
    std::ofstream(file) << table.dump();
    ::setenv("QUIVEN_CLOUD_ENVIRONMENTS", file.c_str(), 1);
}

}  // namespace quiven::test
