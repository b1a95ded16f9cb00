// What the keychain debug window shows and does: the signed-in account's cloud projects, for each
// whether its Kelvora record and key pair are in this machine's keychain, and per project the
// deletion of both or a dump of its keychain entries to the log and standard output. Nothing is
// stored: the state lives in the model and ends with it. Main thread only.
//
// Each refresh runs on the main thread to its end, whatever happens to the model meanwhile: a
// window closed before it ends gets nothing, and nothing cancels, serialises or merges two
// refreshes, so the one that ends last sets the rows.
#pragma once

#include "cloud/models/ProjectDTO.h"
#include "kelvora/ProjectSecurityState.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quiven {

class KelvoraManager;
class UserAccountManager;
struct UserAccount;

class KeychainDebugModel {
public:
    using StateTable = std::map<std::string, ProjectSecurityState>;  // by project id

    // No rows, no states, no error line, and a Kelvora manager of its own in keychain mode
    // `app`. Nothing is fetched yet. A missing account manager counts as nobody signed in.
    explicit KeychainDebugModel(std::shared_ptr<UserAccountManager> userAccountManager);
    ~KeychainDebugModel();
    KeychainDebugModel(const KeychainDebugModel&) = delete;
    KeychainDebugModel& operator=(const KeychainDebugModel&) = delete;

    // The projects of the last successful listing whose records could be fetched, in listing
    // order.
    const std::vector<ProjectDTO>& debugProjects() const { return debugProjects_; }
    // The keychain state of every project of the last successful listing.
    const StateTable& debugStates() const { return debugStates_; }
    // The error line: "No current user", a failed listing, a failed Delete; cleared only by a
    // Delete that succeeds.
    const std::optional<std::string>& debugError() const { return debugError_; }
    const KelvoraManager& kelvoraManager() const { return *kelvoraManager_; }
    // How many refreshes started by this model have not ended yet.
    int runningRefreshes() const { return *running_; }

    // Without a current account: the error line "No current user". Otherwise starts a refresh
    // and returns at once; the refresh lists the organisation's projects ("Failed to fetch
    // data: " and the failure's plain description when that fails), fetches each project's
    // record (a project whose record fails is left out, silently), computes the keychain state
    // of every listed project and then replaces the rows and the states.
    void refreshProjectStates();
    // Deletes the project's Kelvora record and then its key pair, synchronously; nothing without
    // a current account, nothing deleted without a record. A failure's text becomes the error
    // line; a success clears it. The rows and states stay as they are until the next refresh.
    void deleteKeychainData(const ProjectDTO& project);
    // Writes the project's keychain entries (attributes and references only, never a key, token
    // or stored value) to standard output and the debug log; nothing without a current account
    // or a stored record. The window shows nothing of it.
    void dumpKeychainData(const ProjectDTO& project);

    // Told after every change of the rows, the states or the error line.
    std::function<void()> onChange;

private:
    static QCoro::Task<void> refresh(std::weak_ptr<KeychainDebugModel*> model,
                                     std::shared_ptr<UserAccountManager> accounts,
                                     std::shared_ptr<KelvoraManager> kelvora, std::shared_ptr<int> running,
                                     std::string userId, std::string orgId);
    void setError(std::optional<std::string> error);
    void changed();

    std::shared_ptr<UserAccountManager> userAccountManager_;
    // Shared with the refreshes under way, which need it to their end.
    std::shared_ptr<KelvoraManager> kelvoraManager_;
    std::vector<ProjectDTO> debugProjects_;
    StateTable debugStates_;
    std::optional<std::string> debugError_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    // A refresh that ends after the model went reaches nothing through this.
    std::shared_ptr<KeychainDebugModel*> self_ = std::make_shared<KeychainDebugModel*>(this);
};

}  // namespace quiven
