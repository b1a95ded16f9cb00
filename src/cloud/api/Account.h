// The account service's calls: users, organisations and teams. Errors: AccountAPIError.
#pragma once

#include <string>

#include "cloud/api/CatalogueEndpoint.h"
#include "cloud/models/ActivateUserRequest.h"
#include "cloud/models/ModifyOrganizationRequestDTO.h"
#include "cloud/models/OrgEnrollRequestDTO.h"

namespace quiven {

// Describes the account calls as values: each static factory returns an Account carrying the
// method, path, query and body that the base class hands to a client, together with the Case that
// names the call. The constructor is private, so a new description comes only from a factory, and
// nothing here changes one in place afterwards. Creating it sends nothing.
class Account : public CatalogueEndpoint {
public:
    // One enumerator for each factory below, under the same name; a new call needs both.
    enum class Case {
        enroll,
        activateUser,
        retrieveUser,
        listUserOrgs,
        listUserAlertTags,
        listUserContactMethods,
        retrieveTeam,
        retrieveTeamMembers,
        retrieveOrganization,
        modifyOrganization,
        listOrganizationTeams,
        listOrganizationUsers,
    };

    // The request record is taken by value, so a caller that is done with it can move it in.
    static Account enroll(const std::string& email, OrgEnrollRequestDTO request);
    static Account activateUser(const std::string& orgId, const std::string& activationToken,
                                ActivateUserRequest request);
    static Account retrieveUser(const std::string& email);
    static Account listUserOrgs(const std::string& email);
    static Account listUserAlertTags(const std::string& email);
    static Account listUserContactMethods(const std::string& email);
    static Account retrieveTeam(const std::string& teamId);
    static Account retrieveTeamMembers(const std::string& teamId);
    static Account retrieveOrganization(const std::string& orgId);
    static Account modifyOrganization(const std::string& orgId, ModifyOrganizationRequestDTO request);
    static Account listOrganizationTeams(const std::string& orgId);
    static Account listOrganizationUsers(const std::string& orgId);

    Case kind() const { return kind_; }

private:
    // Parts go to the base, which answers the Endpoint questions from them; only the case is kept
    // here.
    Account(Case kind, Parts parts) : CatalogueEndpoint(std::move(parts)), kind_(kind) {}
    Case kind_;
};

}  // namespace quiven
