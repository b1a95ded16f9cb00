/*
 * Lists the current account's cloud projects with their keychain states, and deletes or dumps the
 * entries of one project. refreshProjectStates starts a detached coroutine that owns what it needs
 * and reaches the model only through a weak pointer, looked up after its awaits. Rows, states and
 * the error line are reported through onChange. Deleting and dumping run synchronously and look up
 * the account again at each call.
 */
#include "onboarding/pages/KeychainDebugModel.h"

#include "account/UserAccountManager.h"
#include "cloud/api/QuivenAPI.h"
#include "cloud/api/QuivenAPIService.h"
#include "platform/dispatch/Dispatch.h"
#include "kelvora/CloudFailureDescription.h"
#include "kelvora/KelvoraManager.h"

#include <utility>

namespace quiven {

namespace {

// Counts a refresh as running from its start to its end, wherever it ends.
class RunningRefresh {
public:
    // Counts through the member, since the parameter is empty after the move. The count is shared,
    // so the destructor can still lower it once the model has gone; a copy would lower it twice,
    // hence no copying.
    explicit RunningRefresh(std::shared_ptr<int> running) : running_(std::move(running)) { ++*running_; }
    ~RunningRefresh() { --*running_; }
    RunningRefresh(const RunningRefresh&) = delete;
    RunningRefresh& operator=(const RunningRefresh&) = delete;

private:
    std::shared_ptr<int> running_;
};

}  // namespace

KeychainDebugModel::KeychainDebugModel(std::shared_ptr<UserAccountManager> userAccountManager)
    : userAccountManager_(std::move(userAccountManager)),
      kelvoraManager_(std::make_shared<KelvoraManager>(KeychainMode::app))
{
}

KeychainDebugModel::~KeychainDebugModel() = default;

void KeychainDebugModel::changed()
{
    if (onChange)
        onChange();
}

void KeychainDebugModel::setError(std::optional<std::string> error)
{
    debugError_ = std::move(error);
    changed();
}

void KeychainDebugModel::refreshProjectStates()
{
    platform::dispatch::Queue::main().assertCurrent();
    const std::optional<UserAccount> account =
        userAccountManager_ ? userAccountManager_->currentAccount() : std::nullopt;
    if (!account) {
        setError("No current user");
        return;
    }
    // An account was found, so userAccountManager_ is not null here and the coroutine may use it
    // unchecked. The ids go along as values: a later change of account does not alter a refresh
    // under way.
    refresh(self_, userAccountManager_, kelvoraManager_, running_, account->userId(), account->orgId());
}

QCoro::Task<void> KeychainDebugModel::refresh(std::weak_ptr<KeychainDebugModel*> model,
                                              std::shared_ptr<UserAccountManager> accounts,
                                              std::shared_ptr<KelvoraManager> kelvora, std::shared_ptr<int> running,
                                              std::string userId, std::string orgId)
{
    const RunningRefresh counted(std::move(running));
    QuivenAPIService& api = accounts->api().client();
    auto listing = co_await api.listProjects(orgId);
    if (!listing) {
        if (auto alive = model.lock())
            (*alive)->setError("Failed to fetch data: " + cloudFailureDescription(listing.error()));
        co_return;
    }
    std::vector<ProjectDTO> projects;
    for (const std::string& projectId : *listing) {
        // Fetched one after another, which keeps the listing order. If A, B and C are listed and B
        // fails, the rows are A and C, while states are still requested for all three.
        auto record = co_await api.getProject(projectId);
        if (record)
            projects.push_back(std::move(*record));
    }
    // Every listed project gets a state, also those whose record could not be fetched.
    std::vector<ProjectSecurityState> states = co_await kelvora->securityStates(*listing, userId, orgId, api);
    // The locked pointer holds only the model's address and does not keep the model alive, so no
    // co_await may come between this look and the last use of self.
    auto alive = model.lock();
    if (!alive)
        co_return;
    KeychainDebugModel& self = **alive;
    self.debugProjects_ = std::move(projects);
    self.debugStates_.clear();
    // A project listed twice keeps the state computed last.
    for (ProjectSecurityState& state : states) {
        // A copy serves as the key, so the stored state keeps its own projectId.
        std::string projectId = state.projectId;
        self.debugStates_.insert_or_assign(std::move(projectId), std::move(state));
    }
    self.changed();
}

void KeychainDebugModel::deleteKeychainData(const ProjectDTO& project)
{
    const std::optional<UserAccount> account =
        userAccountManager_ ? userAccountManager_->currentAccount() : std::nullopt;
    if (!account)
        return;
    auto deleted = kelvoraManager_->deleteKelvora(account->userId(), project.projectId);
    if (!deleted)
        setError(deleted.error().localizedDescription());
    else
        setError(std::nullopt);
}

void KeychainDebugModel::dumpKeychainData(const ProjectDTO& project)
{
    const std::optional<UserAccount> account =
        userAccountManager_ ? userAccountManager_->currentAccount() : std::nullopt;
    if (!account)
        return;
    kelvoraManager_->debugDumpKeys(account->userId(), project.projectId);
}

}  // namespace quiven
