// Team projects: their metadata, their devices and their Kelvora records. Errors:
// ProjectsAPIError. `listProjects` and `generateKelvora` have canned replies for the mock client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud/api/CatalogueEndpoint.h"
#include "cloud/models/CreateProjectRequestDTO.h"
#include "cloud/models/KelvoraRequestDTO.h"

namespace quiven {

// Describes project calls as values: a static factory turns its arguments into the request parts
// held by the CatalogueEndpoint base, plus a Case that says which call it is. The constructor is
// private, so a call's kind and parts are set together by its factory. A Projects sends nothing
// itself: each project operation of QuivenAPIClient builds one and passes it to `request` together
// with a result type and ProjectsAPIError.
class Projects : public CatalogueEndpoint {
public:
    // Each case shares its name with a static factory below, so a new call needs both. The enum
    // has to stay scoped: plain enumerators would clash with those factories.
    enum class Case {
        listProjects,
        createProject,
        getProject,
        listMetadataBundles,
        retrieveMetadataBundleFields,
        generateKelvora,
        retrieveKelvora,
        listKelvoras,
        listDevices,
        retrieveAuthKey,
        addDevices,
        removeDevices,
    };

    static Projects listProjects(const std::string& orgId);
    // `request` is taken by value so that a caller can move it in, as
    // `QuivenAPIClient::createProject` does.
    static Projects createProject(const std::optional<std::string>& orgId, CreateProjectRequestDTO request);
    static Projects getProject(const std::string& projectId);
    static Projects listMetadataBundles(const std::string& projectId, bool excludeReserved,
                                        const std::optional<std::string>& orgId);
    static Projects retrieveMetadataBundleFields(const std::string& projectId, const std::string& bundleId,
                                                 const std::optional<std::string>& orgId);
    static Projects generateKelvora(const std::string& projectId, const std::optional<std::string>& orgId,
                                    KelvoraRequestDTO request);
    static Projects retrieveKelvora(const std::string& projectId, const std::string& kelvoraId,
                                    const std::optional<std::string>& orgId);
    static Projects listKelvoras(const std::string& projectId, bool filterRevoked, bool userOnly,
                                 const std::optional<std::string>& orgId);
    // Sends "org_id" when given, as every other project call does: the service scopes the
    // member list by it like the rest.
    static Projects listDevices(const std::string& projectId, const std::optional<std::string>& orgId);
    static Projects retrieveAuthKey(const std::string& projectId, const std::optional<std::string>& orgId);
    static Projects addDevices(const std::string& projectId, const std::vector<std::string>& fguids,
                               const std::optional<std::string>& orgId);
    static Projects removeDevices(const std::string& projectId, const std::vector<std::string>& fguids,
                                  const std::optional<std::string>& orgId);

    Case kind() const { return kind_; }

private:
    // The base takes `parts` before `kind_` is set, since bases are initialised ahead of members.
    Projects(Case kind, Parts parts) : CatalogueEndpoint(std::move(parts)), kind_(kind) {}
    Case kind_;
};

}  // namespace quiven
