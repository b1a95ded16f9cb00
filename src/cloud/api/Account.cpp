/*
 * Describes the requests of the account service as values; nothing is sent from here. Each factory
 * pairs its case with a method, a path and, for the calls that change something, a JSON body.
 * Three helpers build the paths for users, organizations and teams on one common base.
 */
#include "cloud/api/Account.h"

namespace quiven {

namespace {

// A string object set up during static initialisation, so the factories must not be called from
// another source file's static initialisers.
const std::string kAccountBase = "/account/v2/qca";

// Only the email goes through pathSegment; rest is appended as it stands and must bring its own
// leading slash. With "/orgs" the path is the base, "/user/", the email's segment, then "/orgs".
std::string userPath(const std::string& email, const std::string& rest = "")
{
    return kAccountBase + "/user/" + pathSegment(email) + rest;
}

std::string orgPath(const std::string& orgId, const std::string& rest = "")
{
    return kAccountBase + "/org/" + pathSegment(orgId) + rest;
}

std::string teamPath(const std::string& teamId, const std::string& rest = "")
{
    return kAccountBase + "/team/" + pathSegment(teamId) + rest;
}

}  // namespace

Account Account::enroll(const std::string& email, OrgEnrollRequestDTO request)
{
    // Put together from the base directly, because "enroll" stands where orgPath would place an
    // organization's id.
    return {Case::enroll, {RequestMethod::post, kAccountBase + "/org/enroll/" + pathSegment(email), std::nullopt,
                           jsonBody(std::move(request)), std::nullopt}};
}

Account Account::activateUser(const std::string& orgId, const std::string& activationToken, ActivateUserRequest request)
{
    // The token is passed through pathSegment here, since orgPath leaves its second argument
    // unchanged.
    return {Case::activateUser, {RequestMethod::put, orgPath(orgId, "/user/activate/" + pathSegment(activationToken)),
                                 std::nullopt, jsonBody(std::move(request)), std::nullopt}};
}

Account Account::retrieveUser(const std::string& email)
{
    // The empty braces are the body: reads send none.
    return {Case::retrieveUser, {RequestMethod::get, userPath(email), std::nullopt, {}, std::nullopt}};
}

Account Account::listUserOrgs(const std::string& email)
{
    return {Case::listUserOrgs, {RequestMethod::get, userPath(email, "/orgs"), std::nullopt, {}, std::nullopt}};
}

Account Account::listUserAlertTags(const std::string& email)
{
    return {Case::listUserAlertTags,
            {RequestMethod::get, userPath(email, "/prefs/alerts/tags"), std::nullopt, {}, std::nullopt}};
}

Account Account::listUserContactMethods(const std::string& email)
{
    return {Case::listUserContactMethods,
            {RequestMethod::get, userPath(email, "/prefs/alerts/methods"), std::nullopt, {}, std::nullopt}};
}

Account Account::retrieveTeam(const std::string& teamId)
{
    return {Case::retrieveTeam, {RequestMethod::get, teamPath(teamId), std::nullopt, {}, std::nullopt}};
}

Account Account::retrieveTeamMembers(const std::string& teamId)
{
    return {Case::retrieveTeamMembers, {RequestMethod::get, teamPath(teamId, "/members"), std::nullopt, {}, std::nullopt}};
}

Account Account::retrieveOrganization(const std::string& orgId)
{
    return {Case::retrieveOrganization, {RequestMethod::get, orgPath(orgId), std::nullopt, {}, std::nullopt}};
}

Account Account::modifyOrganization(const std::string& orgId, ModifyOrganizationRequestDTO request)
{
    // Same path as retrieveOrganization; the put method and the body make it a change. The request
    // is taken by value and moved into the body.
    return {Case::modifyOrganization,
            {RequestMethod::put, orgPath(orgId), std::nullopt, jsonBody(std::move(request)), std::nullopt}};
}

Account Account::listOrganizationTeams(const std::string& orgId)
{
    return {Case::listOrganizationTeams, {RequestMethod::get, orgPath(orgId, "/teams"), std::nullopt, {}, std::nullopt}};
}

Account Account::listOrganizationUsers(const std::string& orgId)
{
    return {Case::listOrganizationUsers, {RequestMethod::get, orgPath(orgId, "/users"), std::nullopt, {}, std::nullopt}};
}

}  // namespace quiven
