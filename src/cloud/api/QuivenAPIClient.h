// The endpoint-driven cloud client: builds each endpoint's request, sends it with the bearer token
// of its token store, and turns the reply into the result or an error. Runs on the Qt main
// thread; requests may overlap. At `release` it logs failures only, at `debug` every request
// and response too. Addresses, bodies and the 401 message are logged as "<private>".
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "cloud/api/HTTPClient.h"
#include "cloud/api/QuivenAPIService.h"
#include "cloud/api/URLRequest.h"
#include "cloud/core/TokenState.h"
#include "platform/network/NetworkAccess.h"

namespace quiven {

class QuivenAPIClient : public HTTPClient, public QuivenAPIService {
public:
    enum class LogLevel { debug, release };

    QuivenAPIClient();
    ~QuivenAPIClient() override;
    QuivenAPIClient(const QuivenAPIClient&) = delete;
    QuivenAPIClient& operator=(const QuivenAPIClient&) = delete;

    LogLevel minimumLevel() const { return minimumLevel_.load(); }
    void setMinimumLevel(LogLevel level) { minimumLevel_.store(level); }
    TokenState& state() { return state_; }

    void updateAccessToken(std::string token) override;
    // Serves exactly the next request sent through this client, whichever it is.
    void updateDeviceToken(std::string token) override;

    // The request of the endpoint; `badURL` when no address can be formed, `invalidBody` when
    // its body cannot be written. Touches no token and logs nothing.
    virtual std::expected<URLRequest, Failure> makeRequest(const Endpoint& endpoint) const;

    // A request whose endpoint names its own "Authorization" takes no stored token.
    QCoro::Task<Outcome> send(const Endpoint& endpoint, Decode decode, MatchError match) override;

    // One operation per call of the catalogue; each sends its endpoint through `request`.
    ProjectsCall<std::vector<std::string>> listProjects(std::string orgId) override;
    ProjectsCall<ProjectDTO> createProject(std::optional<std::string> orgId, CreateProjectRequestDTO request) override;
    ProjectsCall<ProjectDTO> getProject(std::string projectId) override;
    ProjectsCall<std::vector<ProjectMetadataBundleDTO>> listMetadataBundles(std::string projectId, bool excludeReserved, std::optional<std::string> orgId) override;
    ProjectsCall<std::vector<ProjectMetadataFieldDTO>> retrieveMetadataBundleFields(std::string projectId, std::string bundleId, std::optional<std::string> orgId) override;
    ProjectsCall<std::vector<ProjectDeviceEntryDTO>> listDevices(std::string projectId, std::optional<std::string> orgId) override;
    ProjectsCall<AuthKeyDTO> retrieveAuthKey(std::string projectId, std::optional<std::string> orgId) override;
    ProjectsCall<KelvoraDTO> generateKelvora(std::string projectId, std::optional<std::string> orgId, KelvoraRequestDTO request) override;
    ProjectsCall<KelvoraDetailsDTO> retrieveKelvora(std::string projectId, std::string kelvoraId, std::optional<std::string> orgId) override;
    ProjectsCall<std::vector<KelvoraDetailsDTO>> listKelvoras(std::string projectId, bool filterRevoked, bool userOnly, std::optional<std::string> orgId) override;
    ProjectsCall<ProjectDeviceOperationDTO> addDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId) override;
    ProjectsCall<ProjectDeviceOperationDTO> removeDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId) override;
    AccountCall<OrgEnrollResponseDTO> enroll(std::string email, OrgEnrollRequestDTO request) override;
    AccountCall<ActivateUserResponse> activateUser(std::string orgId, std::string activationToken, ActivateUserRequest request) override;
    AccountCall<UserDTO> retrieveUser(std::string email) override;
    AccountCall<std::vector<UserOrgDTO>> listUserOrgs(std::string email) override;
    AccountCall<std::vector<UserTagDTO>> listUserAlertTags(std::string email) override;
    AccountCall<UserContactMethodsDTO> listUserContactMethods(std::string email) override;
    AccountCall<OrganizationDTO> retrieveOrganization(std::string orgId) override;
    AccountCall<OrganizationDTO> modifyOrganization(std::string orgId, ModifyOrganizationRequestDTO request) override;
    AccountCall<std::vector<OrganizationTeamBelongingsDTO>> listOrganizationTeams(std::string orgId) override;
    AccountCall<std::vector<UserDTO>> listOrganizationUsers(std::string orgId) override;
    AccountCall<TeamDTO> retrieveTeam(std::string teamId) override;
    AccountCall<TeamMembersDTO> retrieveTeamMembers(std::string teamId) override;
    DeviceCall<std::vector<GeneralDeviceDetails>> listAllDevices(std::string orgId) override;
    DeviceCall<GeneralDeviceDetails> retrieveDevice(std::string fguid, std::optional<std::string> orgId) override;
    DeviceCall<GeneralDeviceDetails> retrieveDevice(std::string fguid, std::optional<std::string> orgId,
                                                    std::string deviceToken) override;
    DeviceCall<GeneralDeviceDetails> registerDevice(std::string fguid, std::string orgId, DeviceRegisterRequestDTO request) override;
    DeviceCall<GeneralDeviceDetails> modifyDevice(std::string fguid, std::optional<std::string> orgId, DeviceModifyRequestDTO request) override;
    DeviceCall<DeviceUnregisterResponseDTO> unregisterDevice(std::string fguid, std::optional<std::string> orgId) override;
    DeviceCall<std::vector<DeviceContainerDTO>> listDeviceContainers(std::string fguid, std::optional<std::string> orgId) override;
    DeviceCall<DeviceSecretDTO> retrieveSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId) override;
    DeviceCall<DeviceSecretDTO> storeSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId, DeviceStoreSecretRequest request) override;
    DeviceCall<bool> deleteSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId) override;
    DeviceCall<DeviceWatchlistMetricsDTO> retrieveMetrics(std::string fguid, std::optional<std::string> orgId) override;
    DeviceCall<bool> removeWatcher(std::string fguid, std::string clientId, std::optional<std::string> orgId) override;

    // The client's network access (CloudNetwork.h), made on first use on the calling (main) thread.
    platform::network::NetworkAccess& network();

private:
    std::atomic<LogLevel> minimumLevel_{LogLevel::release};
    TokenState state_;
    std::unique_ptr<platform::network::NetworkAccess> network_;
};

}  // namespace quiven
