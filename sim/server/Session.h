// One client of the stand-in driver: the host it declared, the user clients it opened, the
// registry entries and disks it has been shown, and where its frames go.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct PublishedEntry {
    uint64_t id = 0;
    nlohmann::json entry;  // {id, name, classes, props, parent}
};

struct UserClientConnection {
    std::string fguid;
    bool opened = false;  // UC_METHOD_OPEN called
};

struct Session {
    using Output = std::function<bool(std::vector<uint8_t>)>;
    uint64_t id = 0;
    Output output;
    bool hello = false;
    std::string hostid;
    std::string hostname;
    std::map<uint32_t, UserClientConnection> connections;
    uint32_t nextConnection = 1;
    std::map<std::string, PublishedEntry> published;  // by entry key
    std::map<std::string, nlohmann::json> disks;      // by BSD name
    bool send(std::vector<uint8_t> frame) { return output && output(std::move(frame)); }
};

}  // namespace sim
