// The application's cloud operations: the two token updates, then one awaitable operation per
// call of the endpoint catalogue, each returning its record or what went wrong.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "cloud/api/CloudFailure.h"
#include "cloud/core/AccountAPIError.h"
#include "cloud/core/DeviceAPIError.h"
#include "cloud/core/ProjectsAPIError.h"
#include "cloud/models/ActivateUserRequest.h"
#include "cloud/models/ActivateUserResponse.h"
#include "cloud/models/AuthKeyDTO.h"
#include "cloud/models/CreateProjectRequestDTO.h"
#include "cloud/models/DeviceContainerDTO.h"
#include "cloud/models/DeviceModifyRequestDTO.h"
#include "cloud/models/DeviceRegisterRequestDTO.h"
#include "cloud/models/DeviceSecretDTO.h"
#include "cloud/models/DeviceStoreSecretRequest.h"
#include "cloud/models/DeviceUnregisterResponseDTO.h"
#include "cloud/models/DeviceWatchlistMetricsDTO.h"
#include "cloud/models/GeneralDeviceDetails.h"
#include "cloud/models/KelvoraDTO.h"
#include "cloud/models/KelvoraDetailsDTO.h"
#include "cloud/models/KelvoraRequestDTO.h"
#include "cloud/models/ModifyOrganizationRequestDTO.h"
#include "cloud/models/OrgEnrollRequestDTO.h"
#include "cloud/models/OrgEnrollResponseDTO.h"
#include "cloud/models/OrganizationDTO.h"
#include "cloud/models/OrganizationTeamBelongingsDTO.h"
#include "cloud/models/ProjectDTO.h"
#include "cloud/models/ProjectDeviceEntryDTO.h"
#include "cloud/models/ProjectDeviceOperationDTO.h"
#include "cloud/models/ProjectMetadataBundleDTO.h"
#include "cloud/models/ProjectMetadataFieldDTO.h"
#include "cloud/models/TeamDTO.h"
#include "cloud/models/TeamMembersDTO.h"
#include "cloud/models/UserContactMethodsDTO.h"
#include "cloud/models/UserDTO.h"
#include "cloud/models/UserOrgDTO.h"
#include "cloud/models/UserTagDTO.h"

namespace quiven {

class QuivenAPIService {
public:
    // Awaiting the task gives an std::expected, so a failure arrives as a value and has to be
    // tested for before the record is read. The error parameter is what separates the three
    // aliases: code that handles a ProjectsAPIError failure does not compile against an account or
    // device call.
    template <class T>
    using ProjectsCall = QCoro::Task<std::expected<T, CloudFailure<ProjectsAPIError>>>;
    template <class T>
    using AccountCall = QCoro::Task<std::expected<T, CloudFailure<AccountAPIError>>>;
    template <class T>
    using DeviceCall = QCoro::Task<std::expected<T, CloudFailure<DeviceAPIError>>>;

    // Virtual so that deleting an implementation through a pointer to this interface runs the
    // implementation's own destructor.
    virtual ~QuivenAPIService() = default;

    // The signed-in account's token; the empty text when it is cleared (still sent, as "Bearer ").
    virtual void updateAccessToken(std::string token) = 0;
    // A device-signed token for exactly the next request, whichever operation sends it.
    virtual void updateDeviceToken(std::string token) = 0;

    // Gives plain texts rather than ProjectDTO records; getProject fetches a record, one project
    // per call.
    virtual ProjectsCall<std::vector<std::string>> listProjects(std::string orgId) = 0;
    // Here the organisation comes first, while the other project operations that take one put it
    // after the project. It is optional: std::nullopt names no organisation, which differs from
    // passing an empty text.
    virtual ProjectsCall<ProjectDTO> createProject(std::optional<std::string> orgId, CreateProjectRequestDTO request) = 0;
    virtual ProjectsCall<ProjectDTO> getProject(std::string projectId) = 0;
    virtual ProjectsCall<std::vector<ProjectMetadataBundleDTO>> listMetadataBundles(std::string projectId, bool excludeReserved, std::optional<std::string> orgId) = 0;
    // Project, bundle and organisation are all texts to the compiler, as a std::string converts to
    // the optional silently. Swapped arguments therefore compile, and the order needs checking at
    // each call; retrieveKelvora, retrieveSecret and removeWatcher have the same shape.
    virtual ProjectsCall<std::vector<ProjectMetadataFieldDTO>> retrieveMetadataBundleFields(std::string projectId, std::string bundleId, std::optional<std::string> orgId) = 0;
    virtual ProjectsCall<std::vector<ProjectDeviceEntryDTO>> listDevices(std::string projectId, std::optional<std::string> orgId) = 0;
    virtual ProjectsCall<AuthKeyDTO> retrieveAuthKey(std::string projectId, std::optional<std::string> orgId) = 0;
    virtual ProjectsCall<KelvoraDTO> generateKelvora(std::string projectId, std::optional<std::string> orgId, KelvoraRequestDTO request) = 0;
    virtual ProjectsCall<KelvoraDetailsDTO> retrieveKelvora(std::string projectId, std::string kelvoraId, std::optional<std::string> orgId) = 0;
    // Two flags stand side by side, so exchanging them compiles without a warning: (id, true,
    // false, org) sets filterRevoked alone, (id, false, true, org) sets userOnly alone.
    virtual ProjectsCall<std::vector<KelvoraDetailsDTO>> listKelvoras(std::string projectId, bool filterRevoked, bool userOnly, std::optional<std::string> orgId) = 0;
    // Takes the whole list in one call and answers with a single ProjectDeviceOperationDTO for it,
    // not one result per fguid; removeDevices mirrors it.
    virtual ProjectsCall<ProjectDeviceOperationDTO> addDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId) = 0;
    virtual ProjectsCall<ProjectDeviceOperationDTO> removeDevices(std::string projectId, std::vector<std::string> fguids, std::optional<std::string> orgId) = 0;
    virtual AccountCall<OrgEnrollResponseDTO> enroll(std::string email, OrgEnrollRequestDTO request) = 0;
    virtual AccountCall<ActivateUserResponse> activateUser(std::string orgId, std::string activationToken, ActivateUserRequest request) = 0;
    // The user operations from here to listUserContactMethods are keyed by the e-mail address,
    // whereas the organisation and team operations below take an id.
    virtual AccountCall<UserDTO> retrieveUser(std::string email) = 0;
    virtual AccountCall<std::vector<UserOrgDTO>> listUserOrgs(std::string email) = 0;
    virtual AccountCall<std::vector<UserTagDTO>> listUserAlertTags(std::string email) = 0;
    virtual AccountCall<UserContactMethodsDTO> listUserContactMethods(std::string email) = 0;
    virtual AccountCall<OrganizationDTO> retrieveOrganization(std::string orgId) = 0;
    virtual AccountCall<OrganizationDTO> modifyOrganization(std::string orgId, ModifyOrganizationRequestDTO request) = 0;
    virtual AccountCall<std::vector<OrganizationTeamBelongingsDTO>> listOrganizationTeams(std::string orgId) = 0;
    virtual AccountCall<std::vector<UserDTO>> listOrganizationUsers(std::string orgId) = 0;
    virtual AccountCall<TeamDTO> retrieveTeam(std::string teamId) = 0;
    virtual AccountCall<TeamMembersDTO> retrieveTeamMembers(std::string teamId) = 0;
    virtual DeviceCall<std::vector<GeneralDeviceDetails>> listAllDevices(std::string orgId) = 0;
    // Authorised by the stored tokens, unlike the overload below, which a third text argument
    // selects. A derived class that overrides just one of the two hides the other from calls made
    // through the derived type.
    virtual DeviceCall<GeneralDeviceDetails> retrieveDevice(std::string fguid, std::optional<std::string> orgId) = 0;
    // The same request authorised by the given device token alone: the token is neither stored
    // nor taken by any other request, and the stored tokens stay as they are.
    virtual DeviceCall<GeneralDeviceDetails> retrieveDevice(std::string fguid, std::optional<std::string> orgId,
                                                            std::string deviceToken) = 0;
    // The organisation is a required text here, while modifyDevice and the other operations on a
    // single device accept std::nullopt for it.
    virtual DeviceCall<GeneralDeviceDetails> registerDevice(std::string fguid, std::string orgId, DeviceRegisterRequestDTO request) = 0;
    virtual DeviceCall<GeneralDeviceDetails> modifyDevice(std::string fguid, std::optional<std::string> orgId, DeviceModifyRequestDTO request) = 0;
    virtual DeviceCall<DeviceUnregisterResponseDTO> unregisterDevice(std::string fguid, std::optional<std::string> orgId) = 0;
    virtual DeviceCall<std::vector<DeviceContainerDTO>> listDeviceContainers(std::string fguid, std::optional<std::string> orgId) = 0;
    virtual DeviceCall<DeviceSecretDTO> retrieveSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId) = 0;
    virtual DeviceCall<DeviceSecretDTO> storeSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId, DeviceStoreSecretRequest request) = 0;
    // The bool sits inside the std::expected, so testing the awaited result itself only tells
    // whether the call succeeded: a result holding false still tests true. Read the value as well;
    // the same goes for removeWatcher.
    virtual DeviceCall<bool> deleteSecret(std::string fguid, std::string secretKey, std::optional<std::string> orgId) = 0;
    virtual DeviceCall<DeviceWatchlistMetricsDTO> retrieveMetrics(std::string fguid, std::optional<std::string> orgId) = 0;
    virtual DeviceCall<bool> removeWatcher(std::string fguid, std::string clientId, std::optional<std::string> orgId) = 0;
};

}  // namespace quiven
