// The operations of the cloud service: each builds its endpoint and sends it with its result
// type and error enumeration. Arguments are copied into each task, which may outlive them.
#include "cloud/api/Account.h"
#include "cloud/api/Devices.h"
#include "cloud/api/DevicesSecrets.h"
#include "cloud/api/DevicesWatchlist.h"
#include "cloud/api/Projects.h"
#include "cloud/api/QuivenAPIClient.h"

namespace quiven {

namespace {

// The endpoint with a bearer token of its own in its header.
class WithBearer final : public Endpoint {
public:
    // `inner` is kept by reference, so it must outlive this wrapper; `retrieveDevice` holds both
    // in the same coroutine frame.
    WithBearer(const Endpoint& inner, std::string token) : inner_(inner), token_(std::move(token)) {}
    // Apart from `header`, the overrides pass the inner endpoint's answers on unchanged, so the
    // request keeps its address, method and body. A virtual with a default added to Endpoint needs
    // a forward here too, or the inner endpoint's answer would be hidden.
    std::string scheme() const override { return inner_.scheme(); }
    std::string host() const override { return inner_.host(); }
    std::optional<int> port() const override { return inner_.port(); }
    std::string path() const override { return inner_.path(); }
    RequestMethod method() const override { return inner_.method(); }
    std::string description() const override { return inner_.description(); }
    std::optional<std::string> mockDataName() const override { return inner_.mockDataName(); }
    std::expected<std::optional<std::string>, CloudAPIError> bodyData() const override { return inner_.bodyData(); }
    std::optional<Fields> header() const override
    {
        // A copy of the inner fields, or an empty set when there are none, so the result is never
        // nullopt and the other headers survive.
        Fields fields = inner_.header().value_or(Fields{});
        // Replaces any "Authorization" of the inner endpoint. A token "abc" gives "Bearer abc"; an
        // empty one still gives a field, "Bearer ". `send` looks only at whether the field exists,
        // so the token store is left alone either way.
        fields["Authorization"] = "Bearer " + token_;
        return fields;
    }
    std::optional<Fields> queryParameters() const override { return inner_.queryParameters(); }

private:
    const Endpoint& inner_;
    std::string token_;
};

}  // namespace

// The shape of the operations below: `endpoint` is a local of the coroutine, so it stays in the
// frame until the reply is in, and the reference handed to `request` stays valid across the
// suspension. The client is reached through `this`, which is not copied, so it has to outlive the
// pending task.
QuivenAPIService::ProjectsCall<std::vector<std::string>> QuivenAPIClient::listProjects(std::string orgId)
{
    const auto endpoint = Projects::listProjects(orgId);
    // The first type is what a 2xx body is decoded into. The second gives the error classes that a
    // 400 or 403 is matched against; a class that does not match comes back as `unknownAPIError`
    // with the server's description.
    co_return co_await this->request<std::vector<std::string>, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<ProjectDTO> QuivenAPIClient::createProject(std::optional<std::string> orgId, CreateProjectRequestDTO request)
{
    // `request` is the task's own copy, so it can be moved into the endpoint; it is spent after
    // this line.
    const auto endpoint = Projects::createProject(orgId, std::move(request));
    // `this->` is required here: the parameter `request` hides the member template of the same
    // name.
    co_return co_await this->request<ProjectDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<ProjectDTO> QuivenAPIClient::getProject(std::string projectId)
{
    const auto endpoint = Projects::getProject(projectId);
    co_return co_await this->request<ProjectDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<std::vector<ProjectMetadataBundleDTO>> QuivenAPIClient::listMetadataBundles(std::string projectId, bool excludeReserved, std::optional<std::string> orgId)
{
    // `excludeReserved` only shapes the endpoint; the decoded list is returned as it comes, with
    // no filtering at this point.
    const auto endpoint = Projects::listMetadataBundles(projectId, excludeReserved, orgId);
    co_return co_await this->request<std::vector<ProjectMetadataBundleDTO>, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<std::vector<ProjectMetadataFieldDTO>> QuivenAPIClient::retrieveMetadataBundleFields(std::string projectId, std::string bundleId, std::optional<std::string> orgId)
{
    // `projectId` and `bundleId` are both plain strings, so swapping them would compile and ask
    // for the wrong record.
    const auto endpoint = Projects::retrieveMetadataBundleFields(projectId, bundleId, orgId);
    co_return co_await this->request<std::vector<ProjectMetadataFieldDTO>, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<std::vector<ProjectDeviceEntryDTO>> QuivenAPIClient::listDevices(std::string projectId, std::optional<std::string> orgId)
{
    const auto endpoint = Projects::listDevices(projectId, orgId);
    co_return co_await this->request<std::vector<ProjectDeviceEntryDTO>, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<AuthKeyDTO> QuivenAPIClient::retrieveAuthKey(std::string projectId, std::optional<std::string> orgId)
{
    const auto endpoint = Projects::retrieveAuthKey(projectId, orgId);
    co_return co_await this->request<AuthKeyDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<KelvoraDTO> QuivenAPIClient::generateKelvora(std::string projectId, std::optional<std::string> orgId, KelvoraRequestDTO request)
{
    // `orgId` comes before the last argument here, while the other two Kelvora factories take it
    // last.
    const auto endpoint = Projects::generateKelvora(projectId, orgId, std::move(request));
    co_return co_await this->request<KelvoraDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<KelvoraDetailsDTO> QuivenAPIClient::retrieveKelvora(std::string projectId, std::string kelvoraId, std::optional<std::string> orgId)
{
    const auto endpoint = Projects::retrieveKelvora(projectId, kelvoraId, orgId);
    co_return co_await this->request<KelvoraDetailsDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<std::vector<KelvoraDetailsDTO>> QuivenAPIClient::listKelvoras(std::string projectId, bool filterRevoked, bool userOnly, std::optional<std::string> orgId)
{
    // Two adjacent flags of one type: with `filterRevoked` true and `userOnly` false, a swapped
    // call would compile and ask for the opposite of both.
    const auto endpoint = Projects::listKelvoras(projectId, filterRevoked, userOnly, orgId);
    co_return co_await this->request<std::vector<KelvoraDetailsDTO>, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<ProjectDeviceOperationDTO> QuivenAPIClient::addDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId)
{
    // The factory takes `fguids` by const reference, so there is nothing to move. An empty list is
    // not stopped here: its endpoint is handed to `request` like any other.
    const auto endpoint = Projects::addDevices(projectId, fguids, orgId);
    co_return co_await this->request<ProjectDeviceOperationDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::ProjectsCall<ProjectDeviceOperationDTO> QuivenAPIClient::removeDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId)
{
    // Shares its arguments and result type with `addDevices`, so only the factory called tells
    // removing from adding.
    const auto endpoint = Projects::removeDevices(projectId, fguids, orgId);
    co_return co_await this->request<ProjectDeviceOperationDTO, ProjectsAPIError>(endpoint);
}

QuivenAPIService::AccountCall<OrgEnrollResponseDTO> QuivenAPIClient::enroll(std::string email, OrgEnrollRequestDTO request)
{
    // From here to `retrieveTeamMembers` the endpoints come from Account, and their error classes
    // are matched against AccountAPIError.
    const auto endpoint = Account::enroll(email, std::move(request));
    co_return co_await this->request<OrgEnrollResponseDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<ActivateUserResponse> QuivenAPIClient::activateUser(std::string orgId, std::string activationToken, ActivateUserRequest request)
{
    // `activationToken` goes into the endpoint, not into the token store. Unless that endpoint
    // names its own "Authorization", `send` still adds a stored token when there is one.
    const auto endpoint = Account::activateUser(orgId, activationToken, std::move(request));
    co_return co_await this->request<ActivateUserResponse, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<UserDTO> QuivenAPIClient::retrieveUser(std::string email)
{
    const auto endpoint = Account::retrieveUser(email);
    co_return co_await this->request<UserDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<std::vector<UserOrgDTO>> QuivenAPIClient::listUserOrgs(std::string email)
{
    const auto endpoint = Account::listUserOrgs(email);
    co_return co_await this->request<std::vector<UserOrgDTO>, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<std::vector<UserTagDTO>> QuivenAPIClient::listUserAlertTags(std::string email)
{
    const auto endpoint = Account::listUserAlertTags(email);
    co_return co_await this->request<std::vector<UserTagDTO>, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<UserContactMethodsDTO> QuivenAPIClient::listUserContactMethods(std::string email)
{
    const auto endpoint = Account::listUserContactMethods(email);
    co_return co_await this->request<UserContactMethodsDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<OrganizationDTO> QuivenAPIClient::retrieveOrganization(std::string orgId)
{
    const auto endpoint = Account::retrieveOrganization(orgId);
    co_return co_await this->request<OrganizationDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<OrganizationDTO> QuivenAPIClient::modifyOrganization(std::string orgId, ModifyOrganizationRequestDTO request)
{
    const auto endpoint = Account::modifyOrganization(orgId, std::move(request));
    // The reply has to decode as a whole OrganizationDTO, as in `retrieveOrganization`; a bare
    // acknowledgement would not do.
    co_return co_await this->request<OrganizationDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<std::vector<OrganizationTeamBelongingsDTO>> QuivenAPIClient::listOrganizationTeams(std::string orgId)
{
    const auto endpoint = Account::listOrganizationTeams(orgId);
    co_return co_await this->request<std::vector<OrganizationTeamBelongingsDTO>, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<std::vector<UserDTO>> QuivenAPIClient::listOrganizationUsers(std::string orgId)
{
    const auto endpoint = Account::listOrganizationUsers(orgId);
    co_return co_await this->request<std::vector<UserDTO>, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<TeamDTO> QuivenAPIClient::retrieveTeam(std::string teamId)
{
    const auto endpoint = Account::retrieveTeam(teamId);
    co_return co_await this->request<TeamDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::AccountCall<TeamMembersDTO> QuivenAPIClient::retrieveTeamMembers(std::string teamId)
{
    const auto endpoint = Account::retrieveTeamMembers(teamId);
    co_return co_await this->request<TeamMembersDTO, AccountAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<std::vector<GeneralDeviceDetails>> QuivenAPIClient::listAllDevices(std::string orgId)
{
    // The device calls start here. Their endpoints come from Devices, DevicesSecrets and
    // DevicesWatchlist, but share the one enumeration DeviceAPIError.
    const auto endpoint = Devices::listAllDevices(orgId);
    co_return co_await this->request<std::vector<GeneralDeviceDetails>, DeviceAPIError>(endpoint);
}

// Relies on the token store: a waiting device token serves this call only if no other request is
// sent first. The overload with `deviceToken` does not depend on that order.
QuivenAPIService::DeviceCall<GeneralDeviceDetails> QuivenAPIClient::retrieveDevice(std::string fguid, std::optional<std::string> orgId)
{
    const auto endpoint = Devices::retrieveDevice(fguid, orgId);
    co_return co_await this->request<GeneralDeviceDetails, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<GeneralDeviceDetails> QuivenAPIClient::retrieveDevice(std::string fguid, std::optional<std::string> orgId, std::string deviceToken)
{
    const auto endpoint = Devices::retrieveDevice(fguid, orgId);
    // Has to be a named local declared after `endpoint`, since it refers to it and both must last
    // until the reply. `send` finds the "Authorization" it adds and leaves a stored device token
    // for a later request.
    const WithBearer authorised(endpoint, std::move(deviceToken));
    co_return co_await this->request<GeneralDeviceDetails, DeviceAPIError>(authorised);
}

// `orgId` is mandatory here, unlike in the other calls for a single device, where it may be
// absent.
QuivenAPIService::DeviceCall<GeneralDeviceDetails> QuivenAPIClient::registerDevice(std::string fguid, std::string orgId, DeviceRegisterRequestDTO request)
{
    const auto endpoint = Devices::registerDevice(fguid, orgId, std::move(request));
    co_return co_await this->request<GeneralDeviceDetails, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<GeneralDeviceDetails> QuivenAPIClient::modifyDevice(std::string fguid, std::optional<std::string> orgId, DeviceModifyRequestDTO request)
{
    const auto endpoint = Devices::modifyDevice(fguid, orgId, std::move(request));
    co_return co_await this->request<GeneralDeviceDetails, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<DeviceUnregisterResponseDTO> QuivenAPIClient::unregisterDevice(std::string fguid, std::optional<std::string> orgId)
{
    const auto endpoint = Devices::unregisterDevice(fguid, orgId);
    co_return co_await this->request<DeviceUnregisterResponseDTO, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<std::vector<DeviceContainerDTO>> QuivenAPIClient::listDeviceContainers(std::string fguid, std::optional<std::string> orgId)
{
    const auto endpoint = Devices::listDeviceContainers(fguid, orgId);
    co_return co_await this->request<std::vector<DeviceContainerDTO>, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<DeviceSecretDTO> QuivenAPIClient::retrieveSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId)
{
    const auto endpoint = DevicesSecrets::retrieveSecret(fguid, secretKey, orgId);
    co_return co_await this->request<DeviceSecretDTO, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<DeviceSecretDTO> QuivenAPIClient::storeSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId, DeviceStoreSecretRequest request)
{
    // The three secret calls take `fguid` before `secretKey`; both are strings, so a swap would
    // compile unnoticed.
    const auto endpoint = DevicesSecrets::storeSecret(fguid, secretKey, orgId, std::move(request));
    co_return co_await this->request<DeviceSecretDTO, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<bool> QuivenAPIClient::deleteSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId)
{
    const auto endpoint = DevicesSecrets::deleteSecret(fguid, secretKey, orgId);
    // A 2xx status alone is not success: the body must also pass the decoder, or the call ends in
    // `decodeFailed`. The bool is the call's value, separate from its error.
    co_return co_await this->request<bool, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<DeviceWatchlistMetricsDTO> QuivenAPIClient::retrieveMetrics(std::string fguid, std::optional<std::string> orgId)
{
    const auto endpoint = DevicesWatchlist::retrieveMetrics(fguid, orgId);
    co_return co_await this->request<DeviceWatchlistMetricsDTO, DeviceAPIError>(endpoint);
}

QuivenAPIService::DeviceCall<bool> QuivenAPIClient::removeWatcher(std::string fguid, std::string clientId, std::optional<std::string> orgId)
{
    const auto endpoint = DevicesWatchlist::removeWatcher(fguid, clientId, orgId);
    // As in `deleteSecret`, the bool comes from the reply, and a 400 or 403 is still matched
    // against DeviceAPIError.
    co_return co_await this->request<bool, DeviceAPIError>(endpoint);
}

}  // namespace quiven
