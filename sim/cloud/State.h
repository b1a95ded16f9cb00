// The whole of the service's world for one run: OAuth clients, organisations with their keys and
// teams, users, factory devices and their registrations, projects, Kelvoras, activations,
// refresh grants, device events and watchers. Made from the scenario at start and changed by the
// routes and the control commands; nothing is saved.
#pragma once

#include "sim/cloud/AccountRecords.h"
#include "sim/cloud/DeviceRecords.h"
#include "sim/cloud/ProjectRecords.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim::cloud {

// The OAuth client id of the development environment, the one client a run has by default.
inline constexpr const char* kDevelopmentClientId = "5d3c9a7e-2b41-4f8a-9c6e-1a2b3c4d5e6f";

class State {
public:
    std::set<std::string> clients;
    std::map<std::string, Org> orgs;          // by org id
    std::map<std::string, User> users;        // by e-mail address, case folded
    std::map<std::string, Device> devices;    // by fguid
    std::map<std::string, Project> projects;  // by project id
    std::map<std::string, Kelvora> kelvoras;  // by kv_id
    std::map<std::string, Activation> activations;  // by token
    std::map<std::string, RefreshGrant> grants;     // by jti
    std::vector<DeviceEvent> events;  // only recordEvent adds to it
    // The identifiers of the kept events, with their fguids, so that the duplicate check does
    // not read every kept event again.
    std::set<std::pair<std::string, std::string>> eventIdentities;
    std::map<std::string, size_t> duplicateEvents;  // by fguid: events sent again and kept once
    std::map<std::string, EventVerdicts> eventVerdicts;  // by fguid: answers set by the control command
    std::vector<Watcher> watchers;

    // The scenario (sim/cloud/README.md gives its form) replaces everything; on an error the
    // state is left as it was.
    std::expected<void, std::string> load(const nlohmann::json& scenario, int64_t now);
    // The devices of a `quiven-sim state` answer become factory devices (known ones are kept).
    std::expected<void, std::string> addSimDevices(const nlohmann::json& simState);
    // One factory device: fguid and public key (hex 04 || X || Y) required.
    std::expected<Device*, std::string> addDevice(const nlohmann::json& spec);
    // A new organisation with one fresh signing key.
    std::expected<Org*, std::string> addOrg(const std::string& id, const std::string& name);
    // A user; the organisation is made when it does not exist (the user then is its admin).
    std::expected<User*, std::string> addUser(const nlohmann::json& spec);
    // A new signing key, appended or (rotate) put first in place of the first one.
    std::expected<const EsKey*, std::string> addOrgKey(const std::string& orgId, bool rotate);
    // Records a telemetry event; the first "hw.1pod" event sets the device's first power-on.
    // An event the device already has (the same device_id, ts to the millisecond, evt_sub and
    // evt_type: the event's identifier) is kept once and counted as a duplicate; false then.
    bool recordEvent(const std::string& fguid, const nlohmann::json& event, int64_t now);

    Org* org(const std::string& id);
    User* user(const std::string& email);
    User* userBySub(const std::string& sub);
    Device* device(const std::string& fguid);
    Project* project(const std::string& id);

    // Everything but secrets: no password hash, private key, token, code or secret value.
    nlohmann::json view(int64_t now) const;

    static std::string newId();  // a lower-case UUID
    static std::string fold(const std::string& email);

private:
    std::expected<void, std::string> loadChecked(const nlohmann::json& scenario, int64_t now);
};

}  // namespace sim::cloud
