// The records the service answers with, built from its state in the form the wire fixes: optional
// keys left out when there is no value, never written as null.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sim::cloud {

class State;
struct Device;
struct Kelvora;
struct Org;
struct Project;
struct Team;
struct User;

nlohmann::json organizationDto(const Org& org);
nlohmann::json publicKeys(const Org& org);
nlohmann::json userDto(State& state, const User& user);
nlohmann::json teamDto(const Team& team, const std::string& orgId, bool withMemberCount);
// GeneralDeviceDetails; "admin_recovery_code" only when asked for (admins of the owning org).
nlohmann::json deviceDetails(State& state, const Device& device, bool withRecoveryCode);
nlohmann::json projectDto(const Project& project, const std::string& apiBase);
nlohmann::json kelvoraDetails(const Kelvora& kelvora);

}  // namespace sim::cloud
