// What the service keeps across its restarts in a state folder of its own (`serve --state-dir`):
// its signing keys (the sign-in key that signs every token, the catalogue's key) with their
// private halves, and the refresh grants it issued, so that a restarted service accepts the
// tokens it gave out before, as a real one does. Everything else is made anew from the scenario.
// The folder is 0700 and its files 0600; each file is replaced whole, never half written.
#pragma once

#include "sim/cloud/AccountRecords.h"
#include "sim/cloud/EsKey.h"

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace sim::cloud {

class KeptState {
public:
    // Makes the folder when it is missing; why not, when it cannot.
    static std::expected<KeptState, std::string> open(std::filesystem::path folder);

    // The key kept for the use ("signin", "firmware"), else a new one, kept from now on.
    std::expected<EsKey, std::string> key(const std::string& use);
    // The grants kept (none the first time); an unreadable file is an error, not an empty list.
    std::expected<std::map<std::string, RefreshGrant>, std::string> grants() const;
    std::expected<void, std::string> keepGrants(const std::map<std::string, RefreshGrant>& grants) const;

private:
    explicit KeptState(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::expected<void, std::string> write(const std::string& name, const nlohmann::json& value) const;
    // Absent (null) when the file does not exist.
    std::expected<nlohmann::json, std::string> read(const std::string& name) const;

    std::filesystem::path folder_;
};

}  // namespace sim::cloud
